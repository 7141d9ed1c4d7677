#!/bin/bash
# The main window on virtual X screens of several sizes with a plain window
# manager (openbox): on the first start, after a restart from maximized and
# after a restart from a normal window, its frame with the title bar lies on
# the screen, and a maximized window is maximized by the window manager
# (_NET_WM_STATE), so that a double click on its title bar gives back the
# normal window it had.
# One X server and one home folder a size; ZV_SCREEN_SIZES ("800x600 ...")
# picks the sizes.
# Usage: screen_sizes.sh <program>; needs Xvfb, openbox, xdotool, xprop and
# xwininfo (x11-utils).
set -u
program=${1:?program}
for tool in Xvfb openbox xdotool xprop xwininfo; do
    command -v $tool >/dev/null || { echo "$tool missing (scripts/install-deps)"; exit 1; }
done
sizes=${ZV_SCREEN_SIZES:-800x600 1280x1024 1366x768 1400x900 1920x1080}

root=$(mktemp -d)
pid=
wm=
xserver=
stop_screen() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
    pid= wm= xserver=
}
trap 'stop_screen; rm -rf "$root"' EXIT
here=$(dirname "$0")
. "$here/../../testsupport/screen_wait.sh"
unset QT_QPA_PLATFORM
size=
fail() {
    echo "FAIL ($size): $*"
    [ -n "${main:-}" ] && describe "$main" | sed 's/^/  main window: /'
    [ -n "${ZV_SCREEN_KEEP:-}" ] && command -v convert >/dev/null &&
        xwd -root -silent | convert xwd:- "$ZV_SCREEN_KEEP/screen_sizes_$size.png" 2>/dev/null
    exit 1
}
. "$here/first_start.sh"

# Window $1's client rectangle and the window manager's frame extents:
# sets cx, cy, cw, ch and fl, fr, ft, fb; fails while the window has no
# frame yet.
read_window() {
    local info extents
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    eval "$(awk '/Absolute upper-left X/ {print "cx=" $NF} /Absolute upper-left Y/ {print "cy=" $NF}
                 /^ *Width:/ {print "cw=" $NF} /^ *Height:/ {print "ch=" $NF}' <<<"$info")"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
    [ -n "$extents" ] || return 1
    IFS=', ' read -r fl fr ft fb <<<"$extents"
}
wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
maximized_by_wm() {
    local state
    state=$(wm_state "$1")
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
describe() {
    read_window "$1" && echo "client ${cw}x${ch}+${cx}+${cy}, frame extents $fl,$fr,$ft,$fb"
    wm_state "$1"
}
# The whole frame, title bar included, inside the screen.
frame_inside() {
    read_window "$1" || return 1
    ((cx - fl >= 0 && cy - ft >= 0 && cx + cw + fr <= screen_w && cy + ch + fb <= screen_h))
}
# in_state WINDOW maximized|normal [WIDTHxHEIGHT]: the window manager shows the
# window so, its frame on the screen (and, given, its client area that size).
in_state() {
    frame_inside "$1" || return 1
    if [ "$2" = maximized ]; then
        maximized_by_wm "$1"
    else
        ! maximized_by_wm "$1" && { [ -z "${3:-}" ] || [ "${cw}x${ch}" = "$3" ]; }
    fi
}
expect_state() {
    wait_until 30 in_state "$main" "$@" || fail "$step: the main window is not ${*} with its frame on the screen"
}
# A double click on the title bar: the window manager maximizes or restores.
toggle_on_title() {
    read_window "$main" || fail "$step: no frame around the main window"
    xdotool mousemove $((cx + cw / 2)) $((cy - ft / 2)) click --repeat 2 --delay 80 1
}
# The normal size the identity's settings hold.
saved_size() {
    local file
    file=$(find "$HOME" -name zarvo_db.xml | head -1)
    [ -n "$file" ] || return 1
    python3 -c 'import sys, xml.etree.ElementTree as ET
form = ET.parse(sys.argv[1]).getroot().find("FormStorage")
print("%sx%s" % (form.findtext("Width"), form.findtext("Height")))' "$file"
}

start_again() {
    "$program" >>"$HOME/program.log" 2>&1 &
    pid=$!
    main=$(wait_window "Zarvo Tessarium - " 90) || fail "$step: the identity did not reopen"
}

for size in $sizes; do
    screen_w=${size%x*} screen_h=${size#*x}
    use_private_home "$root/$size"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$HOME/display" >/dev/null 2>&1 &
    xserver=$!
    wait_until 30 test -s "$HOME/display" || fail "no X server"
    export DISPLAY=:$(head -1 "$HOME/display")
    start_wm || fail "the window manager did not start"

    step="first start"
    start_first_time "$program" "$HOME/program.log"
    expect_state maximized
    toggle_on_title
    expect_state normal
    toggle_on_title
    expect_state maximized
    exit_program "$main"

    step="restart maximized"
    normal=$(saved_size) || fail "$step: no window size in the settings"
    start_again
    expect_state maximized
    toggle_on_title
    expect_state normal "$normal"
    exit_program "$main"

    step="restart normal"
    start_again
    expect_state normal "$normal"
    exit_program "$main"
    echo "$size: passed (normal ${normal})"
    stop_screen
done
