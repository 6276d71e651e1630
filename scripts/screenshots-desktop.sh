#!/usr/bin/env bash
# Screenshots of the real program under three desktop settings, against the demo server on free
# ports, a live channel playing: a dark palette (the GTK desktop theme Adwaita's dark variant,
# read through Qt's GTK platform theme), GTK's high-contrast theme the same way, and a scale of 2
# (QT_SCALE_FACTOR=2 on a 3840x2160 virtual display). Writes docs/screenshot-dark.png,
# docs/screenshot-contrast.png and docs/screenshot-scale2.png.
set -euo pipefail
source "$(dirname "$0")/common.sh"

out=${1:-$ZERUD_ROOT/docs}
install_packages "${ZERUD_PACKAGES[@]}" qt6-gtk-platformtheme gnome-themes-extra
build_viewer
make_media
trap stop_started EXIT INT TERM

# shoot FILE SCALE SCREEN_SIZE [VARIABLE=VALUE...]: the viewer in the given environment, the
# first channel button clicked, the picture a few seconds on.
shoot() {
    local file=$1 scale=$2 size=$3
    shift 3
    start_virtual_display "$size"
    openbox >/dev/null 2>&1 &
    ZERUD_PIDS+=($!)
    local log=$ZERUD_BUILD/screenshots-desktop-server.log
    start_demo_server "$log" free
    local hosts=(--stream-host "$ZERUD_STREAM_HOST" --web-host "$ZERUD_WEB_HOST")
    if [ "$(id -u)" -eq 0 ]; then # as run.sh does: the viewer never runs as root
        ensure_viewer_user
        env "$@" bash -c "source '$ZERUD_ROOT/scripts/common.sh'; ZERUD_BUILD='$ZERUD_BUILD' \
            run_viewer_as '$ZERUD_VIEWER_USER' ${hosts[*]}" >"$ZERUD_BUILD/screenshots-desktop.log" 2>&1 &
    else
        env "$@" "$ZERUD_BUILD/app/ZERUD" "${hosts[@]}" >"$ZERUD_BUILD/screenshots-desktop.log" 2>&1 &
    fi
    ZERUD_PIDS+=($!)
    wait_for_request_in "$log" "PUBBLICITABANNER.asp" 120
    sleep 3 # the banner page draws
    # ZED FILM TV, first in the top row, at its place in the window definition.
    xdotool mousemove $((71 * scale)) $((65 * scale)) click 1
    wait_for_request_in "$log" '"GET /VEZI ' 60
    xdotool mousemove $((${size%x*} - 20)) $((${size#*x} - 10))
    sleep 6
    ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 "$file"
    echo "== $file"
    stop_started || true # the viewer and the servers end by a signal
}

[ -n "${ZERUD_ONLY_SCALE:-}" ] || shoot "$out/screenshot-dark.png" 1 1920x1080 QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark NO_AT_BRIDGE=1
[ -n "${ZERUD_ONLY_SCALE:-}" ] || shoot "$out/screenshot-contrast.png" 1 1920x1080 QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=HighContrast NO_AT_BRIDGE=1
shoot "$out/screenshot-scale2.png" 2 3840x2160 QT_SCALE_FACTOR=2
