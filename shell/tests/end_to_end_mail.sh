#!/bin/bash
# The real program with a mail account on loopback servers, on a virtual X
# screen with a plain window manager: the first start, an account with SSL/TLS
# on the test servers' own ports (its certificate trusted through the account's
# test), receiving, a group's mail sent from the group's menu, and the
# settings tree walked page by page with Down. A program built with
# AddressSanitizer ends itself on the first bad read or write; any other build
# runs under glibc's heap checks (libc_malloc_debug, MALLOC_CHECK_=3), which
# abort on a damaged heap. Either ends the run as a failure with the program's
# output.
# ZV_E2E_SEQUENCE picks the order of the steps after receiving:
#   1 (the default) the group tool bar's message window closed unsent, a
#     group mail sent with Ctrl+Y, the settings tree;
#   2 a group mail, a new SMS window closed, Telefonuj > Konfiguruj > Anuluj,
#     Synchronizuj dane > Połącz > Anuluj, Ctrl+E in the SMS list, the
#     settings tree;
#   3 Adresy > Synchronizuj dane > Połącz > Anuluj, the settings tree, the
#     group tool bar's message window closed unsent, a group mail sent.
# Usage: end_to_end_mail.sh <program>; needs xvfb-run, openbox, xdotool,
# dovecot and python3-aiosmtpd (scripts/test-servers); without the screen
# tools it is skipped (exit code 77).
set -u
program=${1:?program}
here=$(cd "$(dirname "$0")" && pwd)
sequence=${ZV_E2E_SEQUENCE:-1}
case $sequence in 1 | 2 | 3) ;; *) echo "ZV_E2E_SEQUENCE must be 1, 2 or 3"; exit 1 ;; esac
if [ -z "${ZV_E2E_INNER:-}" ]; then
    for tool in xvfb-run Xvfb openbox xdotool xwininfo; do
        command -v $tool >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps)"; exit 77; }
    done
    export ZV_E2E_INNER=1
    exec xvfb-run -a -s '-screen 0 1280x900x24' "$0" "$program"
fi

home=$(mktemp -d)
# Dovecot's mail processes run as nobody: their folder is not inside the
# program's private home.
servers=$(mktemp -d)
chmod 755 "$servers"
pid=
wm=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    "$here/../../scripts/test-servers" stop "$servers" >/dev/null 2>&1
    rm -rf "$home" "$servers"
}
trap cleanup EXIT
"$here/../../scripts/test-servers" start "$servers" --owner $$ pop3 smtp >/dev/null ||
    { echo "FAIL: the test servers did not start"; exit 1; }
"$here/../../scripts/test-servers" fill "$servers" 5 3000 >/dev/null ||
    { echo "FAIL: the mailbox was not filled"; exit 1; }
. "$servers/servers.env"
. "$here/../../testsupport/screen_wait.sh"
use_private_home "$home"
unset QT_QPA_PLATFORM
log=$home/program.log
fail() {
    echo "FAIL: $*"
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  window $w: $(xdotool getwindowname "$w" 2>/dev/null)"
    done
    if [ -n "${ZV_E2E_KEEP:-}" ]; then
        xwd -root -silent | convert xwd:- "$ZV_E2E_KEEP/failure.png" 2>/dev/null
        cp "$servers/dovecot/dovecot.log" "$servers/smtp.log" "$ZV_E2E_KEEP/" 2>/dev/null
    fi
    echo "--- program output"
    tail -n 200 "$log"
    exit 1
}

. "$here/first_start.sh"

# The program itself, under glibc's heap checks unless it has ASan's own.
launcher=$home/zarvo
if grep -q __asan_init "$program" 2>/dev/null; then
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$program" >"$launcher"
else
    printf '#!/bin/sh\nLD_PRELOAD=libc_malloc_debug.so.0 MALLOC_CHECK_=3 exec "%s" "$@"\n' "$program" >"$launcher"
fi
chmod +x "$launcher"


openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 40); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The program is still running, else its output says why.
alive() { kill -0 "$pid" 2>/dev/null || fail "the program ended ($1)"; }

# Waits until the window $1 is no longer visible.
wait_gone() {
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "window $1 did not close"
}

# The program's topmost visible pop-up (menus have no frame).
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

# Gives window $1 the focus and presses the keys that follow.
keys_to() {
    local win=$1
    shift
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool key --delay 80 "$@"
}

# Opens the menu of the main window's menu bar with accelerator $1 and picks
# the item with accelerator $2; a window that just closed may still hold the
# focus for a moment, so the key is given again.
menu_item() {
    for _ in 1 2 3; do
        keys_to "$main" "alt+$1"
        if wait_popup >/dev/null; then
            xdotool key "$2"
            return 0
        fi
    done
    fail "the menu alt+$1 did not open"
}

# Answers the program's message box (titled "Zarvo Tessarium") with the key $1.
answer_box() {
    local box
    box=$(wait_window "^Zarvo Tessarium$" "${2:-20}") || fail "no question from the program"
    keys_to "$box" "$1"
    wait_gone "$box"
}

# Number of files in folder $1.
count_files() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }

# Clicks at ($2, $3) from the position xdotool gives for window $1.
click_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    xdotool windowactivate --sync "$1" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove "$((X + $2))" "$((Y + $3))" click 1
}

# Waits until the program's output has $2 lines matching $1.
wait_log() {
    for _ in $(seq 1 600); do
        [ "$(grep -c -- "$1" "$log")" -ge "$2" ] && return 0
        alive "waiting for \"$1\""
        sleep 0.1
    done
    return 1
}

# Waits until folder $1 holds more than $2 files.
wait_files() {
    for _ in $(seq 1 600); do
        [ "$(count_files "$1")" -gt "$2" ] && return 0
        alive "waiting for a file in $1"
        sleep 0.1
    done
    return 1
}

start_first_time "$launcher" "$log"
alive "first start"

# Narzędzia > Konta pocztowe..., Dodaj: an account with SSL/TLS both ways on
# the servers' own ports. Discovery finds nothing for the domain (six
# addresses asked, each failing at once without a network), so the wizard
# proposes SSL/TLS and the user types the servers.
menu_item n p
accounts=$(wait_window "^Konta pocztowe" 20) || fail "no account list"
keys_to "$accounts" alt+d
wizard=$(wait_window "^Kreator kont pocztowych" 20) || fail "no account wizard"
keys_to "$wizard" alt+n
xdotool type "Jan Testowy"
xdotool key alt+a
xdotool type "$USER@example.test"
xdotool key alt+k
xdotool type "Testowe"
xdotool key alt+d
wait_log "discovery request failed" 6 || fail "the account wizard did not end its discovery"
# Each field is emptied first: the wizard proposes its own values.
field() { # window, key of the field, text
    keys_to "$1" "$2" End shift+Home BackSpace
    xdotool type --delay 20 "$3"
}
field "$wizard" alt+p 127.0.0.1
field "$wizard" Tab "$POP3S_PORT"
field "$wizard" alt+w 127.0.0.1
field "$wizard" Tab "$SMTP_IMPLICIT_PORT"
keys_to "$wizard" alt+d
field "$wizard" alt+u "$USER"
field "$wizard" alt+h "$PASSWORD"
# "Testuj ustawienia konta": the test CA is no system CA, so the test asks
# whether to trust the servers' certificate; Tak, and the test runs again.
click_in "$wizard" 189 171
answer_box alt+t 60
tester=$(wait_window "^Testowanie ustawień konta" 20) || fail "no account test"
for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name "^Testowanie ustawień konta" 2>/dev/null | grep -qx "$tester" || break
    alive "account test"
    keys_to "$tester" Return
    sleep 0.2
done
wait_gone "$tester"
keys_to "$wizard" alt+z
wait_gone "$wizard"
keys_to "$accounts" Escape
wait_gone "$accounts"

# Receive: the tool bar's Wyślij/Odbierz; the server counts the messages
# fetched.
retrieved() { grep -c "retr=5/" "$servers/dovecot/dovecot.log" 2>/dev/null; }
click_in "$main" 55 27
for _ in $(seq 1 600); do
    [ "$(retrieved)" -ge 1 ] && break
    alive "receiving"
    sleep 0.1
done
[ "$(retrieved)" -ge 1 ] || fail "the 5 messages were not received"

spool=$servers/smtp/spool
click_section() { click_in "$main" 57 "$1"; } # the section bar: Adresy 402, Grupy 462, SMS 652

# Grupy's tool bar "Wyślij wiadomość": the message window is closed unsent.
group_window_closed() {
    click_section 462
    local composer
    for _ in 1 2 3; do
        click_in "$main" 370 27
        composer=$(wait_window "^Nowa wiadomość" 10) && break
    done
    [ -n "$composer" ] || fail "no message window from the group tool bar"
    keys_to "$composer" alt+F4
    wait_gone "$composer"
}

# Grupa > Wyślij wiadomość..., sent at once with Ctrl+Y.
group_mail_sent() {
    click_section 462
    local sent composer
    sent=$(count_files "$spool")
    menu_item g w
    composer=$(wait_window "^Nowa wiadomość" 30) || fail "no message window for the group"
    click_in "$composer" 320 140
    xdotool type "ala@example.test"
    xdotool key Return alt+t
    xdotool type "Do grupy"
    xdotool key Tab
    xdotool type "Treść wiadomości do grupy."
    xdotool key ctrl+y
    wait_gone "$composer"
    wait_files "$spool" "$sent" || fail "the group's message did not reach the server"
}

# Narzędzia > Synchronizuj dane... (the second item with "s"), Połącz with no
# telephone, Anuluj.
sync_cancelled() {
    local sync
    for _ in 1 2 3; do
        keys_to "$main" alt+n
        wait_popup >/dev/null || continue
        xdotool key s s Return
        sync=$(wait_window "^Synchronizacja$" 10) && break
    done
    [ -n "$sync" ] || fail "no synchronisation dialog"
    click_in "$sync" 446 25
    keys_to "$sync" Escape
    wait_gone "$sync"
}

# SMS: a new message window, text typed, closed; Ctrl+E over the list.
sms_window_closed() {
    click_section 652
    local sms
    for _ in 1 2 3; do
        click_in "$main" 165 27
        sms=$(wait_window "^Wyślij SMS$" 10) && break
    done
    [ -n "$sms" ] || fail "no SMS window"
    keys_to "$sms" W i t a j
    keys_to "$sms" alt+F4
    wait_gone "$sms"
    keys_to "$main" ctrl+e
    local edit
    if edit=$(wait_window "SMS" 3 "$main"); then
        keys_to "$edit" Escape
        wait_gone "$edit"
    fi
}

# Telefonuj, its Konfiguruj link opens Ustawienia on the telephone page;
# Anuluj both.
phone_configure_cancelled() {
    local phone options
    click_section 462
    for _ in 1 2 3; do
        click_in "$main" 468 27
        phone=$(wait_window "^Telefonuj$" 10) && break
    done
    [ -n "$phone" ] || fail "no Telefonuj dialog"
    click_in "$phone" 294 87
    options=$(wait_window "^Ustawienia - Telefon" 30) || fail "Konfiguruj did not open the settings"
    keys_to "$options" Escape
    wait_gone "$options"
    keys_to "$phone" Escape
    wait_gone "$phone"
}

# Narzędzia > Ustawienia..., Down through the page tree: each page's title
# shows before the next key ("Podpisy" holds an HTML editor). The dialog is
# one window throughout: a page that made it anew would lose its place.
settings_walked() {
    local settings title next pages=1
    menu_item n u
    settings=$(wait_window "^Ustawienia - " 30) || fail "no settings dialog"
    title=$(xdotool getwindowname "$settings")
    while :; do
        keys_to "$settings" Down
        next=
        # Longer than the HTML editor's own wait for its document (10 s).
        for _ in $(seq 1 300); do
            alive "settings page after \"$title\""
            next=$(xdotool getwindowname "$settings" 2>/dev/null) ||
                fail "the settings window was made anew after \"$title\""
            [ "$next" != "$title" ] && break
            sleep 0.1
        done
        [ "$next" = "$title" ] && break # the last page
        title=$next
        pages=$((pages + 1))
    done
    [ $pages -ge 20 ] || fail "only $pages settings pages were walked (stopped at \"$title\")"
    keys_to "$settings" Escape
    wait_gone "$settings"
    walked=$pages
}

case $sequence in
1)
    group_window_closed
    group_mail_sent
    settings_walked
    ;;
2)
    group_mail_sent
    sms_window_closed
    phone_configure_cancelled
    sync_cancelled
    settings_walked
    ;;
3)
    click_section 402
    sync_cancelled
    settings_walked
    group_window_closed
    group_mail_sent
    ;;
esac

# File > Zakończ ends the program cleanly.
keys_to "$main" alt+p
wait_popup >/dev/null || fail "the Plik menu did not open"
xdotool key z
for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
wait "$pid"
code=$?
pid=
[ $code -eq 0 ] || fail "exit code $code"
grep -q "ERROR: AddressSanitizer\|runtime error:" "$log" && fail "a sanitizer report"
echo "end-to-end mail: sequence $sequence passed ($walked settings pages)"
