#!/usr/bin/env bash
# Benchmark of the viewer against mpv on the same live channels (not run by CI): channel
# switch, start-up, frames on screen, CPU and memory. Installs what it needs, builds the
# viewer in build-bench/, makes the test channels once, and prints the tables.
#
# Usage: bash scripts/bench.sh [--viewer EXECUTABLE] [bench.py options: --rounds N,
#        --switches N, --soak N, --players zerud,mpv,mpv-gl,mpv-lowlat, --viewer-before EXE,
#        --channels broadcast,synthetic, --sound pulse|none, --listen SECONDS, --out DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ZERUD_BUILD=${ZERUD_BENCH_BUILD:-$ZERUD_ROOT/build-bench}
BENCH_MEDIA=${ZERUD_BENCH_MEDIA:-${XDG_CACHE_HOME:-$HOME/.cache}/zerud/bench-channels}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

viewer=""
if [ "${1:-}" = "--viewer" ]; then
    viewer=$2
    shift 2
fi

install_packages
ports=()
if [ -z "$viewer" ]; then
    if grep -rqs 'ZERUD_STREAM_HOST' "$ZERUD_ROOT/app"; then
        build_viewer # the hosts are given at run time
    else
        # A viewer that only knows its built-in hosts is built for two ports free now.
        stream_port=$(free_port)
        web_port=$(free_port)
        build_viewer -DZERUD_STREAM_HOST="127.0.0.1:$stream_port" \
            -DZERUD_WEB_HOST="127.0.0.1:$web_port"
        ports=(--stream-port "$stream_port" --web-port "$web_port")
    fi
    viewer=$ZERUD_BUILD/app/ZERUD
fi
bash "$ZERUD_ROOT/tools/bench/make_channels.sh" "$BENCH_MEDIA"
# The web engine refuses to start as root with its sandbox on; bench.py sets it off for the
# viewer it starts.
exec /usr/bin/python3 "$ZERUD_ROOT/tools/bench/bench.py" --viewer "$viewer" \
    --media "$BENCH_MEDIA" "${ports[@]}" "$@"
