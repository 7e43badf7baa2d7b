#!/usr/bin/env bash
# Real sound output: the player on the default device of a private PulseAudio server whose only
# sink is a null sink; what it plays is recorded from the sink's monitor. Muting silences it.
# Usage: pulseaudio_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
if ! command -v pulseaudio >/dev/null || ! command -v parecord >/dev/null; then
    echo "SKIP: pulseaudio is not installed (scripts/install-deps installs it)"
    exit 77
fi
e2e_setup "${1:?usage: pulseaudio_test.sh BUILD_DIR}"
e2e_need sox pactl pacat

pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load="module-null-sink sink_name=nullsink" \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
    >"$E2E_TMP/pulseaudio.log" 2>&1 &
e2e_track $!
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
for ((i = 0; i < 50; i++)); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || e2e_fail "the private PulseAudio server did not start"
pactl set-default-sink nullsink
# The idle null sink works in 2 s blocks; a steady stream keeps it running at small latency.
pacat --playback --latency-msec=20 --raw /dev/zero &
e2e_track $!
export SDL_AUDIODRIVER=pulseaudio

devices=$("$1/tunelark-cli" devices)
e2e_log "devices: $(tr '\n\t' '| ' <<<"$devices")"
grep -qP "^1\tNull Output\t\*$" <<<"$devices" || e2e_fail "the null sink is not the default device: $devices"
grep -qP "\tNo sound$" <<<"$devices" || e2e_fail "no 'No sound' device: $devices"

e2e_ini_set Playback DeviceName ""
sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/tone.wav" synth 60 sine 1000 vol 0.5
e2e_start_player "$E2E_TMP/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")

level() {   # RMS of 1.5 s recorded from the sink's monitor
    local f="$E2E_TMP/rec-$1.wav"
    timeout 1.5 parecord --device=nullsink.monitor --file-format=wav "$f" 2>/dev/null || true
    sox "$f" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
sleep 1
playing=$(level playing)
e2e_log "RMS while playing: $playing"
awk -v l="$playing" 'BEGIN { exit !(l > 0.1) }' || e2e_fail "nothing audible on the sink while playing (RMS $playing)"

e2e_key_says "$wid" u "Muted"
sleep 0.5
muted=$(level muted)
e2e_log "RMS while muted: $muted"
awk -v l="$muted" 'BEGIN { exit !(l < 0.001) }' || e2e_fail "still audible while muted (RMS $muted)"

e2e_key_says "$wid" u "Unmuted"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "pulseaudio_test passed"
