#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the whole suite, suites
# side by side: each starts what it needs of its own (a virtual display, a demo channel server
# on free ports, its servers and buses: tests/suite-env.sh), so a viewer and its demo server
# may run meanwhile, and so may another test run. Arguments go to ctest; -j N runs N suites at
# once (by default three for each core: most of the suites' time is spent waiting on servers
# and the player's own timers).
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
build_viewer -DZERUD_WERROR=ON
make_media
allow_root_web_engine
# The Wayland suite's compositor refuses to run as root: as root it runs as this user.
if [ "$(id -u)" -eq 0 ]; then ensure_viewer_user; fi

cd "$ZERUD_BUILD"
report=$ZERUD_BUILD/test-times.log
status=0
ctest --output-on-failure --timeout 600 -j "$((3 * $(nproc)))" "$@" | tee "$report" || status=$?
echo "== the ten slowest suites"
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$report" | sed -E 's/.* Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | head -n 10 | awk '{ printf "%8.1f s  %s\n", $1, $2 }'
exit $status
