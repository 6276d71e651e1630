#!/usr/bin/env bash
# Generates the demo channel server's media into DIR, once: eight looping live
# clips (MPEG-TS, H.264 + AAC) and a few films (MP4), plus manifest.json, which
# maps the public stream and film names onto the safe file names on disk.
#
# Usage: tools/make_demo_media.sh DIR
#
# Every file is written under a temporary name and renamed when complete, so an
# interrupted run leaves no half file behind and the next run only makes what
# is missing. Needs ffmpeg (with libx264) and fonts-dejavu-core.
set -euo pipefail

# Bump when the look or the encoding of the media changes: a cache made by an
# older recipe is thrown away instead of being served forever.
readonly MEDIA_VERSION=1
readonly FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
readonly CLIP_SECONDS=25.6 # 640 video frames and 1200 AAC frames: both loop cleanly
readonly FILM_SECONDS=60

# stream name | caption | background colour | tone (Hz)
readonly CHANNELS=(
    "VEZI|ZED FILM TV|0x1d3557|330"
    "RA ZURUDORA WEBTV|RA ZURUDORA WEBTV|0x6a040f|392"
    "VARUDIVIRODAD|VARUDIVIRODAD|0x2d6a4f|440"
    "DUZIDAZOD WEBTV|DUZIDAZOD WEBTV|0x5a189a|494"
    "DERORUROTV|DERORURO|0x9c6644|523"
    "VARUDIVIRODAD MUSICA ITALIANA|ZED MUSICA ITALIANA|0x006d77|587"
    "ZIZUVADUVODEWEBTV|ZIZUVA DUVODE WEB TV|0x3a0ca3|659"
    "VARUDIVIRODAD VIDEO|ZED VIDEO|0x7f5539|740"
)

# film name | background colour | tone (Hz)
readonly FILMS=(
    "Aurora|0x264653|262"
    "La Grande Onda|0x1b4965|294"
    "Città Notturna|0x22223b|349"
    "Sale & Pepe|0x9d0208|415"
    "L'Ultimo Treno|0x354f52|466"
)

die() {
    echo "make_demo_media: $*" >&2
    exit 1
}

check_tools() {
    command -v ffmpeg >/dev/null || die "ffmpeg not found (apt-get install ffmpeg)"
    [[ -f $FONT ]] || die "font $FONT missing (apt-get install fonts-dejavu-core)"
}

# Drops a cache made by another recipe version; the files are regenerated.
discard_stale_cache() {
    local dir=$1
    [[ -f $dir/manifest.json ]] || return 0
    grep -q "\"version\": $MEDIA_VERSION," "$dir/manifest.json" && return 0
    echo "make_demo_media: discarding media of an older recipe in $dir" >&2
    rm -f "$dir"/manifest.json "$dir"/live*.ts "$dir"/film*.mp4
}

# Runs ffmpeg into "$out.part" and renames it to $out only when it succeeded.
render() {
    local out=$1
    shift
    [[ -s $out ]] && return 0
    echo "make_demo_media: making $(basename "$out")" >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y "$@" "$out.part" &
    local encoder=$!
    # Stopped by main's cleanup: take the encoder and its half file along.
    trap 'kill "$encoder" 2>/dev/null; wait "$encoder"; rm -f "$out.part"; exit 1' TERM
    wait "$encoder"
    trap - TERM
    mv -f "$out.part" "$out"
}

# A drawtext filter printing the text of a file verbatim (no % expansion), so
# captions and titles with quotes, "&" or accents need no escaping.
caption_filter() {
    local textfile=$1 size=$2 y=$3
    printf "drawtext=fontfile=%s:textfile=%s:expansion=none:fontsize=%s:fontcolor=white:%s" \
        "$FONT" "$textfile" "$size" "borderw=3:bordercolor=black@0.6:x=(w-tw)/2:y=$y"
}

# The largest size up to $2 at which the caption still fits the picture width;
# $3 is about the width in pixels times 1.5 (a bold capital is ~0.65 em wide).
fitting_font_size() {
    local text=$1 largest=$2 budget=$3 size
    size=$((budget / ${#text}))
    echo $((size < largest ? size : largest))
}

clock_filter() {
    local text=$1 size=$2 y=$3
    printf "drawtext=fontfile=%s:text='%s':fontsize=%s:fontcolor=yellow:%s" \
        "$FONT" "$text" "$size" "borderw=2:bordercolor=black@0.6:x=(w-tw)/2:y=$y"
}

# A ticker crawling along the bottom, so a frozen picture is easy to spot.
ticker_filter() {
    local text=$1 size=$2
    printf "drawbox=x=0:y=ih-%d:w=iw:h=%d:color=black@0.5:t=fill,drawtext=fontfile=%s:text='%s':fontsize=%s:fontcolor=white:x=w-mod(t*160\\,w+tw):y=h-%d" \
        $((size * 2)) $((size * 2)) "$FONT" "$text" "$size" $((size * 3 / 2))
}

make_live_clip() {
    local out=$1 caption=$2 colour=$3 tone=$4 textfile
    textfile=$(mktemp "$WORK/caption.XXXXXX")
    printf '%s' "$caption" >"$textfile"
    local draw_caption draw_clock draw_ticker
    draw_caption=$(caption_filter "$textfile" "$(fitting_font_size "$caption" 96 1700)" 'h/3-th/2')
    draw_clock=$(clock_filter '%{pts\:hms}' 64 'h*0.58')
    draw_ticker=$(ticker_filter 'IN DIRETTA  ·  LIVE  ·  IN DIRETTA' 28)
    render "$out" \
        -f lavfi -i "color=c=$colour:s=1280x720:r=25" \
        -f lavfi -i "sine=frequency=$tone:sample_rate=48000" \
        -filter_complex "[0:v]${draw_caption},${draw_clock},${draw_ticker}[v]" -map "[v]" -map 1:a -t "$CLIP_SECONDS" \
        -c:v libx264 -preset veryfast -tune zerolatency -g 25 -keyint_min 25 -sc_threshold 0 \
        -pix_fmt yuv420p -c:a aac -b:a 96k -ac 2 -f mpegts
}

make_film() {
    local out=$1 title=$2 colour=$3 tone=$4 textfile
    textfile=$(mktemp "$WORK/title.XXXXXX")
    printf '%s' "$title" >"$textfile"
    local draw_caption draw_clock draw_ticker
    draw_caption=$(caption_filter "$textfile" "$(fitting_font_size "$title" 48 900)" 'h/3-th/2')
    draw_clock=$(clock_filter '%{pts\:hms} / 00\:01\:00.000' 32 'h*0.6')
    draw_ticker=$(ticker_filter 'FILM  ·  ON DEMAND' 16)
    render "$out" \
        -f lavfi -i "color=c=$colour:s=640x360:r=25" \
        -f lavfi -i "sine=frequency=$tone:sample_rate=48000:beep_factor=4" \
        -filter_complex "[0:v]${draw_caption},${draw_clock},${draw_ticker}[v]" -map "[v]" -map 1:a -t "$FILM_SECONDS" \
        -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p \
        -c:a aac -b:a 96k -ac 2 -movflags +faststart -f mp4
}

json_entry() {
    local name=$1 file=$2
    printf '    {"name": "%s", "file": "%s"}' "$name" "$file"
}

write_manifest() {
    local dir=$1 i entries=()
    for i in "${!CHANNELS[@]}"; do
        IFS='|' read -r name _ <<<"${CHANNELS[$i]}"
        entries+=("$(json_entry "$name" "live$((i + 1)).ts")")
    done
    local channels films=()
    channels=$(IFS=$'\n'; printf '%s' "${entries[*]}" | sed '$!s/$/,/')
    for i in "${!FILMS[@]}"; do
        IFS='|' read -r name _ <<<"${FILMS[$i]}"
        films+=("$(json_entry "$name" "film$((i + 1)).mp4")")
    done
    local film_list
    film_list=$(IFS=$'\n'; printf '%s' "${films[*]}" | sed '$!s/$/,/')
    printf '{\n  "version": %s,\n  "channels": [\n%s\n  ],\n  "films": [\n%s\n  ]\n}\n' \
        "$MEDIA_VERSION" "$channels" "$film_list" >"$dir/manifest.json.part"
    if cmp -s "$dir/manifest.json.part" "$dir/manifest.json"; then
        rm -f "$dir/manifest.json.part" # unchanged: keep the old file's time
    else
        mv -f "$dir/manifest.json.part" "$dir/manifest.json"
    fi
}

# Two encoders at a time: the drawtext chain is mostly single threaded, so this
# keeps both cores busy.
readonly JOBS=2
RUNNING=0

spawn() {
    if ((RUNNING >= JOBS)); then
        wait -n || die "an encoder failed"
        RUNNING=$((RUNNING - 1))
    fi
    "$@" &
    RUNNING=$((RUNNING + 1))
}

wait_all() {
    while ((RUNNING > 0)); do
        wait -n || die "an encoder failed"
        RUNNING=$((RUNNING - 1))
    done
}

cleanup() {
    local pids
    mapfile -t pids < <(jobs -p)
    if ((${#pids[@]})); then
        kill "${pids[@]}" 2>/dev/null || true
        wait || true
    fi
    rm -rf "$WORK" "$OUT_DIR"/*.part
}

main() {
    [[ $# -eq 1 ]] || die "usage: $0 DIR"
    local i name caption colour tone
    OUT_DIR=$1
    check_tools
    mkdir -p "$OUT_DIR"
    # One maker per directory: a second one (another test run, the demo server command) waits
    # for the first and then finds the media made. Opened for appending, so the lock file's
    # time never changes.
    exec 9>>"$OUT_DIR/.lock"
    flock 9
    discard_stale_cache "$OUT_DIR"
    WORK=$(mktemp -d)
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    for i in "${!CHANNELS[@]}"; do
        IFS='|' read -r name caption colour tone <<<"${CHANNELS[$i]}"
        spawn make_live_clip "$OUT_DIR/live$((i + 1)).ts" "$caption" "$colour" "$tone"
    done
    for i in "${!FILMS[@]}"; do
        IFS='|' read -r name colour tone <<<"${FILMS[$i]}"
        spawn make_film "$OUT_DIR/film$((i + 1)).mp4" "$name" "$colour" "$tone"
    done
    wait_all
    write_manifest "$OUT_DIR"
    echo "make_demo_media: media ready in $OUT_DIR" >&2
}

main "$@"
