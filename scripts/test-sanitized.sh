#!/usr/bin/env bash
# The suite again, on a second build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/ beside the ordinary build). Any report fails the test that caused it, and
# with it this script and CI.
#
# Every suite that runs the program's own code runs here, side by side as in the test command.
# Left out is only the demo server's own test (label demoserver): it runs the Python server
# alone, no code of ours.
set -euo pipefail
source "$(dirname "$0")/common.sh"

export ZERUD_BUILD=${ZERUD_SANITIZE_BUILD:-$ZERUD_ROOT/build-sanitize}

# The option stays in the build's cache; test.sh configures and builds the same directory.
cmake -S "$ZERUD_ROOT" -B "$ZERUD_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZERUD_SANITIZE=ON >/dev/null

# A report ends the program at once with a failing status (abort_on_error, halt_on_error; the
# build has -fno-sanitize-recover), so no report can pass unseen in a test that carries on.
# Leaks are left to the soak script (scripts/soak.sh): at exit Qt, fontconfig and the GL
# drivers keep caches for the process's lifetime on purpose, and would bury a real leak.
# No suppression files: nothing needed one. The one library fault, inside the web engine, is
# named where the tests hosting the engine are declared (zerud_test_hosts_web_engine).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec bash "$ZERUD_ROOT/scripts/test.sh" -LE demoserver "$@"
