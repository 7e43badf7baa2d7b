#!/usr/bin/env bash
# Time from Enter on a YouTube result in the real player to the spoken confirmation that
# playback started, for a streamed first play (the stand-in yt-dlp names a tone served on
# 127.0.0.1) and for a play from the audio cache. The confirmation is spoken right after the
# stream or file has started, so this is key press to first sound plus the speech hand-over.
# Usage: bench/youtube_start.sh [BUILD_DIR] [PLAYS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
plays="${2:-5}"
source "$root/tests/e2e/lib.sh"
e2e_setup "${1:-$root/build}" >/dev/null
export no_proxy=127.0.0.1,localhost
mkdir -p "$E2E_TMP/web"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 1 -c:a aac -b:a 64k -movflags +faststart \
    "$E2E_TMP/web/tone.m4a"
printf '[{"path": "/tone.m4a", "file": "tone.m4a", "type": "audio/mp4"}]\n' >"$E2E_TMP/web/routes.json"
/usr/bin/python3 "$root/tests/support/web_server.py" "$E2E_TMP/web" "$E2E_TMP/web.port" >/dev/null 2>&1 &
e2e_track $!
for ((i = 0; i < 50; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
export YTDLP_STANDIN_STREAM_URL="http://127.0.0.1:$(cat "$E2E_TMP/web.port")/tone.m4a"
export YTDLP_STANDIN_MEDIA="$E2E_TMP/web/tone.m4a"
export YTDLP_STANDIN_DOWNLOAD_DELAY=1
e2e_ini_set YouTube YtdlpPath "$E2E_STANDIN"
e2e_ini_set YouTube ReleaseUrl "http://127.0.0.1:9/no-release"

e2e_start_player
wid=$(e2e_wait_title "Tunelark")
e2e_key "$wid" ctrl+y
dlg=$(e2e_wait_title "YouTube")
sleep 0.5
xdotool type --delay 20 "tone"
e2e_key "$dlg" Return
e2e_expect_speech "3 results" >/dev/null 2>&1
e2e_key "$dlg" Tab
sleep 0.3

# measure LABEL TEXT: presses Enter on the result and times the spoken TEXT; one line per play.
measure() {
    /usr/bin/python3 - "$TUNELARK_SPEECH_LOG" "$2" <<'PY'
import subprocess, sys, time
path, want = sys.argv[1], sys.argv[2]
def lines():
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()
before = len(lines())
t0 = time.perf_counter()
subprocess.run(["xdotool", "key", "Return"], check=True)
while True:
    new = lines()[before:]
    if want in new:
        print(f"{(time.perf_counter() - t0) * 1000:.1f}")
        break
    if time.perf_counter() - t0 > 20:
        sys.exit(f"no '{want}' after 20 s: {new}")
    time.sleep(0.002)
PY
}

streamed=() cached=()
for ((n = 0; n < plays; n++)); do
    rm -rf "$XDG_CACHE_HOME/Tunelark/YouTubeCache"
    streamed+=("$(measure streamed "Streaming, effects will activate shortly")")
    e2e_expect_speech "Effects activated" 20 >/dev/null 2>&1
    cached+=("$(measure cached "Playing from cache")")
done
summary() {
    printf '%s\n' "${@:2}" | sort -n | awk -v label="$1" '{ v[NR] = $1 } END {
        printf "  %-8s median %7.1f ms   min %7.1f   max %7.1f   (%d plays)\n", label, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
echo "Enter on a YouTube result to the confirmation after playback started:"
summary streamed "${streamed[@]}"
summary cached "${cached[@]}"
e2e_key "$wid" alt+F4
