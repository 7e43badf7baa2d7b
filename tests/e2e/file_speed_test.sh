#!/usr/bin/env bash
# A speed kept per file in the real player: with Speedy and a highest tempo of 350 %, Ctrl+End
# takes the tempo there ("Tempo 350%"); after a restart whose settings say tempo 0, the next
# chapter of the same folder plays at 4.5 times again, and a file of another folder does not.
# Usage: file_speed_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: file_speed_test.sh BUILD_DIR}"
export SDL_AUDIODRIVER=none

book="$E2E_TMP/media/Book"
other="$E2E_TMP/media/Other"
mkdir -p "$book" "$other"
for f in "$book/01.wav" "$book/02.wav" "$other/x.wav"; do e2e_tone "$f" 600; done
e2e_ini_set Listening RememberSpeed 1
e2e_ini_set Listening HighestTempo 350
e2e_ini_set Advanced TempoAlgorithm 1
e2e_ini_set Effects Tempo 1

# session FILE KEYS SPEECH [KEYS SPEECH]...: starts the player on FILE, checks what each key
# says, and closes it with Alt+F4.
session() {
    local file=$1 player wid
    shift
    e2e_start_player "$file"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - $(basename "$file")")
    sleep 0.5
    e2e_speech_mark
    while (($# >= 2)); do
        e2e_key_says "$wid" "$1" "$2"
        shift 2
    done
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4"
}

session "$book/01.wav" bracketright "Tempo 0%" ctrl+End "Tempo 350%"
# The settings forget the tempo and the stretcher; the database keeps the book's speed: 10
# minutes at 4.5 times, a little over 2 minutes 10 seconds of the clock.
e2e_ini_set Playback Tempo 0
e2e_ini_set Advanced TempoAlgorithm 0
session "$book/02.wav" ctrl+shift+r "2 minutes 1? seconds left at 4.5 times"
e2e_ini_set Playback Tempo 0
session "$other/x.wav" ctrl+shift+r "9:5?"
e2e_log "file_speed_test passed"
