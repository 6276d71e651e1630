#!/usr/bin/env bash
# Makes the benchmark's test channels into DIR, once, as two sets of four channels. Each
# channel has its own solid colour over the left half of the picture (what the benchmark looks
# for on screen), a frame counter (ten black/white blocks under the colour holding the frame
# number in binary, so distinct frames on screen can be counted) and its own tone (what the
# benchmark listens for). H.264 + AAC in MPEG-TS, a key frame every second, the TS muxer's
# defaults (audio interleaved as ffmpeg's muxer does it, PCR 0.7 s behind the time stamps).
#
#   DIR/broadcast/  made like a real channel: 720p30 at 2.5 Mbit/s with a broadcaster's 2 s
#                   VBV, the right half fine detail over a moving scene: key frames of
#                   60-110 kB (a quarter of a second of the channel's rate), small frames
#                   between them.
#   DIR/synthetic/  the first set this benchmark had: 720p30 at 3 Mbit/s capped by a 1 s VBV,
#                   the right half moving noise: every frame about as large as the key frame.
#
# Usage: tools/bench/make_channels.sh DIR
set -euo pipefail

readonly RECIPE=2
# 384 video frames and 600 AAC frames at 48 kHz: both loop without a seam.
readonly SECONDS_PER_LOOP=12.8
# name | colour | tone in Hz (colours and tones must match CHANNELS in bench.py). A tone
# of a whole number of cycles per loop (multiples of 1/12.8 Hz = 5/64) loops without a click.
readonly CHANNELS=("red|0xd02020|375" "green|0x20c020|625" "blue|0x2040e0|875"
    "yellow|0xe0d020|1125")

dir=${1:?usage: make_channels.sh DIR}
mkdir -p "$dir/broadcast" "$dir/synthetic"
if [[ ! -f $dir/recipe || $(cat "$dir/recipe") != "$RECIPE" ]]; then
    rm -f "$dir"/*.ts "$dir"/broadcast/*.ts "$dir"/synthetic/*.ts
fi

counter_blocks() {
    local filters="" bit
    for bit in $(seq 0 9); do
        filters+=",drawbox=x=$((40 + bit * 56)):y=600:w=48:h=48:color=white:t=fill"
        filters+=":enable='eq(mod(floor(n/$((1 << bit))),2),1)'"
    done
    printf '%s' "$filters"
}

make_one() {
    local set=$1 colour=$2 tone=$3 out=$4
    local right video
    if [[ $set == broadcast ]]; then
        # Fine static detail (costly in a key frame, free in the frames between) over a
        # slowly moving test scene.
        right="testsrc2=s=640x720:r=30:d=$SECONDS_PER_LOOP,noise=alls=26:allf=u"
        right="$right,noise=alls=17:allf=t"
        video=(-b:v 2500k -maxrate 2500k -bufsize 5000k)
    else
        right="testsrc2=s=640x720:r=30:d=$SECONDS_PER_LOOP,noise=alls=40:allf=t"
        video=(-b:v 3M -maxrate 3M -bufsize 3M)
    fi
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "color=c=$colour:s=1280x720:r=30:d=$SECONDS_PER_LOOP" \
        -f lavfi -i "$right" \
        -f lavfi -i "sine=frequency=$tone:sample_rate=48000:duration=$SECONDS_PER_LOOP" \
        -filter_complex "[0:v][1:v]overlay=x=640:y=0,drawbox=x=30:y=590:w=580:h=68:color=black:t=fill$(counter_blocks)[v]" \
        -map "[v]" -map 2:a \
        -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p \
        -g 30 -keyint_min 30 -sc_threshold 0 "${video[@]}" \
        -c:a aac -b:a 128k -ar 48000 -ac 2 \
        -f mpegts "$out.part"
    mv -f "$out.part" "$out"
}

for set in broadcast synthetic; do
    for entry in "${CHANNELS[@]}"; do
        IFS='|' read -r name colour tone <<<"$entry"
        out=$dir/$set/$name.ts
        [[ -s $out ]] && continue
        echo "make_channels: $set/$name" >&2
        make_one "$set" "$colour" "$tone" "$out"
    done
done
echo "$RECIPE" >"$dir/recipe"
