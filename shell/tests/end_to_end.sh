#!/bin/bash
# The real program on a fresh home folder under a virtual X screen: the first
# start runs the settings wizard (accepted page by page with Enter), opens the
# new identity in the main window and ends cleanly from the File menu; the
# second start opens the same identity without the wizard.
# Usage: end_to_end.sh <program>; needs xvfb-run, xdotool and xwininfo (x11-utils).
set -u
program=${1:?program}
if [ -z "${ZV_E2E_INNER:-}" ]; then
    for tool in xvfb-run xdotool xwininfo; do
        command -v $tool >/dev/null || { echo "$tool missing (scripts/install-deps)"; exit 1; }
    done
    export ZV_E2E_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x900x24' "$0" "$program"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
. "$(dirname "$0")/../../testsupport/screen_wait.sh"
use_private_home "$home"
unset QT_QPA_PLATFORM
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

. "$(dirname "$0")/first_start.sh"

start_first_time "$program"
[ -n "$(find "$home" -name profiles.ini)" ] || fail "no identity list"
descriptor=$(find "$home" -name zarvo_db.dat | head -1)
[ -n "$descriptor" ] || fail "no identity on disk"
exit_program "$main"
[ -f "$(dirname "$descriptor")/zarvo_db.xml" ] || fail "the identity's settings were not written"

# Second start: the identity opens at once.
"$program" &
pid=$!
main=$(wait_window "Zarvo Tessarium - " 90) || fail "the identity did not reopen"
xdotool search --name "Kreator" >/dev/null 2>&1 && fail "the wizard ran again"
exit_program "$main"
echo "end-to-end: passed (identity in $(dirname "$descriptor"))"
