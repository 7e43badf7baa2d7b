#!/usr/bin/env bash
# Keyboard help in the real player: F1 opens the window with every command and its key, typing
# narrows the list (as the screen reader's tree shows it), and Enter closes the window and runs
# the selected command, which speaks as its own key would.
# Usage: keyboard_help_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: keyboard_help_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the list is read through the accessibility bus
export SDL_AUDIODRIVER=none

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 120 sine 440 vol 0.1

e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5
e2e_speech_mark

e2e_key "$wid" F1
help=$(e2e_wait_title "Keyboard help")
sleep 0.5
tree=$(e2e_atspi_tree)
grep -q "Open, Ctrl+O" <<<"$tree" || e2e_fail "the list lacks 'Open, Ctrl+O': $(tr '\n' '|' <<<"$tree")"
grep -q "Sleep timer, S" <<<"$tree" || e2e_fail "the list lacks 'Sleep timer, S'"
e2e_log "F1 lists the commands with their keys"

xdotool type --delay 40 "sleep"
for ((i = 0; i < 30; i++)); do
    tree=$(e2e_atspi_tree)
    grep -q "Open, Ctrl+O" <<<"$tree" || break
    sleep 0.2
done
grep -q "Open, Ctrl+O" <<<"$tree" && e2e_fail "typing did not filter the list"
grep -q "Sleep timer, S" <<<"$tree" || e2e_fail "the filtered list lacks 'Sleep timer, S': $(tr '\n' '|' <<<"$tree")"
e2e_log "typing 'sleep' leaves the sleep timer"

e2e_key "$help" Return
e2e_expect_speech "Sleep timer 5 minutes"
for ((i = 0; i < 50; i++)); do e2e_find_title "Keyboard help" >/dev/null || break; sleep 0.1; done
e2e_find_title "Keyboard help" >/dev/null && e2e_fail "the window stayed open after Enter"
e2e_log "Enter closed the window and ran the command"

# Escape closes without running anything; the main window has the keys again.
e2e_key "$wid" F1
help=$(e2e_wait_title "Keyboard help")
sleep 0.3
e2e_key "$help" Escape
for ((i = 0; i < 50; i++)); do e2e_find_title "Keyboard help" >/dev/null || break; sleep 0.1; done
e2e_key_says "$wid" s "Sleep timer 15 minutes"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "keyboard_help_test passed"
