#!/usr/bin/env bash
# Desktop integration in the real player: a global hotkey pressed while another program has the
# focus, the same combination refused to a second player, MPRIS on the session bus, hiding the
# window where there is no notification area, and the program's own options.
# Usage: desktop_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: desktop_test.sh BUILD_DIR}"
e2e_need gdbus dbus-send xmessage

# --help and --version answer on stdout at once, without a display or a running player.
out=$(DISPLAY= "$E2E_APP/tunelark" --version) || e2e_fail "--version failed"
[[ ${out%%$'\n'*} == tunelark\ * ]] || e2e_fail "--version first line: $out"
DISPLAY= "$E2E_APP/tunelark" --help | grep -q '^Usage: tunelark ' || e2e_fail "--help text"
rc=0; DISPLAY= "$E2E_APP/tunelark" --frobnicate 2>"$E2E_TMP/bad.err" >/dev/null || rc=$?
e2e_assert_eq "$rc" 2 "unknown option exit code"
grep -q "^Try 'tunelark --help'.$" "$E2E_TMP/bad.err" || e2e_fail "unknown option message: $(cat "$E2E_TMP/bad.err")"

media="$E2E_TMP/media"
mkdir -p "$media"
e2e_tone "$media/tone.wav" 120

# Ctrl+Shift+P plays and pauses; Alt+F12 toggles the window.
e2e_ini_set Hotkeys Enabled 1
e2e_ini_set Hotkeys Count 2
e2e_ini_set Hotkeys Hotkey0 6,80,0
e2e_ini_set Hotkeys Hotkey1 1,123,33


e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
e2e_expect_mpris_status Playing

# Another program has the focus; the combination still reaches the player.
e2e_start_other_program
other=$E2E_OTHER
xdotool windowfocus --sync "$other"
xdotool key ctrl+shift+p
e2e_expect_mpris_status Paused
xdotool key ctrl+shift+p
e2e_expect_mpris_status Playing

# MPRIS: PlayPause through dbus-send pauses.
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.tunelark /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player.PlayPause
e2e_expect_mpris_status Paused
gdbus call --session --dest org.mpris.MediaPlayer2.tunelark --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 Identity | grep -q "'Tunelark'" ||
    e2e_fail "MPRIS Identity"

# A second player with the same binding is told the combination is taken, and gets an
# instance name of its own on the bus.
e2e_ini_set Playback AllowMultipleInstances 1
e2e_speech_mark
e2e_start_player
second=$E2E_PID
e2e_expect_speech "Ctrl+Shift+P, Alt+F12 is in use by another program"
for ((i = 0; i < 50; i++)); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.ListNames | grep -q "org.mpris.MediaPlayer2.tunelark.instance$second" && break
    sleep 0.1
done
((i < 50)) || e2e_fail "the second player has no instance name on the bus"
kill -TERM "$second"
e2e_wait_exit "$second" 10

# No notification area under a bare X server: hiding minimises and says so.
e2e_speech_mark
xdotool windowfocus --sync "$other"
xdotool key alt+F12
e2e_expect_speech "No notification area"

kill -TERM "$player"
e2e_wait_exit "$player" 10

# With a StatusNotifierWatcher on the bus, Hide to Tray (Ctrl+H) registers an item and hides the
# window; the bound Toggle Window hotkey brings it back.
if /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null && ldd "$E2E_APP/tunelark" | grep appindicator >/dev/null; then
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/sni_watcher.py" "$E2E_TMP/sni.log" &
    e2e_track $!
    for ((i = 0; i < 50; i++)); do [[ -e "$E2E_TMP/sni.log" ]] && break; sleep 0.1; done
    e2e_ini_set Playback AllowMultipleInstances 0
    e2e_start_player "$media/tone.wav"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    e2e_key "$wid" ctrl+h
    for ((i = 0; i < 50; i++)); do [[ -s "$E2E_TMP/sni.log" ]] && break; sleep 0.1; done
    [[ -s "$E2E_TMP/sni.log" ]] || e2e_fail "no StatusNotifierItem registered"
    for ((i = 0; i < 50; i++)); do
        xdotool search --onlyvisible --name "^Tunelark - tone.wav$" >/dev/null 2>&1 || break
        sleep 0.1
    done
    ((i < 50)) || e2e_fail "the window is still visible after Hide to Tray"
    xdotool key alt+F12
    for ((i = 0; i < 50; i++)); do
        xdotool search --onlyvisible --name "^Tunelark - tone.wav$" >/dev/null 2>&1 && break
        sleep 0.1
    done
    ((i < 50)) || e2e_fail "Toggle Window did not bring the window back"
    e2e_log "tray item: $(head -n 1 "$E2E_TMP/sni.log")"
    kill -TERM "$player"
    e2e_wait_exit "$player" 10
fi
e2e_log "desktop integration: ok"
