#!/usr/bin/env bash
# Time from a key press in the real player to the spoken text reaching the engine: 50 presses of
# U (mute on/off) in a virtual display, first with the log engine (the text in the log file),
# then through a private Speech Dispatcher whose output module writes each text to a file.
# Usage: bench/key_latency.sh [BUILD_DIR] [PRESSES]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
presses="${2:-50}"
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/speechd_lib.sh"
e2e_setup "${1:-$root/build}" >/dev/null
sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/tone.wav" synth 600 sine 440 vol 0.1

# measure LABEL FILE: presses U and waits for each new line in FILE; prints the median in ms.
measure() {
    local label=$1 file=$2 wid
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    xdotool windowfocus --sync "$wid"
    sleep 1
    /usr/bin/python3 - "$file" "$presses" "$label" <<'PY'
import os, statistics, subprocess, sys, time
path, presses, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def lines():
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0
times = []
for i in range(presses):
    before = lines()
    t0 = time.perf_counter()
    subprocess.run(["xdotool", "key", "u"], check=True)
    while lines() <= before:
        if time.perf_counter() - t0 > 5:
            sys.exit(f"{label}: no speech after press {i + 1}")
        time.sleep(0.0005)
    times.append((time.perf_counter() - t0) * 1000)
    time.sleep(0.05)
print(f"  {label:18} median {statistics.median(times):7.2f} ms   "
      f"min {min(times):6.2f}   max {max(times):7.2f}   ({presses} presses)")
PY
}

echo "Key press to spoken text:"
e2e_start_player "$E2E_TMP/tone.wav"
measure "Log engine" "$TUNELARK_SPEECH_LOG"
kill "$E2E_PID"; wait "$E2E_PID" 2>/dev/null || true

if speechd_installed; then
    speechd_start "$E2E_TMP/speechd" >/dev/null
    unset TUNELARK_SPEECH_LOG
    e2e_start_player "$E2E_TMP/tone.wav"
    measure "Speech Dispatcher" "$SPEECHD_SPOKEN"
    kill "$E2E_PID"; wait "$E2E_PID" 2>/dev/null || true
    speechd_stop
fi
