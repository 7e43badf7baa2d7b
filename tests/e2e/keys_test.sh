#!/usr/bin/env bash
# The keyboard and the voice: transport, volume, repeat, devices and the effect cycle driven by
# keys in the real player, checked by what it says and by its status bar as screen readers see it.
# Usage: keys_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: keys_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
export SDL_AUDIODRIVER=none      # no sound card at all: "No sound" is the only device

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 120 sine 440 vol 0.1

status_word() {   # the state part of the status bar: Playing, Paused, Stopped
    local s
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    s=${s#*, Vol: *, }
    echo "${s%% |*}"
}

expect_status() {
    local want=$1 i got=""
    for ((i = 0; i < 30; i++)); do
        got=$(status_word)
        [[ $got == "$want" ]] && { e2e_log "status: $got"; return 0; }
        sleep 0.1
    done
    e2e_fail "status bar state: expected '$want', got '$got'"
}

status_seconds() {   # the position part of the status bar, in seconds
    local s t
    s=$(e2e_status)
    t=${s%% / *}
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$t"
}

run_player() {   # language, then the checks
    local lang=$1
    e2e_ini_set General Language "$lang"
    e2e_ini_set Effects Tempo 0      # each run starts with only the volume in the cycle
    e2e_start_player "$media/tone.wav"
    local player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    sleep 0.5
    expect_status "$PLAYING"
    e2e_speech_mark

    e2e_key "$wid" space;  expect_status "$PAUSED"
    e2e_key "$wid" space;  expect_status "$PLAYING"
    e2e_key "$wid" v;      expect_status "$STOPPED"
    e2e_key "$wid" x;      expect_status "$PLAYING"
    e2e_key "$wid" c;      expect_status "$PAUSED"
    e2e_key "$wid" x;      expect_status "$PLAYING"

    e2e_key_says "$wid" u "$MUTED"
    e2e_key_says "$wid" u "$UNMUTED"
    e2e_key_says "$wid" e "$REPEAT_TRACK"
    e2e_key_says "$wid" e "$REPEAT_ALL"
    e2e_key_says "$wid" e "$REPEAT_OFF"
    e2e_key_says "$wid" ctrl+Up "Volume 100%"
    e2e_key_says "$wid" ctrl+Down "Volume 98%"
    e2e_key_says "$wid" ctrl+Up "Volume 100%"

    # The device menu lists only "No sound"; choosing it switches there.
    e2e_key "$wid" a
    sleep 0.7
    xdotool key Down Return
    e2e_expect_speech "${SWITCHED}No sound"

    # Tempo into the cycle, select it, speed up: the position runs faster than the clock.
    e2e_key_says "$wid" ctrl+3 "Tempo enabled"
    e2e_key_says "$wid" bracketright "Tempo 0%"
    e2e_key_says "$wid" Up "Tempo 5%"
    e2e_key_says "$wid" ctrl+End "Tempo 200%"
    local p1 p2
    p1=$(status_seconds)
    sleep 3
    p2=$(status_seconds)
    e2e_log "position $p1 s -> $p2 s in 3 s at tempo +200%"
    (( p2 - p1 >= 6 )) || e2e_fail "at tempo +200% the position moved only $((p2 - p1)) s in 3 s"
    e2e_key_says "$wid" BackSpace "Tempo 0%"
    e2e_key_says "$wid" bracketleft "Volume 100%"
    e2e_key_says "$wid" bracketleft "Volume 100%"   # no wrap at the start of the cycle

    # Fullscreen without a video answers instead of staying silent.
    e2e_key_says "$wid" F11 "$NO_VIDEO"

    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4"
}

PLAYING=Playing PAUSED=Paused STOPPED=Stopped MUTED=Muted UNMUTED=Unmuted
REPEAT_TRACK="Repeat track" REPEAT_ALL="Repeat all" REPEAT_OFF="Repeat off" SWITCHED="Switched to "
NO_VIDEO="No video playing"
run_player en

PLAYING=Lecture PAUSED="En pause" STOPPED="Arrêté" MUTED="Son coupé" UNMUTED="Son rétabli"
REPEAT_TRACK="Répéter la piste" REPEAT_ALL="Répéter tout" REPEAT_OFF="Répétition désactivée" SWITCHED="Passage à "
NO_VIDEO="Aucune vidéo en cours"
run_player fr

e2e_log "keys_test passed"
