#!/usr/bin/env bash
# Recording in the real player: R starts and stops a recording of what plays in each format, the
# status bar shows REC meanwhile, the volume keys leave the recorded level alone; R with nothing
# loaded and a folder that cannot be made say so; a scheduled event fires, plays and records, and
# the Scheduler dialog lists it; a recording killed with the player is completed at the next start.
# Usage: recording_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: recording_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar and the dialog are read through the accessibility bus
e2e_need ffmpeg ffprobe
build=$1

media="$E2E_TMP/media"
rec="$E2E_TMP/rec"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 10 sine 440 vol 0.5

seconds_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
# The tone's frequency, Hz, from the rising zero crossings of the first channel.
frequency_of() {
    ffmpeg -nostdin -v error -i "$1" -af 'atrim=0.3:2.3,pan=mono|c0=c0' -ar 44100 -f s16le - |
        od -An -v -td2 -w2 | awk 'NR > 1 && prev < 0 && $1 >= 0 { n++; if (!first) first = NR; last = NR } { prev = $1 }
                                  END { if (n > 1) printf "%.1f\n", (n - 1) * 44100 / (last - first); else print 0 }'
}
rms_of() { sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
newest() { ls -t "$rec"/* 2>/dev/null | head -n1; }

check_file() {   # check_file FILE LOW HIGH WHAT
    local f=$1 d hz
    [[ -s $f ]] || e2e_fail "$4: no recording in $rec"
    d=$(seconds_of "$f")
    hz=$(frequency_of "$f")
    e2e_log "$4: $(basename "$f"), $d s, $hz Hz"
    awk -v d="$d" -v lo="$2" -v hi="$3" 'BEGIN { exit !(d >= lo && d <= hi) }' || e2e_fail "$4: $d s, not $2..$3"
    awk -v f="$hz" 'BEGIN { exit !(f > 438 && f < 442) }' || e2e_fail "$4: $hz Hz, not 440"
}

# ---- R in each format ----------------------------------------------------------------------------------
e2e_ini_set Recording Path "$rec"
for format in 0 1 2 3; do
    rm -rf "$rec"
    e2e_ini_set Recording Format $format
    e2e_start_player "$media/tone.wav"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    sleep 0.5
    e2e_speech_mark
    e2e_key_says "$wid" r "Recording started"
    started=$(date +%s.%N)
    status=$(e2e_status 2>/dev/null || true)
    [[ $status == *"| REC"* ]] || e2e_fail "format $format: the status bar shows '$status', no REC"
    if ((format == 0)); then
        for _ in 1 2 3 4 5; do e2e_key "$wid" Down; sleep 0.3; done
        sleep 1.5
    else
        sleep 3
    fi
    e2e_key_says "$wid" r "Recording stopped"
    took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing after format $format"
    f=$(newest)
    # As long as it was heard between the two spoken answers, give or take half a second.
    check_file "$f" "$(awk -v t="$took" 'BEGIN { print t - 0.5 }')" "$(awk -v t="$took" 'BEGIN { print t + 0.5 }')" "format $format (R to R: $took s)"
    case $format in 1) [[ $f == *.mp3 ]] ;; 2) [[ $f == *.ogg ]] ;; 3) [[ $f == *.flac ]] ;; *) [[ $f == *.wav ]] ;; esac ||
        e2e_fail "format $format wrote $f"
    if ((format == 0)); then
        rms=$(rms_of "$f")
        e2e_log "RMS with the volume turned down meanwhile: $rms"
        awk -v r="$rms" 'BEGIN { exit !(r > 0.34 && r < 0.37) }' || e2e_fail "the recorded level changed with the volume: RMS $rms"
    fi
done
e2e_ini_set Recording Format 0

# ---- nothing loaded; a folder under a regular file -------------------------------------------------------
echo plain >"$E2E_TMP/plain"
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_speech_mark
e2e_key_says "$wid" r "Nothing to record"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with nothing loaded"
e2e_ini_set Recording Path "$E2E_TMP/plain/rec"
e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
e2e_speech_mark
e2e_key_says "$wid" r "Cannot write to the recording folder"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing after the folder error"
e2e_ini_set Recording Path "$rec"

# ---- a scheduled event --------------------------------------------------------------------------------
rm -rf "$rec"
sox -n -r 44100 -c 2 -b 16 "$media/news.wav" synth 30 sine 440 vol 0.5
at=$(date -d '+5 seconds' '+%Y-%m-%d %H:%M:%S')
"$build/tunelark-cli" schedule add --name News --action both --file "$media/news.wav" --at "$at" --repeat once \
    --db "$E2E_APP/Tunelark.db" >/dev/null || e2e_fail "schedule add failed"
export TUNELARK_SCHEDULE_CHECK_MS=1000
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_speech_mark
e2e_expect_speech "*Scheduled event: News*" 12
e2e_wait_title "Tunelark - news.wav" >/dev/null
sleep 2
e2e_speech_mark
e2e_key_says "$wid" r "Recording stopped"
check_file "$(newest)" 1.5 5 "the scheduled recording"
e2e_key "$wid" ctrl+s
dlg=$(e2e_wait_title "Scheduler")
sleep 0.5
e2e_tree_has "[Off] News - Play+Record @" || e2e_fail "the Scheduler does not list '[Off] News'; tree: $(e2e_atspi_tree | tr '\n' '|')"
e2e_speech_mark
e2e_key_says "$dlg" Return "Enabled"
e2e_key_says "$dlg" Delete "Schedule removed"
e2e_key "$dlg" Escape
for ((i = 0; i < 50; i++)); do e2e_find_title "Scheduler" >/dev/null || break; sleep 0.1; done
e2e_find_title "Scheduler" >/dev/null && e2e_fail "Escape did not close the Scheduler"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing after the schedule"
unset TUNELARK_SCHEDULE_CHECK_MS

# ---- kill -9 during a WAV recording, then start again ----------------------------------------------------
rm -rf "$rec"
e2e_start_player "$media/news.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - news.wav")
e2e_speech_mark
e2e_key_says "$wid" r "Recording started"
sleep 2.5
kill -9 "$player"
wait "$player" 2>/dev/null || true
f=$(newest)
[[ -s $f ]] || e2e_fail "no recording left by the killed player"
e2e_start_player
player=$E2E_PID
e2e_wait_title "Tunelark" >/dev/null
size=$(stat -c %s "$f")
data=$(od -An -tu4 -j40 -N4 "$f" | tr -d ' ')
riff=$(od -An -tu4 -j4 -N4 "$f" | tr -d ' ')
e2e_log "after the restart: $size bytes, data $data, RIFF $riff"
((data == size - 44 && riff == size - 8)) || e2e_fail "the header does not match the data: size $size, data $data, RIFF $riff"
e2e_key "$(e2e_wait_title "Tunelark")" alt+F4
e2e_expect_exit "$player" 0 "closing after the recovery"
e2e_log "recording: all checks passed"
