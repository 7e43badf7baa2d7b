#!/usr/bin/env bash
# Time from speak() to the text arriving in a file, through the whole speech path (queue,
# flush, bridge, engine), measured by `tunelark-cli say --watch`: for the log engine, and for
# Speech Dispatcher with a private daemon whose output module writes the text to a file.
# Each run is a new process speaking two texts: the first ("cold") includes finding and
# connecting to the engine, the second ("warm") is the steady state of a running player.
# Usage: bench/speech_latency.sh [BUILD_DIR] [RUNS]   (default build/, 20 runs)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-20}"
cli="$build/tunelark-cli"
[[ -x "$cli" ]] || { echo "build tunelark-cli first ($cli)" >&2; exit 1; }
source "$root/tests/e2e/speechd_lib.sh"
work="$(mktemp -d /tmp/tl-speech-bench-XXXXXX)"
cleanup() { [[ -n "$SPEECHD_PID" ]] && speechd_stop; rm -rf "$work"; }
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME FILE [env...]: runs the tool $runs times, collects cold and warm latencies.
measure() {
    local name=$1 file=$2 i out
    shift 2
    : >"$work/cold" ; : >"$work/warm"
    for ((i = 1; i <= runs; i++)); do
        out=$(env "$@" "$cli" say "bench run $i" "bench run $i again" --watch "$file") || { echo "$name: run $i failed: $out" >&2; return 1; }
        grep -q "engine: $name" <<<"$out" || { echo "$name: wrong engine: $out" >&2; return 1; }
        awk '/^latency_ms:/ { n++; print $2 > (n == 1 ? cold : warm) }' cold="$work/cold" warm="$work/warm" <<<"$out"
    done
    printf '  %-18s cold %8s ms   warm %8s ms   (median of %d runs)\n' "$name" "$(median <"$work/cold")" "$(median <"$work/warm")" "$runs"
}

echo "speak() to the text in the file:"
measure "Log" "$work/log.txt" TUNELARK_SPEECH_LOG="$work/log.txt"
speechd_installed || { echo "  Speech Dispatcher  not installed"; exit 0; }
speechd_start "$work/speechd" >/dev/null
measure "Speech Dispatcher" "$SPEECHD_SPOKEN" -u TUNELARK_SPEECH_LOG
