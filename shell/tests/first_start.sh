# Shared by the scripts that drive the real program on a virtual X screen
# (sourced, not run). Needs xdotool and a fail() of the calling script.

. "$(dirname "${BASH_SOURCE[0]}")/../../testsupport/screen_wait.sh"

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
}
