#!/usr/bin/env bash
# The time left at the playing speed in the real player: with the tempo raised the remaining-time
# key says the clock's time with the speed, the status bar shows it, MPRIS Rate reports the speed
# and setting Rate changes the tempo (and so what the key says).
# Usage: speed_time_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: speed_time_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
export SDL_AUDIODRIVER=none

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 600 sine 440 vol 0.1
e2e_ini_set Playback Tempo 50

mpris_rate() {
    gdbus call --session --dest org.mpris.MediaPlayer2.tunelark --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Rate 2>/dev/null |
        sed -n 's/^(<\(.*\)>,)$/\1/p'
}

e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5
e2e_speech_mark

# 10 minutes at 1.5 times: a little under 6 minutes 40 seconds of the clock.
e2e_key_says "$wid" ctrl+shift+r "6 minutes * seconds left at 1.5 times"
status=$(e2e_status)
[[ $status == *"/ 10:00 | 6:"*" left at 1.5 times"* ]] || e2e_fail "status bar: $status"
e2e_log "status: $status"
e2e_assert_eq "$(mpris_rate)" "1.5" "MPRIS Rate"

gdbus call --session --dest org.mpris.MediaPlayer2.tunelark --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player Rate "<2.0>" >/dev/null ||
    e2e_fail "setting Rate failed"
for ((i = 0; i < 50; i++)); do [[ $(mpris_rate) == 2.0 ]] && break; sleep 0.1; done
e2e_assert_eq "$(mpris_rate)" "2.0" "MPRIS Rate after setting it"
e2e_key_says "$wid" ctrl+shift+r "4 minutes * seconds left at 2 times"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_assert_eq "$(e2e_ini_get Playback Tempo)" "100.0" "the tempo that Rate set"
e2e_log "speed_time_test passed"
