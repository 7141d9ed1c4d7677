# Shared by the scripts that drive the real program on a virtual X screen
# (sourced, not run). Needs xdotool and a fail() of the calling script.

# Waits up to $2 seconds for a visible window whose title matches $1 and
# that is not one of the windows in $3; prints its id.
wait_window() {
    local w
    for _ in $(seq 1 $(($2 * 10))); do
        for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            case " ${3:-} " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
        done
        sleep 0.1
    done
    return 1
}

# Starts the program ($1) on a fresh home folder and accepts the settings
# wizard page by page with Enter; sets $pid and $main (the main window).
start_first_time() {
    "$1" >"${2:-/dev/stdout}" 2>&1 &
    pid=$!
    wait_window "Kreator" 30 >/dev/null || fail "no settings wizard on the first start"
    main=
    for _ in $(seq 1 15); do
        main=$(wait_window "Zarvo Tessarium - " 1) && break
        xdotool key Return
    done
    [ -n "$main" ] || fail "the wizard did not lead to the main window"
}
