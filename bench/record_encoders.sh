#!/usr/bin/env bash
# CPU time of `tunelark-cli record` into each format on a 10-minute stereo 44.1 kHz WAV, and the
# factor of real time it makes (600 s of audio per CPU second). The target is at least 50 x real
# time for each encoder on one core.
# Usage: bench/record_encoders.sh [BUILD_DIR]   (needs ffmpeg)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/tunelark-cli"
[ -x "$cli" ] || { echo "build tunelark-cli first ($cli)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"

ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.2*sin(2*PI*330*t)|0.3*sin(2*PI*221*t)+0.2*sin(2*PI*331*t):s=44100:d=600" \
  -f lavfi -i "anoisesrc=d=600:c=pink:a=0.02:r=44100" -filter_complex "amix=inputs=2" -ac 2 -c:a pcm_s16le "$work/ten.wav"

cpu() {
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

t_decode=$(cpu ffmpeg -hide_banner -loglevel error -i "$work/ten.wav" -f null -)
printf "%-6s %8s %10s\n" format "cpu s" "x realtime"
printf "%-6s %8s %10.1f\n" decode "$t_decode" "$(awk -v t="$t_decode" 'BEGIN { print 600 / t }')"
status=0
for ext in wav flac mp3 ogg; do
  t=$(cpu "$cli" record "$work/ten.wav" "$work/out.$ext" --bitrate 192)
  x=$(awk -v t="$t" 'BEGIN { print 600 / t }')
  printf "%-6s %8s %10.1f\n" "$ext" "$t" "$x"
  awk -v x="$x" 'BEGIN { exit !(x >= 50) }' || status=1
done
exit $status
