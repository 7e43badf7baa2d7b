#!/usr/bin/env bash
# YouTube in the real player, through the stand-in yt-dlp (tests/standins) and a
# tone served on 127.0.0.1: Ctrl+Y opens the dialog with the focus in the entry; a search speaks
# "Searching" and "3 results"; Enter on a result streams it, then switches to the cached copy
# ("Effects activated"), and the null sink hears 440 Hz when PulseAudio is installed; the same
# result again plays from the cache without a yt-dlp run; Download speaks its progress and the
# file's name, and the file decodes; without yt-dlp, Ctrl+Y shows the warning and no dialog.
# Usage: youtube_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: youtube_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the dialog and the warning box are read through the accessibility bus
e2e_need ffmpeg ffprobe
export no_proxy=127.0.0.1,localhost
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
standin="$E2E_STANDIN"

# ---- PulseAudio with a null sink, when installed -------------------------------------------------------
with_pulse=0
if command -v pulseaudio >/dev/null && command -v parecord >/dev/null && command -v pacat >/dev/null; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --load="module-null-sink sink_name=nullsink" \
        --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
        >"$E2E_TMP/pulseaudio.log" 2>&1 &
    e2e_track $!
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
    for ((i = 0; i < 50; i++)); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    if pactl info >/dev/null 2>&1; then
        pactl set-default-sink nullsink
        pacat --playback --latency-msec=20 --raw /dev/zero &
        e2e_track $!
        export SDL_AUDIODRIVER=pulseaudio
        e2e_ini_set Playback DeviceName ""
        with_pulse=1
    fi
fi

# ---- the tone, served; the stand-in's switches ----------------------------------------------------------
mkdir -p "$E2E_TMP/web"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=40" -ac 1 -ar 44100 -c:a aac -b:a 64k -movflags +faststart \
    "$E2E_TMP/web/tone.m4a" || e2e_fail "ffmpeg could not make the tone"
printf '[{"path": "/tone.m4a", "file": "tone.m4a", "type": "audio/mp4"}]\n' >"$E2E_TMP/web/routes.json"
/usr/bin/python3 "$here/../support/web_server.py" "$E2E_TMP/web" "$E2E_TMP/web.port" >"$E2E_TMP/web.log" 2>&1 &
e2e_track $!
for ((i = 0; i < 50; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
[[ -s $E2E_TMP/web.port ]] || e2e_fail "the web server did not start: $(cat "$E2E_TMP/web.log")"
export YTDLP_STANDIN_STREAM_URL="http://127.0.0.1:$(cat "$E2E_TMP/web.port")/tone.m4a"
export YTDLP_STANDIN_MEDIA="$E2E_TMP/web/tone.m4a"
export YTDLP_STANDIN_LOG="$E2E_TMP/standin.log"
export YTDLP_STANDIN_DOWNLOAD_DELAY=3
export XDG_DOWNLOAD_DIR="$E2E_TMP/downloads"
: >"$YTDLP_STANDIN_LOG"
e2e_ini_set YouTube YtdlpPath "$standin"
e2e_ini_set YouTube ReleaseUrl "http://127.0.0.1:9/no-release"   # the self-update never leaves the machine

tree_lines() { e2e_atspi_tree | sed 's/^ *//' | grep -E "$1" || true; }
media_runs() { grep -c -e '"-g"' -e '"-o"' "$YTDLP_STANDIN_LOG" || true; }
wait_closed() {
    local i
    for ((i = 0; i < 50; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the window '$1' did not close"
}
level_and_pitch() {   # "RMS FREQUENCY" of 1.5 s recorded from the sink's monitor (the strongest bin)
    local f="$E2E_TMP/rec.wav" rms freq
    timeout 1.5 parecord --device=nullsink.monitor --file-format=wav "$f" 2>/dev/null || true
    rms=$(sox "$f" -n remix 1 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
    freq=$(sox "$f" -n remix 1 stat -freq 2>&1 |
        awk 'NF == 2 && $1 + 0 > 50 { if ($2 + 0 > best) { best = $2 + 0; f = $1 } } END { print f + 0 }')
    echo "$rms $freq"
}

# ---- search, stream, switch ---------------------------------------------------------------------------
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_key "$wid" ctrl+y
dlg=$(e2e_wait_title "YouTube")
sleep 1
for want in "text: Search or paste URL:" "table: Results:" "push button: Load More" "push button: Download" \
    "push button: Close"; do
    [[ -n $(tree_lines "^${want//./\\.}\$") ]] || e2e_fail "no '$want' in the accessibility tree: $(e2e_atspi_tree | tr '\n' '|')"
done
e2e_assert_eq "$(e2e_focus)" "text: Search or paste URL:" "focus when the dialog opens"
xdotool type --delay 30 "tone"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Searching"
e2e_expect_speech "3 results"
grep -qF '"--", "ytsearch25:tone"]' "$YTDLP_STANDIN_LOG" || e2e_fail "the search did not reach yt-dlp: $(cat "$YTDLP_STANDIN_LOG")"
e2e_key "$dlg" Tab
sleep 0.3
e2e_key "$dlg" Return
e2e_expect_speech "Streaming, effects will activate shortly" 20
if ((with_pulse)); then
    sleep 1
    read -r rms freq <<<"$(level_and_pitch)"
    e2e_log "while streaming: RMS $rms, frequency $freq"
    awk -v r="$rms" -v f="$freq" 'BEGIN { exit !(r > 0.01 && f > 420 && f < 460) }' ||
        e2e_fail "the sink does not hear 440 Hz while streaming (RMS $rms, $freq Hz)"
fi
e2e_expect_speech "Effects activated" 20
[[ -s $XDG_CACHE_HOME/Tunelark/YouTubeCache/yt-aaaaaaaaaaA.m4a ]] || e2e_fail "nothing in the cache"
e2e_key "$dlg" Escape
wait_closed "YouTube"

# ---- the same result again: from the cache, no yt-dlp run --------------------------------------------------
runs=$(media_runs)
e2e_key "$wid" ctrl+y
dlg=$(e2e_wait_title "YouTube")
sleep 0.5
xdotool type --delay 30 "tone"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "3 results"
e2e_key "$dlg" Tab
sleep 0.3
e2e_key "$dlg" Return
e2e_expect_speech "Playing from cache"
e2e_assert_eq "$(media_runs)" "$runs" "yt-dlp downloads or streams for a cached result"

# A letter typed in the entry is text, not a player key.
e2e_key "$dlg" shift+Tab
sleep 0.3
e2e_speech_mark
xdotool type --delay 30 "x"
sleep 1
e2e_assert_eq "$(e2e_speech_since_mark | tr '\n' '|')" "" "speech after typing x in the entry"

# ---- download --------------------------------------------------------------------------------------------
e2e_key "$dlg" Tab                     # the results
sleep 0.3
e2e_key "$dlg" Tab                     # Download (Load More is off without a further page)
sleep 0.3
e2e_assert_eq "$(e2e_focus)" "push button: Download" "focus after the results"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Downloading"
e2e_expect_speech "Downloading 25%" 15
e2e_expect_speech "Downloading 50%" 15
e2e_expect_speech "Downloading 75%" 15
e2e_expect_speech "Downloaded: Tone A.m4a" 20
file="$XDG_DOWNLOAD_DIR/Tunelark/YouTube/Tone A.m4a"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file") || e2e_fail "the download does not decode"
awk -v d="$duration" 'BEGIN { exit !(d > 39) }' || e2e_fail "the download is $duration s long"
e2e_key "$dlg" Escape
wait_closed "YouTube"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

# ---- without yt-dlp: the warning, no dialog ------------------------------------------------------------------
e2e_ini_set YouTube YtdlpPath "$E2E_TMP/no-such-yt-dlp"
mkdir -p "$E2E_TMP/empty-bin"
PATH="$E2E_TMP/empty-bin" e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_key "$wid" ctrl+y
box=$(e2e_wait_title "YouTube")
sleep 1
[[ -n $(tree_lines "yt-dlp is not configured") ]] || e2e_fail "no warning in the box: $(e2e_atspi_tree | tr '\n' '|')"
[[ -z $(tree_lines "^text: Search or paste URL:$") ]] || e2e_fail "the dialog opened without yt-dlp"
e2e_key "$box" Return
wait_closed "YouTube"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "youtube_test passed"
