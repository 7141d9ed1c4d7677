#!/bin/bash
# Windows opened over other windows of the program are painted on the screen:
# the real program on a fresh home folder under a virtual X screen with a
# plain window manager (openbox), each window's rectangle cut from a capture
# of the whole screen must not be a single colour.
# The screen is read with "xwd -root", which reads every group of windows
# sharing a visual and colormap from the lowest window of the group: a window
# of ours over another of ours comes out black unless our windows share the
# screen's colormap, as they do.
# Usage: screen_windows.sh <program>; needs xvfb-run, openbox, xdotool,
# xwd (x11-apps), xwininfo (x11-utils) and ImageMagick.
set -u
program=${1:?program}
if [ -z "${ZV_SCREEN_INNER:-}" ]; then
    for tool in xvfb-run openbox xdotool xwd xwininfo convert; do
        command -v $tool >/dev/null || { echo "$tool missing (scripts/install-deps)"; exit 1; }
    done
    export ZV_SCREEN_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x900x24' "$0" "$program"
fi

home=$(mktemp -d)
shots=$home/shots
mkdir -p "$shots"
pid=
wm=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
       XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
fail() {
    echo "FAIL: $*"
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  window $w: $(xdotool getwindowname "$w")"
    done
    if [ -n "${ZV_SCREEN_KEEP:-}" ]; then
        cp "$shots"/*.png "$ZV_SCREEN_KEEP"/ 2>/dev/null
        xwd -root -silent | convert xwd:- "$ZV_SCREEN_KEEP/failure.png" 2>/dev/null
    fi
    exit 1
}

. "$(dirname "$0")/first_start.sh"

openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 40); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# Waits until the window $1 is no longer visible.
wait_gone() {
    for _ in $(seq 1 50); do
        xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "window $1 did not close"
}

# The program's topmost visible pop-up (menus and lists have no frame).
wait_popup() {
    local id
    for _ in $(seq 1 30); do
        for id in $(xwininfo -root -children 2>/dev/null | awk '/\("zarvo"/ {print $1}'); do
            xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || continue
            xwininfo -all -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || break
            echo "$id"
            return 0
        done
        sleep 0.1
    done
    return 1
}

# Opens the main window's Narzędzia menu; a window that just closed may
# still hold the focus for a moment, so the key is given again.
open_tools_menu() {
    for _ in 1 2 3; do
        xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
        xdotool key alt+n
        wait_popup && return 0
    done
    return 1
}

# Checks that window $1 (named $2 in messages) shows more than one colour in
# a capture of the whole screen; waits up to 5 s for its first paint.
check_painted() {
    local win=$1 name=$2 file colours
    file="$shots/$(echo "$name" | tr -c 'a-zA-Z0-9\n' '_').png"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    for _ in $(seq 1 25); do
        xwd -root -silent | convert xwd:- "$file" 2>/dev/null || fail "no capture of the screen"
        colours=$(convert "$file" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format '%k' info:)
        [ "${colours:-1}" -gt 1 ] && { echo "painted: $name (${WIDTH}x${HEIGHT}+$X+$Y, $colours colours)"; return 0; }
        sleep 0.2
    done
    fail "$name is a single colour on the screen (${WIDTH}x${HEIGHT}+$X+$Y)"
}

start_first_time "$program" "$home/program.log"
check_painted "$main" "main window"

# Narzędzia: its menu, then "Kreator ustawień..." (second from the bottom).
menu=$(open_tools_menu) || fail "the Narzędzia menu did not open"
check_painted "$menu" "Narzędzia menu"
xdotool key Up Up Return
wizard=$(wait_window "^Kreator ustawień" 10) || fail "no settings wizard from the menu"
check_painted "$wizard" "settings wizard"

# Escape asks whether to leave the wizard; No keeps it, Yes ends it.
xdotool key Escape
question=$(wait_window "^Zarvo Tessarium$" 10) || fail "no question on Escape in the wizard"
check_painted "$question" "wizard's cancel question"
xdotool key Escape
wait_gone "$question"
xdotool key Escape
question=$(wait_window "^Zarvo Tessarium$" 10) || fail "no second question on Escape"
xdotool key shift+Tab space
wait_gone "$question"
wait_gone "$wizard"

# Narzędzia > Konta pocztowe..., Dodaj: the account wizard refuses an empty
# sender with a message.
open_tools_menu >/dev/null || fail "the Narzędzia menu did not open again"
xdotool key p
accounts=$(wait_window "^Konta pocztowe" 10) || fail "no account list"
check_painted "$accounts" "account list"
xdotool key alt+d
accountWizard=$(wait_window "^Kreator kont pocztowych" 10) || fail "no account wizard"
check_painted "$accountWizard" "account wizard"
xdotool key Return
message=$(wait_window "^Zarvo Tessarium$" 10) || fail "no validation message in the account wizard"
check_painted "$message" "account wizard's validation message"
xdotool key Return
wait_gone "$message"

# The account made to the end (no server is looked up on this machine), then
# a new message: a window with an HTML editor, drawn with OpenGL.
visible() { xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }
xdotool windowactivate --sync "$accountWizard" 2>/dev/null
sleep 0.5
xdotool key alt+n
xdotool type "Jan Testowy"
xdotool key alt+a
xdotool type "jan@example.test"
xdotool key alt+k
xdotool type "Dom"
# Next until the login page, then Finish; each key only while the wizard shows.
for _ in $(seq 1 60); do
    visible "$accountWizard" || break
    xdotool key alt+d
    sleep 0.5
    visible "$accountWizard" || break
    xdotool key alt+z
    sleep 0.5
done
wait_gone "$accountWizard"
xdotool windowactivate --sync "$accounts" 2>/dev/null
xdotool key Escape
wait_gone "$accounts"
open_tools_menu >/dev/null || fail "the Narzędzia menu did not open for a message"
xdotool key w
composer=$(wait_window "^Nowa wiadomość" 20) || fail "no message window"
check_painted "$composer" "message window"
echo "screen windows: passed"
