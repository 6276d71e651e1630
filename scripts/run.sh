#!/usr/bin/env bash
# Installs what the viewer needs, builds it, starts the demo channel server and opens ZERUD.
# With no display at hand it runs on a virtual one and writes a screenshot once the banner
# has loaded. Ctrl-C stops everything.
#
# The viewer never runs as root. Under sudo, everything after the package installation runs as
# the user who called sudo. As plain root (a container, CI), the viewer alone runs as the
# unprivileged user "zerud", created if need be; the demo server and the display stay root's.
set -euo pipefail
source "$(dirname "$0")/common.sh"

SHOT=${ZERUD_SCREENSHOT:-$PWD/zerud-screenshot.png}

install_packages
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "== started with sudo: going on as $SUDO_USER"
    user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    exec runuser -u "$SUDO_USER" -- env HOME="$user_home" USER="$SUDO_USER" \
        LOGNAME="$SUDO_USER" bash "$0" "$@"
fi
build_viewer
make_media
trap stop_started EXIT INT TERM

log=$ZERUD_BUILD/demo-server.log
start_demo_server "$log"
echo "== demo channel server on 127.0.0.1:8711 (streams) and 127.0.0.1:8712 (pages), log $log"

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
    start_virtual_display
    openbox >/dev/null 2>&1 &
    ZERUD_PIDS+=($!)
    echo "== no display: running on the virtual display $DISPLAY"
fi

if [ "$(id -u)" -eq 0 ]; then
    ensure_viewer_user
    echo "== running as root: the viewer runs as $ZERUD_VIEWER_USER, with the web engine's sandbox on"
    run_viewer_as "$ZERUD_VIEWER_USER" "$@" &
else
    "$ZERUD_BUILD/app/ZERUD" "$@" &
fi
viewer=$!
ZERUD_PIDS+=($viewer)

if [ "$headless" -eq 1 ]; then
    for _ in $(seq 300); do
        grep -q "PUBBLICITABANNER.asp" "$log" && break
        sleep 0.1
    done
    sleep 3 # let the page draw
    ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$SHOT"
    echo "== screenshot of the window: $SHOT"
fi
echo "== ZERUD is running; Ctrl-C stops it"
wait "$viewer"
