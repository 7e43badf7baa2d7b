#!/usr/bin/env bash
# The tray under a window manager: with MinimizeToTray=1, minimising the window (as a desktop's
# minimise button does, through the window manager) hides it to the tray, and the bound Toggle
# Window hotkey, pressed while another program has the focus, brings it back with the focus.
# Without a notification area the window stays minimised (never hidden out of reach) and the
# player says so.
# Usage: tray_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: tray_test.sh BUILD_DIR}"
e2e_need openbox xmessage
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || ! ldd "$E2E_APP/tunelark" | grep appindicator >/dev/null; then
    e2e_log "no StatusNotifierItem support in this build or no python3-gi: skipped"
    exit 77
fi

# A window manager that iconifies on request.
openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
e2e_track $!
for ((i = 0; i < 50; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep "window id" >/dev/null && break
    sleep 0.1
done
((i < 50)) || e2e_fail "openbox did not start"

e2e_tone "$E2E_TMP/tone.wav" 120
e2e_ini_set Playback MinimizeToTray 1
e2e_ini_set Hotkeys Enabled 1
e2e_ini_set Hotkeys Count 1
e2e_ini_set Hotkeys Hotkey0 1,123,33     # Alt+F12: Toggle Window

visible() { xdotool search --onlyvisible --name "^Tunelark - tone.wav$" 2>/dev/null | grep -x "$wid" >/dev/null; }
wm_state() { xprop -id "$wid" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'; }

# Another program, to take the focus away, so that the way back must bring the focus with it.
e2e_start_other_program
other=$E2E_OTHER

# ---- no notification area: minimised, said, and Toggle Window still brings it back ----------------
e2e_start_player "$E2E_TMP/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
e2e_speech_mark
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool windowminimize --sync "$wid" 2>/dev/null || xdotool windowminimize "$wid"
e2e_expect_speech "No notification area"
for ((i = 0; i < 50; i++)); do [[ $(wm_state) == Iconic ]] && break; sleep 0.1; done
e2e_assert_eq "$(wm_state)" Iconic "window state without a notification area"
sleep 1
e2e_assert_eq "$(e2e_speech_since_mark | grep -c 'No notification area' || true)" 0 "repeated 'No notification area'"
xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
xdotool key alt+F12
for ((i = 0; i < 50; i++)); do [[ $(xdotool getactivewindow 2>/dev/null) == "$wid" ]] && break; sleep 0.1; done
e2e_assert_eq "$(xdotool getactivewindow 2>/dev/null)" "$wid" "the active window after Toggle Window"
e2e_assert_eq "$(wm_state)" Normal "window state after Toggle Window"
kill -TERM "$player"
e2e_wait_exit "$player" 10

# ---- a notification area (a StatusNotifierWatcher on the session bus): hidden, then back ---------
/usr/bin/python3 "$here/sni_watcher.py" "$E2E_TMP/sni.log" &
e2e_track $!
for ((i = 0; i < 50; i++)); do [[ -e "$E2E_TMP/sni.log" ]] && break; sleep 0.1; done
[[ -e "$E2E_TMP/sni.log" ]] || e2e_fail "the StatusNotifierWatcher did not start"
e2e_start_player "$E2E_TMP/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")

for round in 1 2; do
    xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
    xdotool windowminimize --sync "$wid" 2>/dev/null || xdotool windowminimize "$wid"
    for ((i = 0; i < 50; i++)); do visible || break; sleep 0.1; done
    visible && e2e_fail "round $round: the window is still shown after minimising"
    # Hidden, not merely iconified: the window is withdrawn from the window manager.
    [[ $(wm_state) == Iconic ]] && e2e_fail "round $round: the window is only minimised, not hidden"
    [[ -s "$E2E_TMP/sni.log" ]] || e2e_fail "round $round: no StatusNotifierItem registered"
    e2e_log "round $round: minimised to the tray"

    xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
    xdotool key alt+F12
    for ((i = 0; i < 50; i++)); do visible && break; sleep 0.1; done
    visible || e2e_fail "round $round: Toggle Window did not bring the window back ($(xprop -id "$wid" _NET_WM_STATE 2>&1))"
    for ((i = 0; i < 50; i++)); do
        [[ $(xdotool getactivewindow 2>/dev/null) == "$wid" ]] && break
        sleep 0.1
    done
    e2e_assert_eq "$(xdotool getactivewindow 2>/dev/null)" "$wid" "round $round: the active window after Toggle Window"
    # The keys reach the player: it answers in speech.
    e2e_speech_mark
    xdotool key --clearmodifiers Up
    e2e_expect_speech "Volume*"
done

kill -TERM "$player"
e2e_wait_exit "$player" 10
e2e_log "tray: ok"
echo "PASS"
