#!/usr/bin/env bash
# CPU time of the two pull-callback stretchers beside their references, on the same ten minutes
# of speech made by espeak-ng, at double and triple speed:
#   kind 1 (nonlinear speech speed-up over sonic, and with it off) against the `sonic` command,
#   kind 2 (the spectral stretcher) against `rubberband -3` (its finer engine),
# on espeak-ng's own 22050 Hz mono and on the same speech made 44100 Hz mono; and kind 2 against
# rubberband -3 on it made 44100 Hz stereo too (the sonic command reads mono only). Then the pitch error of an octave up on
# a 440 Hz tone for kind 2 and rubberband -3. tunelark-cli's time includes start-up, decoding and
# writing the WAV at the input's own rate and channels, as the references read and write theirs.
# Kind 1 against sonic is the minimum of three interleaved runs each: the figures move by 10 to
# 20 % from run to run on a busy machine.
# Goal: kind 1 at most 1.5 x sonic's CPU. Measured on 2 shared cores with another build running
# (minimum of 5 to 7 interleaved runs):
#                         before                 after
#   x2 kind 1             1.25 s = 1.89 x sonic  0.95 s = 1.44 x sonic (sonic 0.66 s)
#   x2 kind 1 uniform     0.94 s = 1.42 x        0.82 s = 1.24 x
#   x3 kind 1             1.40 s = 1.63 x        1.14 s = 1.33 x       (sonic 0.86 s)
#   render path alone     0.29 s                 0.13 s
#   start-up (--version)  0.086 s                0.071 s (minimum of 25 runs; 182 -> 153 libraries)
# A full run of this script right after gave kind 1 = 1.39 x sonic at x2 and 1.29 x at x3.
# What changed: the file is written at the input's rate and channels (no resampling of 300 s to
# 44100 Hz stereo, a quarter of the bytes); the analysis transform (330 points at 22050 Hz) is a
# prime-factor transform of direct sums over 2 x 3 x 5 x 11 instead of kissfft rows; the largest
# bin and the energy are found once for each spectrum; SDL2 and FluidSynth load only when a device or
# a MIDI file needs them. Where kind 1's time goes now at x2 (perf): sonic itself about 58 %, the
# speech analysis about 17 % (transform 9 %, spectral difference 6 %), start-up about 0.06 s.
# At 44100 Hz the analysis transform has 661 points, a prime: it went through Bluestein's
# convolution of two 1350-point transforms, a third of kind 1's time. Rader's convolution of two
# 660-point transforms (4 x 3 x 5 x 11, prime-factor sums) replaced it. 44100 Hz mono, minimum
# of 5 interleaved runs on 2 shared cores with a build running:
#                         before                 after
#   x2 kind 1             3.25 s = 1.78 x sonic  3.33 s = 1.45 x sonic (sonic 1.83 s, then 2.30 s)
#   x3 kind 1             2.06 x (earlier run)   4.08 s = 1.39 x sonic (sonic 2.94 s)
# (the machine was busier for the second column: compare the ratios). Where the time goes now:
# sonic itself 62 %, the 660-point transforms 15 %, the rest of the analysis about 8 %.
# Usage: bench/stretchers_vs_reference.sh [BUILD_DIR]
# Needs espeak-ng, sox, python3, sonic and rubberband-cli (`scripts/install-deps bench` installs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cli="$build/tunelark-cli"
[ -x "$cli" ] || { echo "build tunelark-cli first ($cli)" >&2; exit 1; }
for tool in espeak-ng sox soxi python3 sonic rubberband; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps bench installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- ten minutes of speech ----------------------------------------------------------------------
cat >"$work/text.txt" <<'EOF'
Chapter one. The morning train left the station at seven minutes past six, and by the time it
reached the river the fog had lifted from the fields. Passengers folded their newspapers,
checked their tickets, and watched the grey water slide past the windows.
Numbers matter in the news: the council approved three hundred and forty two new homes, a bridge
repair worth one point six million, and a library that will open on the fourteenth of March.
Questions followed. Why now? Who pays? And what happens to the old market hall, which has stood
empty since nineteen ninety eight?
In the second part of the programme we hear from a scientist who studies how people listen to
synthetic speech at high rates. Experienced listeners, she says, can follow speech at three
times the normal rate, provided that pauses are short and consonants stay crisp.
EOF
: >"$work/parts.txt"
for voice_rate in 160 175 190; do
  espeak-ng -s "$voice_rate" -f "$work/text.txt" -w "$work/part-$voice_rate.wav"
done
# Repeat the three readings until there are more than ten minutes, then cut at 600 s.
list=()
total=0
while (( total < 600 )); do
  for voice_rate in 160 175 190; do
    list+=("$work/part-$voice_rate.wav")
    total=$(( total + $(printf '%.0f' "$(soxi -D "$work/part-$voice_rate.wav")") ))
  done
done
sox "${list[@]}" "$work/long.wav"
sox "$work/long.wav" "$work/speech22.wav" trim 0 600
sox "$work/speech22.wav" -r 44100 -c 1 "$work/speech44mono.wav"
sox "$work/speech22.wav" -r 44100 -c 2 "$work/speech44.wav"

# ---- timing -------------------------------------------------------------------------------------
cpu() {   # CPU seconds (user + system) of a command
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.2f", $1 + $2}' <<<"$t"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.2f", (b < a) ? b : a }'; }
length_of() { printf '%.2f' "$(soxi -D "$1")"; }

echo "CPU seconds on 600 s of espeak-ng speech (output length in brackets):"
for input in speech22 speech44mono speech44; do
  in="$work/$input.wav"
  echo "  $input ($(soxi -r "$in") Hz, $(soxi -c "$in") channel(s)):"
  for speed in 2 3; do
    tempo=$(( (speed - 1) * 100 ))
    if [ "$(soxi -c "$in")" = 1 ]; then
      t_sonic=9999 t_k1=9999 t_k1lin=9999
      for _ in 1 2 3; do
        t_sonic=$(least "$t_sonic" "$(cpu sonic -s "$speed" "$in" "$work/sonic.wav")")
        t_k1=$(least "$t_k1" "$(cpu "$cli" render "$in" "$work/k1.wav" --algorithm 1 --tempo "$tempo")")
        t_k1lin=$(least "$t_k1lin" "$(cpu "$cli" render "$in" "$work/k1lin.wav" --algorithm 1 --tempo "$tempo" --nonlinear 0)")
      done
      # What the render path costs around any stretcher at this output length: start-up,
      # decoding and writing, on sonic's own output at normal speed.
      t_path=$(cpu "$cli" render "$work/sonic.wav" "$work/path.wav" --algorithm 0 --tempo 0)
      echo "    x$speed: sonic $t_sonic [$(length_of "$work/sonic.wav")]" \
           "| kind 1 $t_k1 [$(length_of "$work/k1.wav")] = $(ratio "$t_k1" "$t_sonic") x sonic (goal: at most 1.5)" \
           "| kind 1 uniform $t_k1lin [$(length_of "$work/k1lin.wav")] = $(ratio "$t_k1lin" "$t_sonic") x sonic"
      echo "        render path alone $t_path: kind 1 beyond it" \
           "$(awk -v a="$t_k1" -v b="$t_path" 'BEGIN{printf "%.2f", a - b}') =" \
           "$(awk -v a="$t_k1" -v b="$t_path" -v s="$t_sonic" 'BEGIN{ if (s > 0) printf "%.2f", (a - b) / s; else print "n/a" }') x sonic," \
           "uniform $(awk -v a="$t_k1lin" -v b="$t_path" -v s="$t_sonic" 'BEGIN{ if (s > 0) printf "%.2f", (a - b) / s; else print "n/a" }') x sonic"
    fi
    t_rb=$(cpu rubberband -3 -T "$speed" "$in" "$work/rb.wav")
    t_k2=$(cpu "$cli" render "$in" "$work/k2.wav" --algorithm 2 --tempo "$tempo")
    t_k0=$(cpu "$cli" render "$in" "$work/k0.wav" --algorithm 0 --tempo "$tempo")
    echo "    x$speed: rubberband -3 $t_rb [$(length_of "$work/rb.wav")]" \
         "| kind 2 $t_k2 [$(length_of "$work/k2.wav")] = $(ratio "$t_k2" "$t_rb") x rubberband -3" \
         "| kind 0 $t_k0 [$(length_of "$work/k0.wav")]"
  done
done
t_plain=$(cpu "$cli" render "$work/speech22.wav" "$work/plain.wav" --algorithm 0 --tempo 0)
echo "  tunelark-cli render of speech22 at normal speed (decode, write): $t_plain"
echo "  tunelark-cli start-up alone (--version): $(cpu "$cli" --version)"

# ---- pitch error of an octave up ------------------------------------------------------------------
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 30 sine 440 vol 0.5
"$cli" render "$work/tone.wav" "$work/k2-octave.wav" --algorithm 2 --pitch 12 >/dev/null
rubberband -3 -p 12 "$work/tone.wav" "$work/rb-octave.wav" >/dev/null 2>&1
measure() {   # frequency of the left channel from 5 s to 25 s: rising zero crossings, interpolated
  sox "$1" -b 16 -e signed-integer "$1.16.wav"
  python3 - "$1.16.wav" <<'PY'
import struct, sys, wave, math
w = wave.open(sys.argv[1], 'rb')
rate, ch, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
frames = w.readframes(w.getnframes())
fmt = {2: 'h', 4: 'i'}[width]
x = struct.unpack('<%d%s' % (len(frames) // width, fmt), frames)[::ch]
x = x[5 * rate:25 * rate]
first = last = None
n = 0
for i in range(1, len(x)):
    a, b = x[i - 1], x[i]
    if a < 0 <= b:
        t = i - 1 + a / (a - b)
        if first is None:
            first = t
        last = t
        n += 1
f = (n - 1) * rate / (last - first)
print('%.4f Hz (%+.3f cents)' % (f, 1200 * math.log2(f / 880)))
PY
}
echo "An octave up on 440 Hz (want 880 Hz):"
echo "  kind 2:        $(measure "$work/k2-octave.wav")"
echo "  rubberband -3: $(measure "$work/rb-octave.wav")"
