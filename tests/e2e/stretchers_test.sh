#!/usr/bin/env bash
# The speech speed-up (TempoAlgorithm=1) and the spectral stretcher (TempoAlgorithm=2) in the real
# player: a file plays, its end moves on to the next entry, Up on Tempo makes the status
# position run faster, and seeking moves it. Positions are read from the status bar as screen
# readers get it.
# Usage: stretchers_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: stretchers_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
e2e_need python3 espeak-ng

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/first.wav" synth 4 sine 440 vol 0.1
# About a minute of speech, what the speech speed-up is made for.
paragraph="The quick brown fox jumps over the lazy dog. Our listeners speed up speech all day, and every word
has to stay clear at two or three times the normal rate. Pauses between sentences go faster than the words
themselves. Numbers like one hundred and twenty three, dates such as the fourth of July, and names remain
intelligible. A second paragraph follows, so that the measure covers more than a few sentences. "
espeak-ng -w "$media/second.wav" "$paragraph$paragraph$paragraph"

status_seconds() {   # the position part of the status bar, in seconds
    local s t
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    t=${s%% / *}
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$t"
}

expect_position() {   # SECONDS: the status bar shows this position (paused, so it stays)
    local want=$1 i got=""
    for ((i = 0; i < 30; i++)); do
        got=$(status_seconds)
        [[ $got == "$want" ]] && { e2e_log "position: $got s"; return 0; }
        sleep 0.1
    done
    e2e_fail "position: expected $want s, got '$got' s ($(e2e_status))"
}

status_word() {   # the state part of the status bar: Playing, Paused, Stopped
    local s
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    s=${s#*, Vol: *, }
    echo "${s%% |*}"
}

expect_state() {   # Playing or Paused, as the status bar says
    local i got=""
    for ((i = 0; i < 30; i++)); do
        got=$(status_word)
        [[ $got == "$1" ]] && return 0
        sleep 0.1
    done
    e2e_fail "status bar state: expected '$1', got '$got' ($(e2e_status))"
}

advance_in() {   # SECONDS: how far the status position moves in that many seconds of playing
    local p1 p2
    p1=$(status_seconds)
    sleep "$1"
    p2=$(status_seconds)
    echo $((p2 - p1))
}

run_kind() {
    local kind=$1
    e2e_log "---- TempoAlgorithm=$kind"
    e2e_ini_set Advanced TempoAlgorithm "$kind"
    e2e_ini_set Effects Tempo 0      # only the volume in the cycle at the start
    e2e_ini_set Playback Tempo 0
    e2e_start_player "$media/first.wav" "$media/second.wav"
    local player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - first.wav")
    expect_state Playing
    # The first file ends after 4 s and the next entry starts.
    e2e_wait_title "Tunelark - second.wav" 15 >/dev/null
    expect_state Playing
    e2e_speech_mark

    # At normal speed the position keeps pace with the clock.
    local moved
    moved=$(advance_in 6)
    e2e_log "normal speed: $moved s in 6 s"
    (( moved >= 5 && moved <= 7 )) || e2e_fail "kind $kind at normal speed moved $moved s in 6 s"

    # Tempo into the cycle, then Up to +100 %: the position runs about twice as fast (with the
    # speech speed-up, on by default, words go somewhat slower and pauses faster).
    e2e_key_says "$wid" ctrl+3 "Tempo enabled"
    e2e_key_says "$wid" bracketright "Tempo 0%"
    local step
    for ((step = 5; step <= 100; step += 5)); do
        e2e_key_says "$wid" Up "Tempo $step%"
    done
    sleep 1   # what the engine had buffered at normal speed plays out
    moved=$(advance_in 6)
    e2e_log "tempo +100%: $moved s in 6 s"
    (( moved >= 9 )) || e2e_fail "kind $kind at tempo +100% moved only $moved s in 6 s"

    # Seeking, paused so that the position stays: Home, then Right and Left by the 5 s unit.
    e2e_key "$wid" space
    expect_state Paused
    e2e_key "$wid" Home;  expect_position 0
    e2e_key "$wid" Right; expect_position 5
    e2e_key "$wid" Right; expect_position 10
    e2e_key "$wid" Left;  expect_position 5
    # Playing on from there at double speed.
    e2e_key "$wid" space
    expect_state Playing
    sleep 2
    local p
    p=$(status_seconds)
    (( p >= 7 && p <= 12 )) || e2e_fail "kind $kind after a seek to 5 s and 2 s at double speed: $p s"

    e2e_key_says "$wid" BackSpace "Tempo 0%"
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4"
}

run_kind 1
run_kind 2
e2e_log "stretchers_test passed"
