# Shared by the scripts that drive the real program on a virtual X screen
# (sourced, not run). Needs xdotool and a fail() of the calling script.

. "$(dirname "${BASH_SOURCE[0]}")/../../testsupport/screen_wait.sh"

# True when window $1's frame, title bar included, begins inside the screen.
frame_on_screen() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    awk '/Absolute upper-left X/ {ax = $NF} /Absolute upper-left Y/ {ay = $NF}
         /Relative upper-left X/ {rx = $NF} /Relative upper-left Y/ {ry = $NF}
         END {exit !(ax - rx >= 0 && ay - ry >= 0)}' <<<"$info"
}

# Starts the program ($1) on a fresh home folder and accepts the settings
# wizard page by page with Enter; sets $pid and $main (the main window).
start_first_time() {
    "$1" >"${2:-/dev/stdout}" 2>&1 &
    pid=$!
    local wizard
    wizard=$(wait_window "Kreator" 90) || fail "no settings wizard on the first start"
    main=
    local start=$SECONDS
    # Enter only while the wizard is the active window: a key sent before a
    # page took the focus would be lost.
    until main=$(find_window "Zarvo Tessarium - "); do
        ((SECONDS - start >= 120 * ZV_WAIT_SCALE)) && fail "the wizard did not lead to the main window"
        window_visible "$wizard" && key_to "$wizard" Return
        wait_until 2 find_window "Zarvo Tessarium - " >/dev/null
    done
    frame_on_screen "$main" || fail "the main window's title bar is off the screen"
}

# Ends the program through File > Zakończ and checks its exit code.
program_ended() { ! kill -0 "$pid" 2>/dev/null; }
exit_program() {
    local win=$1
    key_to "$win" alt+p || fail "the main window did not take the focus"
    wait_until 30 top_popup zarvo >/dev/null || fail "the File menu did not open"
    xdotool key z
    wait_until 60 program_ended || fail "the program did not end"
    wait "$pid"
    local code=$?
    [ $code -eq 0 ] || fail "exit code $code"
    pid=
}
