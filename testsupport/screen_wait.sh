# shellcheck shell=bash
# Waiting on a virtual X screen in the scripts that drive real programs
# (sourced, not run). Every wait polls a condition against a deadline of
# wall-clock seconds, never a fixed sleep: a busy machine makes a test slower,
# not wrong. Keys are sent only once the window meant to get them is the
# active one, so a window that has not taken the focus yet loses no key.
# Needs xdotool, xprop and xwininfo. ZV_WAIT_SCALE multiplies every timeout.

: "${ZV_WAIT_SCALE:=1}"

# use_private_home FOLDER: HOME, the XDG folders and TMPDIR inside FOLDER
# (made and removed by the caller), so whatever the program writes, its
# temporary files too, goes with it even when the program is killed.
use_private_home() {
    export HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_DATA_HOME=$1/.local/share \
           XDG_CACHE_HOME=$1/.cache XDG_RUNTIME_DIR=$1/run TMPDIR=$1/tmp
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    mkdir -p "$TMPDIR"
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds (status 0) or
# SECONDS have passed (status 1); the command is tried once more at the end.
wait_until() {
    local limit=$(($1 * ZV_WAIT_SCALE)) start=$SECONDS
    shift
    until "$@"; do
        ((SECONDS - start >= limit)) && return 1
        sleep 0.1
    done
}

# The window manager has started (it names its check window on the root).
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Starts openbox and waits until it manages the screen; sets $wm.
start_wm() {
    openbox >/dev/null 2>&1 &
    wm=$!
    wait_until 60 wm_running
}

window_visible() { xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }
window_gone() { ! window_visible "$1"; }
# The active window, or without a window manager the one with the focus.
window_active() {
    local active
    active=$(xdotool getactivewindow 2>/dev/null) || active=$(xdotool getwindowfocus 2>/dev/null)
    [ "$active" = "$1" ]
}

# A visible window whose title matches $1 and that is not one of the
# windows in $2; prints its id.
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        case " ${2:-} " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    return 1
}

# The topmost visible pop-up (menus and lists have no frame) of a program
# whose windows have the class $1; prints its id.
top_popup() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk -v c="(\"$1\"" 'index($0, c) {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || continue
        xwininfo -all -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || return 1
        echo "$id"
        return 0
    done
    return 1
}

# wait_window TITLE SECONDS [EXCLUDED IDS]: waits for find_window; prints the id.
wait_window() { wait_until "$2" find_window "$1" "${3:-}"; }

# wait_gone WINDOW [SECONDS]: waits until the window is no longer visible.
wait_gone() { wait_until "${2:-60}" window_gone "$1"; }

# focus_window WINDOW: makes the window the active one and waits for it;
# fails at once when the window has closed.
active_or_gone() { window_active "$1" || window_gone "$1"; }
focus_window() {
    window_active "$1" && return 0
    xdotool windowactivate "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null
    wait_until 30 active_or_gone "$1" && window_active "$1"
}

# key_to WINDOW KEY...: sends the keys once the window is active.
key_to() {
    local win=$1
    shift
    focus_window "$win" || return 1
    xdotool key "$@"
}

# type_to WINDOW TEXT: types the text once the window is active.
type_to() {
    focus_window "$1" || return 1
    xdotool type "$2"
}
