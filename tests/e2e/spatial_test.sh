#!/usr/bin/env bash
# 3D audio in the real player: Ctrl+= switches it on and off with its spoken text, its rows join
# the effect cycle, the layout changes while playing, and playback runs on throughout.
# Usage: spatial_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: spatial_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
export SDL_AUDIODRIVER=none      # no sound card at all: "No sound" is the only device

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 120 sine 440 sine 660 vol 0.1

status_seconds() {   # the position part of the status bar, in seconds
    local s t
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    t=${s%% / *}
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$t"
}

expect_position_moves() {
    local p1 p2
    p1=$(status_seconds)
    sleep 2
    p2=$(status_seconds)
    e2e_log "position $p1 s -> $p2 s in 2 s"
    (( p2 > p1 )) || e2e_fail "playback stopped: the position stayed at $p1 s"
}

e2e_ini_set Effects Tempo 0      # only the volume among the stream parameters
e2e_ini_set DSPEffects SpatialAudio 0
e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5
e2e_speech_mark

e2e_key_says "$wid" ctrl+equal "3D Audio enabled"
expect_position_moves
e2e_key_says "$wid" bracketright "3D Blend 100%"
e2e_key_says "$wid" bracketright "3D Width 45 deg"
e2e_key_says "$wid" Up "3D Width 50 deg"
e2e_key_says "$wid" bracketright "3D Rotation 0 deg"
e2e_key_says "$wid" Down "3D Rotation -5 deg"
e2e_key_says "$wid" bracketright "3D Mode: Binaural"
e2e_key_says "$wid" Up "3D Mode: 5.1 Surround"
expect_position_moves
e2e_key_says "$wid" bracketright "3D Rear Speaker: On"
e2e_key_says "$wid" Up "3D Rear Speaker: Off"
e2e_key_says "$wid" ctrl+equal "3D Audio disabled"
e2e_key_says "$wid" bracketright "Volume 100%"   # the 3D rows left the cycle
expect_position_moves

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
# The switch and the values are kept.
e2e_assert_eq "$(e2e_ini_get DSPEffects SpatialAudio)" "0" "SpatialAudio saved"
e2e_log "spatial_test passed"
