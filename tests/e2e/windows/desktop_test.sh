#!/usr/bin/env bash
# The Windows player's desktop services under wine: a global hotkey record fires its command
# while another program has the focus.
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

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4" 60
e2e_log "desktop_test passed"
