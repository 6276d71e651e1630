#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors, starts a virtual display and the
# demo channel server on free ports, and runs the whole suite. Nothing listens on the viewer's
# own ports, so a viewer and its demo server may run meanwhile, and so may another test run.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_packages
build_viewer -DZERUD_WERROR=ON
make_media
allow_root_web_engine
# The Wayland suite's compositor refuses to run as root: as root it runs as this user.
if [ "$(id -u)" -eq 0 ]; then ensure_viewer_user; fi
trap stop_started EXIT INT TERM

start_virtual_display
# Its own log file: a viewer started by run.sh from this tree logs to demo-server.log.
export ZERUD_DEMO_LOG=$ZERUD_BUILD/test-demo-server.log
start_demo_server "$ZERUD_DEMO_LOG" free
echo "== display $DISPLAY, demo server on $ZERUD_STREAM_HOST (streams) and $ZERUD_WEB_HOST (pages)"
export QT_QPA_PLATFORM=xcb

cd "$ZERUD_BUILD"
ctest --output-on-failure --timeout 600 "$@"
