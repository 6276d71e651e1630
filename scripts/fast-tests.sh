#!/usr/bin/env bash
# The inner loop: builds what changed and runs the fast tier (no display, no network, seconds).
# Needs the packages installed once by scripts/test.sh. Arguments go to ctest, e.g. -R window
# for one suite; to run any one suite of the whole set, e.g. the real player's:
#     bash scripts/test.sh -R '^player$'
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_viewer -DZERUD_WERROR=ON
cd "$ZERUD_BUILD"
QT_QPA_PLATFORM=offscreen ctest -L fast -j "$(nproc)" --output-on-failure "$@"
