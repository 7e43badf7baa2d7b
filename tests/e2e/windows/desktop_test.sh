#!/usr/bin/env bash
# The Windows player's desktop services under wine: a global hotkey record fires its command
# while another program has the focus; Ctrl+H hides the window to the notification area, a
# double-click on the icon brings it back, and the icon's menu closes the player with Exit.
# Usage: desktop_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: desktop_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"

media="$E2E_TMP/media"
mkdir -p "$media"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=120" -ac 1 -ar 22050 -b:a 32k "$media/tone.mp3"

# Ctrl+Shift+P plays and pauses.
e2e_ini_set Hotkeys Enabled 1
e2e_ini_set Hotkeys Count 1
e2e_ini_set Hotkeys Hotkey0 6,80,0

e2e_start_player "$(e2e_winpath "$media/tone.mp3")"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.mp3" 60)
e2e_expect_status "Tunelark - tone.mp3" "Playing"

# Another Windows program has the focus; the combination still reaches the player.
wine notepad >/dev/null 2>&1 &
e2e_track $!
other=""
for ((i = 0; i < 100; i++)); do
    other=$(xdotool search --name 'Notepad' 2>/dev/null | head -n 1 || true)
    [[ -n $other ]] && break
    sleep 0.1
done
[[ -n $other ]] || e2e_fail "notepad did not start"
xdotool windowfocus --sync "$other" 2>/dev/null || xdotool windowfocus "$other"
xdotool key --clearmodifiers ctrl+shift+p
e2e_expect_status "Tunelark - tone.mp3" "Paused"
xdotool key --clearmodifiers ctrl+shift+p
e2e_expect_status "Tunelark - tone.mp3" "Playing"
e2e_log "the global hotkey played and paused from another program"
# Notepad, still the active window, goes first (without a window manager, focusing a window from
# outside does not make it wine's active window).
xdotool key --clearmodifiers alt+F4
for ((i = 0; i < 100; i++)); do xdotool search --name 'Notepad' >/dev/null 2>&1 || break; sleep 0.1; done

# ---- the notification area ---------------------------------------------------------------------------
# Wine shows the icons of programs in a window of its own when the desktop has no tray.
e2e_tray_icon() {
    local tray="" i
    for ((i = 0; i < 100; i++)); do
        tray=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n 1 || true)
        [[ -n $tray ]] && break
        sleep 0.1
    done
    [[ -n $tray ]] || e2e_fail "no icon in the notification area"
    echo "$tray"
}
e2e_wait_hidden() {
    local i
    for ((i = 0; i < 100; i++)); do e2e_find_title "$1" >/dev/null || return 0; sleep 0.1; done
    e2e_fail "the window '$1' is still shown"
}

e2e_key "$wid" ctrl+h
e2e_wait_hidden "Tunelark - tone.mp3"
tray=$(e2e_tray_icon)
xdotool mousemove --window "$tray" 10 10 click --repeat 2 --delay 100 1
wid=$(e2e_wait_title "Tunelark - tone.mp3" 30)
e2e_log "hidden to the tray and restored by a double-click on its icon"

# Hidden again, its menu at a right-click, Exit chosen by its key.
e2e_key "$wid" ctrl+h
e2e_wait_hidden "Tunelark - tone.mp3"
tray=$(e2e_tray_icon)
shown=$(xdotool search --onlyvisible --name '.*' 2>/dev/null | sort || true)
xdotool mousemove --window "$tray" 10 10 click 3
menu=""
for ((i = 0; i < 100; i++)); do
    [[ -n $menu ]] && break
    sleep 0.1
    for w in $(comm -13 <(echo "$shown") <(xdotool search --onlyvisible --name '.*' 2>/dev/null | sort || true)); do
        # The menu, not the icon's tip: eight rows are taller than a line of text.
        height=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: [0-9]*x//p')
        [[ -n $height && $height -gt 60 ]] && menu=$w
    done
done
[[ -n $menu ]] || e2e_fail "no menu at a right-click on the icon"
rm -f "$(e2e_ini)"
e2e_key "$menu" x
e2e_expect_exit "$player" 0 "choosing Exit in the tray menu" 60
[[ -s "$(e2e_ini)" ]] || e2e_fail "no Tunelark.ini after Exit in the tray menu"
log=$(e2e_log_file)
grep -q '\[EXIT\] Tunelark logger stopped' "$log" || e2e_fail "no stop line in $log"
e2e_log "desktop_test passed"
