#!/usr/bin/env bash
# The render with every effect set to act at once, as a listener would set them: reverb, echo,
# EQ +6/-6/+6 dB, the compressor, width 150 %, centre cancel 50, the convolution with a 2-second
# response and 3D, on two minutes of 44.1 kHz stereo, as multiples of real time on one core
# (CPU time), beside the same render with the INI's defaults (where EQ 0 dB, centre cancel 0 and
# width 100 % do almost nothing) and with no effect. Goal: at least 50 x real time.
#   before: 29.7 x acting, 68.6 x defaults (centre cancel alone about 1.2 s of the 120)
#   after:  57.5 x acting, 89.9 x defaults, 764 x with no effect (least of three, 2 shared cores
#           with a build running). Centre cancel works its bins in plain floats (its complex
#           temporaries went through memory at every bin) and lays its frames into the ring
#           without a division per sample; the effects, the convolution and the binaural renderer
#           are compiled for the vectoriser. The output is the same to the bit.
# What is left (perf): the uniformly partitioned convolution reads 2 x 87 spectra per block
# (about 20 %, bound by memory), the transforms about 30 %, Freeverb 8 %.
# Usage: bench/effects_acting.sh [BUILD_DIR]   (needs ffmpeg and sox)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/tunelark-cli"
[ -x "$cli" ] || { echo "build tunelark-cli first ($cli)" >&2; exit 1; }
sofa=/usr/share/libmysofa/default.sofa
[ -f "$sofa" ] || { echo "missing $sofa (libmysofa-data)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*331*t):s=44100:d=120" \
  -f lavfi -i "anoisesrc=d=120:c=pink:a=0.05" -filter_complex amix=inputs=2 "$work/two.wav"
sox -n -r 44100 -c 2 "$work/ir.wav" synth 2 whitenoise fade 0 2 1.9 vol 0.2

cpu() {   # CPU seconds (user + system) of a command
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.3f", $1 + $2}' <<<"$t"
}
least() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.3f", (b < a) ? b : a }'; }
times_realtime() { awk -v t="$1" 'BEGIN{ if (t > 0) printf "%.1f", 120 / t; else print "n/a" }'; }

effects=(--effects reverb1,echo,eq,compressor,width,center,convolution,3d --ir "$work/ir.wav" --hrtf "$sofa")
acting=(--param 18=6 --param 19=-6 --param 20=6 --param 26=150 --param 27=50)
t_acting=9999 t_defaults=9999 t_none=9999
for _ in 1 2 3; do   # interleaved; the least of three
  t_acting=$(least "$t_acting" "$(cpu "$cli" render "$work/two.wav" "$work/a.wav" --tempo 0 "${effects[@]}" "${acting[@]}")")
  t_defaults=$(least "$t_defaults" "$(cpu "$cli" render "$work/two.wav" "$work/d.wav" --tempo 0 "${effects[@]}")")
  t_none=$(least "$t_none" "$(cpu "$cli" render "$work/two.wav" "$work/n.wav" --tempo 0)")
done
echo "CPU seconds for 120 s of 44.1 kHz stereo (x real time on one core):"
echo "  every effect acting   $t_acting ($(times_realtime "$t_acting") x; goal: at least 50)"
echo "  every effect, defaults $t_defaults ($(times_realtime "$t_defaults") x)"
echo "  no effect             $t_none ($(times_realtime "$t_none") x)"
