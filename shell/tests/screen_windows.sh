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
. "$(dirname "$0")/../../testsupport/screen_wait.sh"
use_private_home "$home"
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

start_wm || fail "the window manager did not start"

# Opens the main window's Narzędzia menu; a window that just closed may
# still hold the focus for a moment, so the key is given again.
open_tools_menu() {
    for _ in 1 2 3; do
        key_to "$main" alt+n || continue
        wait_until 20 top_popup zarvo && return 0
    done
    return 1
}

# Checks that window $1 (named $2 in messages) shows more than one colour in
# a capture of the whole screen; waits for its first paint.
check_painted() {
    local win=$1 name=$2 file colours
    file="$shots/$(echo "$name" | tr -c 'a-zA-Z0-9\n' '_').png"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    painted() {
        xwd -root -silent | convert xwd:- "$file" 2>/dev/null || fail "no capture of the screen"
        colours=$(convert "$file" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format '%k' info:)
        [ "${colours:-1}" -gt 1 ]
    }
    wait_until 30 painted || fail "$name is a single colour on the screen (${WIDTH}x${HEIGHT}+$X+$Y)"
    echo "painted: $name (${WIDTH}x${HEIGHT}+$X+$Y, $colours colours)"
}

start_first_time "$program" "$home/program.log"
check_painted "$main" "main window"

# "Wyślij/Odbierz" > "Dyspozytor poczty...", its window closed with the
# pointer away from the tool bar: the tool bar looks as it did before, no
# button left drawn raised.
eval "$(xdotool getwindowgeometry --shell "$main")"
bar="400x58+$X+$Y"
bar_shot() { xwd -root -silent | convert xwd:- -crop "$bar" +repage "$1" 2>/dev/null; }
bar_as_before() {
    bar_shot "$shots/bar_after.png" &&
        [ "$(compare -metric AE "$shots/bar_before.png" "$shots/bar_after.png" null: 2>&1)" = 0 ]
}
xdotool mousemove $((X + 600)) $((Y + 400))
bar_shot "$shots/bar_before.png" || fail "no capture of the tool bar"
# The button's arrow; a window still starting may miss the first click.
menu=
for _ in 1 2 3; do
    xdotool mousemove $((X + 112)) $((Y + 28)) click 1
    menu=$(wait_until 10 top_popup zarvo) && break
done
[ -n "$menu" ] || fail "the Wyślij/Odbierz menu did not open"
eval "$(xdotool getwindowgeometry --shell "$menu")"
xdotool mousemove $((X + 40)) $((Y + HEIGHT - 10)) click 1
dispatcher=$(wait_window "^Dyspozytor poczty" 30) || fail "no dispatcher from the Wyślij/Odbierz menu"
eval "$(xdotool getwindowgeometry --shell "$dispatcher")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
key_to "$dispatcher" Escape || fail "the dispatcher did not take the focus"
wait_gone "$dispatcher" || fail "the dispatcher did not close"
wait_until 10 bar_as_before || fail "the tool bar differs after the dispatcher closed (a button left drawn raised)"
echo "tool bar as before"

# Narzędzia: its menu, then "Kreator ustawień..." (second from the bottom).
menu=$(open_tools_menu) || fail "the Narzędzia menu did not open"
check_painted "$menu" "Narzędzia menu"
xdotool key Up Up Return
wizard=$(wait_window "^Kreator ustawień" 30) || fail "no settings wizard from the menu"
check_painted "$wizard" "settings wizard"

# Escape asks whether to leave the wizard; No keeps it, Yes ends it.
key_to "$wizard" Escape || fail "the settings wizard did not take the focus"
question=$(wait_window "^Zarvo Tessarium$" 30) || fail "no question on Escape in the wizard"
check_painted "$question" "wizard's cancel question"
key_to "$question" Escape || fail "the question did not take the focus"
wait_gone "$question" || fail "the question did not close"
key_to "$wizard" Escape || fail "the settings wizard did not take the focus back"
question=$(wait_window "^Zarvo Tessarium$" 30) || fail "no second question on Escape"
key_to "$question" shift+Tab space || fail "the second question did not take the focus"
wait_gone "$question" || fail "the second question did not close"
wait_gone "$wizard" || fail "the settings wizard did not close"

# Narzędzia > Konta pocztowe..., Dodaj: the account wizard refuses an empty
# sender with a message.
open_tools_menu >/dev/null || fail "the Narzędzia menu did not open again"
xdotool key p
accounts=$(wait_window "^Konta pocztowe" 30) || fail "no account list"
check_painted "$accounts" "account list"
key_to "$accounts" alt+d || fail "the account list did not take the focus"
accountWizard=$(wait_window "^Kreator kont pocztowych" 30) || fail "no account wizard"
check_painted "$accountWizard" "account wizard"
key_to "$accountWizard" Return || fail "the account wizard did not take the focus"
message=$(wait_window "^Zarvo Tessarium$" 30) || fail "no validation message in the account wizard"
check_painted "$message" "account wizard's validation message"
key_to "$message" Return || fail "the validation message did not take the focus"
wait_gone "$message" || fail "the validation message did not close"

# The account made to the end (no server is looked up on this machine), then
# a new message: a window with an HTML editor, drawn with OpenGL.
key_to "$accountWizard" alt+n && type_to "$accountWizard" "Jan Testowy" &&
    key_to "$accountWizard" alt+a && type_to "$accountWizard" "jan@example.test" &&
    key_to "$accountWizard" alt+k && type_to "$accountWizard" "Dom" ||
    fail "the account wizard did not keep the focus"
# Next until the login page, then Finish; each key only while the wizard is
# the active window, until it closes.
start=$SECONDS
until window_gone "$accountWizard"; do
    ((SECONDS - start >= 120 * ZV_WAIT_SCALE)) && fail "the account wizard did not close"
    key_to "$accountWizard" alt+d && wait_until 1 window_gone "$accountWizard" && break
    key_to "$accountWizard" alt+z && wait_until 1 window_gone "$accountWizard" && break
done
key_to "$accounts" Escape || fail "the account list did not take the focus back"
wait_gone "$accounts" || fail "the account list did not close"
open_tools_menu >/dev/null || fail "the Narzędzia menu did not open for a message"
xdotool key w
composer=$(wait_window "^Nowa wiadomość" 60) || fail "no message window"
check_painted "$composer" "message window"
echo "screen windows: passed"
