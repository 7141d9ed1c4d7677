#!/bin/bash
# Runs the X11 auto-type tests on a virtual X screen of their own with a
# plain window manager (openbox), which keeps _NET_ACTIVE_WINDOW.
# Usage: run_x11_tests.sh <test program> [gtest arguments]
set -u
program=${1:?test program}
shift
if [ -z "${ZV_X11_INNER:-}" ]; then
    for tool in xvfb-run openbox xdotool xprop; do
        command -v $tool >/dev/null || { echo "$tool missing (scripts/install-deps)"; exit 1; }
    done
    export ZV_X11_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x900x24' "$0" "$program" "$@"
fi
home=$(mktemp -d)
wm=
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
. "$(dirname "$0")/../../../../testsupport/screen_wait.sh"
use_private_home "$home"
export QT_QPA_PLATFORM=xcb
start_wm || { echo "FAIL: the window manager did not start"; exit 1; }
"$program" "$@"
