# Shared by run.sh and test.sh: packages, build, demo media, demo server, virtual display.
# Source it; it defines functions only.

ZERUD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZERUD_BUILD=${ZERUD_BUILD:-$ZERUD_ROOT/build}
ZERUD_MEDIA_DIR=${ZERUD_MEDIA_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zerud/demo-media}
export ZERUD_MEDIA_DIR

ZERUD_PACKAGES=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libqt6opengl6-dev qt6-webengine-dev
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libmpv-dev libavformat-dev ffmpeg python3 dbus-daemon icecast2 nginx-light
    xvfb xauth x11-utils xdotool openbox libgl1-mesa-dri fonts-dejavu-core
    at-spi2-core python3-pyatspi python3-xlib # tests/accessibility: the AT-SPI bus, its client
    sway grim wtype # tests/wayland: a headless compositor, its screenshots, its keyboard
    vlc-bin vlc-plugin-base # tests: a Windows Media (MMSH) and RTSP server nobody here wrote
    mpv python3-xlib python3-numpy # scripts/bench.sh: the player compared with, X access
    pulseaudio pulseaudio-utils # scripts/bench.sh: a null sink per player, its monitor recorded
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# What scripts/package.sh needs on top: dependency discovery, checkers, the icon renderer.
ZERUD_PACKAGING_PACKAGES=(dpkg-dev fakeroot file lintian desktop-file-utils appstream librsvg2-bin)

# Installs the packages named, ZERUD_PACKAGES when none are.
install_packages() {
    local wanted=("$@") missing=()
    [ ${#wanted[@]} -gt 0 ] || wanted=("${ZERUD_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

build_viewer() {
    echo "== building in $ZERUD_BUILD"
    cmake -S "$ZERUD_ROOT" -B "$ZERUD_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$ZERUD_BUILD"
}

make_media() {
    echo "== demo media in $ZERUD_MEDIA_DIR"
    bash "$ZERUD_ROOT/tools/make_demo_media.sh" "$ZERUD_MEDIA_DIR"
}

# The web engine refuses to run as root with its sandbox on. Only then, and saying so.
allow_root_web_engine() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "== running as root: the web engine's sandbox is switched off for this run" \
             "(QTWEBENGINE_DISABLE_SANDBOX=1)"
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
}

ZERUD_PIDS=()
stop_started() {
    for pid in "${ZERUD_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${ZERUD_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    ZERUD_PIDS=()
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts the demo channel server, logging to $1. With "free" as $2 it listens on ports the
# system picks, so it never meets a viewer or another test run on this machine, and exports
# ZERUD_STREAM_HOST and ZERUD_WEB_HOST naming them; otherwise it takes the viewer's built-in
# ports 8711 and 8712.
start_demo_server() {
    local log=$1 ports=${2:-builtin}
    local ports_file=$log.ports
    local args=(--media "$ZERUD_MEDIA_DIR" --log "$log")
    if [ "$ports" = free ]; then
        rm -f "$ports_file"
        args+=(--stream-port 0 --web-port 0 --ports-file "$ports_file")
    elif port_open 8711 || port_open 8712; then
        echo "ports 8711/8712 are taken: stop what is listening there first" >&2
        return 1
    fi
    : >"$log"
    python3 "$ZERUD_ROOT/tools/demo_server.py" "${args[@]}" 2>>"$log.stderr" &
    local server=$!
    ZERUD_PIDS+=($server)
    for _ in $(seq 100); do
        kill -0 "$server" 2>/dev/null || break
        if [ "$ports" = free ]; then
            if [ -s "$ports_file" ]; then
                local stream_port web_port
                read -r stream_port web_port <"$ports_file"
                export ZERUD_STREAM_HOST=127.0.0.1:$stream_port
                export ZERUD_WEB_HOST=127.0.0.1:$web_port
                return 0
            fi
        elif port_open 8711 && port_open 8712; then
            return 0
        fi
        sleep 0.1
    done
    echo "the demo server did not start; see $log.stderr" >&2
    return 1
}

# Waits until the demo server's log $1 holds $2 (a request), at most $3 seconds.
wait_for_request_in() {
    for _ in $(seq $(($3 * 5))); do
        grep -q -- "$2" "$1" && return 0
        sleep 0.2
    done
    echo "no request for $2 within $3 s; see $1" >&2
    return 1
}

# Starts Xvfb on a display it picks itself (-displayfd: it takes the first free number and
# reports it once ready, so two runs at once never race for one display) and exports DISPLAY.
# The screen is 1920x1080 unless $1 gives another size.
start_virtual_display() {
    local number_file size=${1:-1920x1080}
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    local server=$!
    ZERUD_PIDS+=($server)
    for _ in $(seq 100); do
        if [ -s "$number_file" ]; then
            export DISPLAY=":$(head -n1 "$number_file")"
            rm -f "$number_file"
            xdpyinfo >/dev/null 2>&1 && return 0
            break
        fi
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    echo "Xvfb did not start" >&2
    return 1
}

# --- running the viewer as an ordinary user -----------------------------------------------
# A page renderer that a banner took over must not find itself root: the viewer never runs as
# root, and runs with the web engine's sandbox on.

ZERUD_VIEWER_USER=${ZERUD_VIEWER_USER:-zerud}

# Creates the unprivileged account the viewer runs as when started by plain root.
ensure_viewer_user() {
    getent passwd "$ZERUD_VIEWER_USER" >/dev/null && return 0
    echo "== creating the unprivileged user $ZERUD_VIEWER_USER to run the viewer"
    useradd --system --create-home --home-dir "/var/lib/$ZERUD_VIEWER_USER" \
        --shell /usr/sbin/nologin "$ZERUD_VIEWER_USER"
}

# Prints a path to the viewer that user $1 may run: the build's own, or a copy in a
# directory of its own when the build sits where that user cannot reach (/root, say).
viewer_for_user() {
    local user=$1 viewer=$ZERUD_BUILD/app/ZERUD
    if runuser -u "$user" -- test -x "$viewer"; then
        echo "$viewer"
        return 0
    fi
    local copy
    copy=$(mktemp -d /tmp/zerud-viewer.XXXXXX)
    install -m 755 "$viewer" "$copy/ZERUD"
    chmod 755 "$copy"
    echo "$copy/ZERUD"
}

# Lets user $1 reach the X display: a copy of this display's cookie (when it has one) in a
# file that user owns. Prints the file's path.
share_display_with() {
    local user=$1 auth
    auth=$(mktemp /tmp/zerud-xauth.XXXXXX)
    xauth -q -f "${XAUTHORITY:-$HOME/.Xauthority}" extract "$auth" "$DISPLAY" 2>/dev/null || true
    chown "$user:" "$auth"
    echo "$auth"
}

# A private runtime directory for user $1 (Qt and the web engine keep sockets there).
runtime_dir_for() {
    local user=$1 dir uid
    uid=$(id -u "$user")
    if [ -d "/run/user/$uid" ]; then
        echo "/run/user/$uid"
        return 0
    fi
    dir=$(mktemp -d /tmp/zerud-runtime.XXXXXX)
    chown "$user:" "$dir"
    chmod 700 "$dir"
    echo "$dir"
}

# Runs the viewer as user $1 with the sandbox on; the remaining arguments go to the viewer.
# It takes the place of the shell it runs in: start it in the background, as `run_viewer_as
# user &`, so that the pid in $! is the viewer's own session.
run_viewer_as() {
    local user=$1
    shift
    local home viewer auth runtime
    home=$(getent passwd "$user" | cut -d: -f6)
    viewer=$(viewer_for_user "$user")
    auth=$(share_display_with "$user")
    runtime=$(runtime_dir_for "$user")
    exec runuser -u "$user" -- env -u QTWEBENGINE_DISABLE_SANDBOX HOME="$home" USER="$user" \
        LOGNAME="$user" XAUTHORITY="$auth" XDG_RUNTIME_DIR="$runtime" "$viewer" "$@"
}
