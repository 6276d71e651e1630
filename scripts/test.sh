#!/usr/bin/env bash
# Installs what the tests need, builds, starts a virtual display and the demo channel server,
# and runs the whole suite.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
build_viewer
make_media
allow_root_web_engine
trap stop_started EXIT INT TERM

start_virtual_display
export ZERUD_DEMO_LOG=$ZERUD_BUILD/demo-server.log
start_demo_server "$ZERUD_DEMO_LOG"
export QT_QPA_PLATFORM=xcb

cd "$ZERUD_BUILD"
ctest --output-on-failure --timeout 600 "$@"
