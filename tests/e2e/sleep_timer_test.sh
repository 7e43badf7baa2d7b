#!/usr/bin/env bash
# The sleep timer in the real player: S sets it (said, and shown in the status bar and by the
# remaining-time key), the time running out starts the fade, S during the fade extends it, and
# the end of the fade pauses what plays (the position kept) and says so. A sleep-timer minute
# lasts a second here (TUNELARK_SLEEP_MINUTE_SECONDS, for tests only), and the fade is long, so
# that no step hangs on a tight moment.
# Usage: sleep_timer_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: sleep_timer_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
export SDL_AUDIODRIVER=none
export TUNELARK_SLEEP_MINUTE_SECONDS=1

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 300 sine 440 vol 0.1
e2e_ini_set Listening SleepFadeSeconds 20

status_state() {   # the state part of the status bar: "Playing | 1411 kbps | Sleep 0:04", ...
    local s
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    echo "${s#*, Vol: *, }"
}
expect_status() {   # a pattern; "!Sleep" at its end: and no sleep timer shown
    local want=$1 limit=${2:-5} i got=""
    for ((i = 0; i < limit * 10; i++)); do
        got=$(status_state)
        if [[ $want == *'!Sleep' ]]; then
            [[ $got == ${want%'!Sleep'} && $got != *Sleep* ]] && { e2e_log "status: $got"; return 0; }
        else
            [[ $got == $want ]] && { e2e_log "status: $got"; return 0; }
        fi
        sleep 0.1
    done
    e2e_fail "status bar state: expected '$want', got '$got'"
}

e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5
expect_status "Playing*"
e2e_speech_mark

e2e_key_says "$wid" s "Sleep timer 5 minutes"
expect_status "Playing*| Sleep 0:0*"
e2e_key_says "$wid" s "Sleep timer 15 minutes"
e2e_key_says "$wid" s "Sleep timer 30 minutes"
for ((k = 0; k < 6; k++)); do e2e_key "$wid" s; done
e2e_expect_speech "Sleep timer off"
expect_status "Playing*!Sleep"
e2e_key_says "$wid" s "Sleep timer 5 minutes"
e2e_key_says "$wid" ctrl+shift+r "*, Sleep timer, * left"

# Five seconds, then twenty of fading: S a few seconds into the fade extends by five minutes.
sleep 8
expect_status "Playing*| Sleep 0:*"
e2e_key_says "$wid" s "Sleep timer extended, 5 minutes"
expect_status "Playing*| Sleep 0:0*"

# The extension runs out, fades and pauses.
e2e_expect_speech "Sleep timer ended" 60
expect_status "Paused*!Sleep"
e2e_expect_mpris_status "Paused"
e2e_key_says "$wid" ctrl+shift+e "0:[1-9]?"   # not back at the start: paused, not stopped
# The volume setting is as it was.
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_assert_eq "$(e2e_ini_get Playback Volume)" "100" "volume after the sleep timer"
e2e_log "sleep_timer_test passed"
