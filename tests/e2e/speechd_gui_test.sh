#!/usr/bin/env bash
# The real player speaking through a real Speech Dispatcher: a private daemon whose output module
# writes each message to a file. Usage: speechd_gui_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/speechd_lib.sh"
if ! speechd_installed; then
    echo "SKIP: speech-dispatcher is not installed (scripts/install-deps installs it)"
    exit 77
fi
e2e_setup "${1:?usage: speechd_gui_test.sh BUILD_DIR}"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
echo "DisableAutoSpawn" >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
speechd_start "$E2E_TMP/speechd" || e2e_fail "private speech-dispatcher did not start"
e2e_track "$SPEECHD_PID"
unset TUNELARK_SPEECH_LOG        # no log engine: Speech Dispatcher is the first engine running

sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/tone.wav" synth 60 sine 440 vol 0.1
e2e_start_player "$E2E_TMP/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")

# The first message may go while the connection is still being made: press until one arrives.
for ((i = 0; i < 20; i++)); do
    e2e_key "$wid" u
    sleep 0.3
    grep -qE "^(Muted|Unmuted)$" "$SPEECHD_SPOKEN" && break
done
grep -qE "^(Muted|Unmuted)$" "$SPEECHD_SPOKEN" || e2e_fail "nothing reached Speech Dispatcher: $(tr '\n' '|' <"$SPEECHD_SPOKEN")"
: >"$SPEECHD_SPOKEN"
e2e_key "$wid" ctrl+Up
for ((i = 0; i < 40; i++)); do grep -qx "Volume 100%" "$SPEECHD_SPOKEN" && break; sleep 0.1; done
grep -qx "Volume 100%" "$SPEECHD_SPOKEN" || e2e_fail "expected 'Volume 100%' at Speech Dispatcher: $(tr '\n' '|' <"$SPEECHD_SPOKEN")"
e2e_log "Speech Dispatcher received: $(tr '\n' '|' <"$SPEECHD_SPOKEN")"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
speechd_stop
e2e_log "speechd_gui_test passed"
