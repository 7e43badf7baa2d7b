#!/usr/bin/env bash
# CPU time of `tunelark-cli render` on a 10-minute MP3 at tempo 0 and +50, beside FFmpeg's
# decode alone, and on the decoded WAV at +50 beside soundstretch (the same library) on that WAV.
# Prints each time and the ratios.
# Usage: bench/render_vs_reference.sh [BUILD_DIR]   (needs ffmpeg and soundstretch)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/tunelark-cli"
[ -x "$cli" ] || { echo "build tunelark-cli first ($cli)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Ten minutes of a chord with a slow tremolo and a little noise, as a 128 kbps stereo MP3.
ffmpeg -hide_banner -loglevel error -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.2*sin(2*PI*330*t)+0.1*sin(2*PI*440*t)|0.3*sin(2*PI*221*t)+0.2*sin(2*PI*331*t):s=44100:d=600" \
  -f lavfi -i "anoisesrc=d=600:c=pink:a=0.02" -filter_complex amix=inputs=2 \
  -c:a libmp3lame -b:a 128k "$work/ten.mp3"
ffmpeg -hide_banner -loglevel error -i "$work/ten.mp3" "$work/ten.wav"

# CPU seconds (user + system) of a command.
cpu() {
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.3f", $1 + $2}' <<<"$t"
}

least() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.3f", (b < a) ? b : a }'; }
t_decode=9999 t_render0=9999 t_render50=9999 t_wav50=9999 t_stretch50=9999
for _ in 1 2 3; do   # interleaved; the least of three (the figures move by 10 % on a busy machine)
  t_decode=$(least "$t_decode" "$(cpu ffmpeg -hide_banner -loglevel error -i "$work/ten.mp3" -f null -)")
  t_render0=$(least "$t_render0" "$(cpu "$cli" render "$work/ten.mp3" "$work/r0.wav" --tempo 0)")
  t_render50=$(least "$t_render50" "$(cpu "$cli" render "$work/ten.mp3" "$work/r50.wav" --tempo 50)")
  t_wav50=$(least "$t_wav50" "$(cpu "$cli" render "$work/ten.wav" "$work/w50.wav" --tempo 50)")
  t_stretch50=$(least "$t_stretch50" "$(cpu soundstretch "$work/ten.wav" "$work/s50.wav" -tempo=50)")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "CPU seconds on a 10-minute 128 kbps MP3 (least of three interleaved runs):"
echo "  ffmpeg decode only           $t_decode"
echo "  tunelark-cli render tempo 0  $t_render0   ($(ratio "$t_render0" "$t_decode") x decode; goal: at most 1.2)"
echo "  tunelark-cli render tempo 50 $t_render50   ($(ratio "$t_render50" "$t_decode") x decode)"
echo "  the same WAV at tempo 50: tunelark-cli $t_wav50, soundstretch $t_stretch50" \
     "($(ratio "$t_wav50" "$t_stretch50") x soundstretch; goal: at most 1.05)"
echo "Lengths: render 0 -> $(soxi -D "$work/r0.wav" 2>/dev/null || echo ?) s, render 50 -> $(soxi -D "$work/r50.wav" 2>/dev/null || echo ?) s"
