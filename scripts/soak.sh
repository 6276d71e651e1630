#!/usr/bin/env bash
# Soak of the real viewer (not run by CI): 1000 channel switches, 300 films chosen from the film
# list, then 15 minutes of play, on a virtual display against the demo server on free ports.
# Prints descriptors, threads, TCP connections, RSS and PSS at the start, after each phase and
# every minute of the play. Installs what it needs and builds the viewer as run.sh does.
#
# Usage: bash scripts/soak.sh [--viewer EXECUTABLE] [soak.py options: --switches N,
#        --films N, --film-interval S, --play-minutes M, --sample-minutes M, --out DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"

viewer=""
if [ "${1:-}" = "--viewer" ]; then
    viewer=$2
    shift 2
fi

install_packages
if [ -z "$viewer" ]; then
    build_viewer
    viewer=$ZERUD_BUILD/app/ZERUD
fi
make_media
# As root the web engine refuses to start with its sandbox on; soak.py sets it off for the
# viewer it starts, as the benchmark does.
exec /usr/bin/python3 "$ZERUD_ROOT/tools/bench/soak.py" --viewer "$viewer" \
    --media "$ZERUD_MEDIA_DIR" "$@"
