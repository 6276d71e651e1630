#!/usr/bin/env bash
# Makes the benchmark's test channels into DIR, once: 720p30 H.264 + AAC in MPEG-TS, a key
# frame every second, each channel with its own solid colour over the left half of the picture
# (what the benchmark looks for on screen) and a frame counter: ten black/white blocks under
# the colour holding the frame number in binary, so distinct frames on screen can be counted.
# The right half is moving noise, which gives the stream a realistic bit rate (~3 Mbit/s).
#
# Usage: tools/bench/make_channels.sh DIR
set -euo pipefail

readonly RECIPE=1
# 384 video frames and 600 AAC frames at 48 kHz: both loop without a seam.
readonly SECONDS_PER_LOOP=12.8
# name | colour (must match CHANNEL_COLOURS in bench.py)
readonly CHANNELS=("red|0xd02020" "green|0x20c020" "blue|0x2040e0" "yellow|0xe0d020")

dir=${1:?usage: make_channels.sh DIR}
mkdir -p "$dir"
[[ -f $dir/recipe && $(cat "$dir/recipe") == "$RECIPE" ]] || rm -f "$dir"/*.ts

counter_blocks() {
    local filters="" bit
    for bit in $(seq 0 9); do
        filters+=",drawbox=x=$((40 + bit * 56)):y=600:w=48:h=48:color=white:t=fill"
        filters+=":enable='eq(mod(floor(n/$((1 << bit))),2),1)'"
    done
    printf '%s' "$filters"
}

for entry in "${CHANNELS[@]}"; do
    name=${entry%%|*}
    colour=${entry#*|}
    out=$dir/$name.ts
    [[ -s $out ]] && continue
    echo "make_channels: $name" >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "color=c=$colour:s=1280x720:r=30:d=$SECONDS_PER_LOOP" \
        -f lavfi -i "testsrc2=s=640x720:r=30:d=$SECONDS_PER_LOOP,noise=alls=40:allf=t" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$SECONDS_PER_LOOP" \
        -filter_complex "[0:v][1:v]overlay=x=640:y=0,drawbox=x=30:y=590:w=580:h=68:color=black:t=fill$(counter_blocks)[v]" \
        -map "[v]" -map 2:a \
        -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p \
        -g 30 -keyint_min 30 -sc_threshold 0 -b:v 3M -maxrate 3M -bufsize 3M \
        -c:a aac -b:a 128k -ar 48000 -ac 2 \
        -f mpegts "$out.part"
    mv -f "$out.part" "$out"
done
echo "$RECIPE" >"$dir/recipe"
