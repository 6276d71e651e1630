#!/usr/bin/env bash
# Runs one suite with what it owns, so that suites run side by side (ctest -j), beside a running
# viewer and beside another test run:
#   --display      a virtual display of its own (Xvfb picks a free number), QT_QPA_PLATFORM=xcb
#   --demo-server  a demo channel server of its own on free ports, with ZERUD_STREAM_HOST,
#                  ZERUD_WEB_HOST and ZERUD_DEMO_LOG (its request log) exported
#   --loopback-name NAME
#                  a hosts file of its own where NAME is 127.0.0.1 (a mount namespace: as root;
#                  elsewhere the suite does without), NAME exported as ZERUD_TEST_LOOPBACK_NAME
#   --shard I/N    of a Qt Test program, only its cases I, I+N, I+2N... (from 0; a case is a
#                  data row where the program can list them, else a test function)
# then "--" and the command. Everything started is stopped when the command ends.
# When the command fails, the tail of what the servers wrote is printed with the suite's output.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

display=false demo=false shard= loopback_name=
while [ $# -gt 0 ]; do
    case $1 in
    --display) display=true ;;
    --demo-server) demo=true ;;
    --shard) shard=$2 && shift ;;
    --loopback-name) loopback_name=$2 && shift ;;
    --) shift && break ;;
    *) echo "suite-env: unknown option $1" >&2 && exit 2 ;;
    esac
    shift
done

# The cases of a Qt Test program, one per line: every data row (function:tag) where the
# program can list them, else every test function.
test_cases() {
    local program=$1 listing class function tag
    if listing=$("$program" -datatags 2>/dev/null) && [ -n "$listing" ]; then
        while read -r class function tag; do
            printf '%s\n' "$function${tag:+:$tag}"
        done <<<"$listing"
    else
        "$program" -functions 2>/dev/null | sed -n 's/()$//p'
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zerud-suite.XXXXXX")
finish() {
    stop_started
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' INT TERM

# What the programs keep (settings, history, caches) and their sockets stay in the suite's own
# folders: nothing of the user's is read or changed, and two suites never share a file.
# (The demo media stay where common.sh found them.)
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

if $display; then
    start_virtual_display || exit 1
    export QT_QPA_PLATFORM=xcb
fi
if $demo; then
    export ZERUD_DEMO_LOG=$work/demo-server.log
    start_demo_server "$ZERUD_DEMO_LOG" free || exit 1
fi

command=("$@")
if [ -n "$shard" ]; then
    index=${shard%/*} count=${shard#*/}
    mapfile -t cases < <(test_cases "${command[0]}")
    [ ${#cases[@]} -gt 0 ] || { echo "suite-env: ${command[0]} lists no test case" && exit 1; }
    for i in "${!cases[@]}"; do
        [ $((i % count)) -ne "$index" ] || command+=("${cases[$i]}")
    done
    [ ${#command[@]} -gt $# ] || { echo "suite-env: shard $shard holds no case" && exit 0; }
fi

# The machine's own hosts file is never written: the suite's copy is mounted over it where
# only the suite's processes see it.
if [ -n "$loopback_name" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    cp /etc/hosts "$work/hosts"
    printf '\n127.0.0.1 %s\n' "$loopback_name" >>"$work/hosts"
    export ZERUD_TEST_LOOPBACK_NAME=$loopback_name
    command=(unshare --mount --propagation private
        bash -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$work/hosts" "${command[@]}")
fi

"${command[@]}"
status=$?
if [ $status -ne 0 ] && $demo; then
    echo "== the demo server's last requests and messages"
    tail -n 20 "$ZERUD_DEMO_LOG" "$ZERUD_DEMO_LOG.stderr" 2>/dev/null
fi
exit $status
