#!/usr/bin/env bash
# Makes the README's two screenshots from the real program: a live channel playing, and the film
# tab with the film list and a film playing. Runs the viewer on a 1920x1080 virtual display under
# a window manager (the window opens maximised), against the demo server on free ports, and
# drives it with the mouse. Writes docs/screenshot-live.png and docs/screenshot-films.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"

out=${1:-$ZERUD_ROOT/docs}
install_packages
build_viewer
make_media
trap stop_started EXIT INT TERM

start_virtual_display
openbox >/dev/null 2>&1 &
ZERUD_PIDS+=($!)
log=$ZERUD_BUILD/screenshots-demo-server.log
start_demo_server "$log" free
hosts=(--stream-host "$ZERUD_STREAM_HOST" --web-host "$ZERUD_WEB_HOST")
if [ "$(id -u)" -eq 0 ]; then # as run.sh does: the viewer never runs as root
    ensure_viewer_user
    run_viewer_as "$ZERUD_VIEWER_USER" "${hosts[@]}" >"$ZERUD_BUILD/screenshots-viewer.log" 2>&1 &
else
    "$ZERUD_BUILD/app/ZERUD" "${hosts[@]}" >"$ZERUD_BUILD/screenshots-viewer.log" 2>&1 &
fi
ZERUD_PIDS+=($!)

# Waits until the demo server's log holds $1 (a request), at most $2 seconds.
wait_for_request() { wait_for_request_in "$log" "$@"; }

click() {
    xdotool mousemove "$1" "$2" click 1
}

# Moves the pointer off the picture and lets the players draw a few frames.
shoot() {
    xdotool mousemove 1900 1070
    sleep "$2"
    ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$1"
    echo "== $1"
}

# Screen positions of the controls in the maximised window (the window definition fixes them).
readonly CHANNEL_BUTTON=(71 65) # ZED FILM TV, first in the top row
readonly FILM_TAB=(87 30)
readonly FILM_LIST_BUTTON=(196 66)
readonly FIRST_FILM=(92 489)     # "Aurora", first in the list

wait_for_request "PUBBLICITABANNER.asp" 120
sleep 3 # the banner page draws
click "${CHANNEL_BUTTON[@]}"
wait_for_request '"GET /VEZI ' 60
shoot "$out/screenshot-live.png" 6

click "${FILM_TAB[@]}"
sleep 2
[ -z "${ZERUD_SCREENSHOT_PROBE:-}" ] || shoot "$out/probe-film-tab.png" 1
click "${FILM_LIST_BUTTON[@]}"
wait_for_request "vedoTUTTIFQORTV.asp" 60
sleep 3
[ -z "${ZERUD_SCREENSHOT_PROBE:-}" ] || shoot "$out/probe-film-list.png" 1
click "${FIRST_FILM[@]}"
wait_for_request '"GET /DERORUROTVONDEMAND/' 60
shoot "$out/screenshot-films.png" 6
