#!/usr/bin/env bash
# Resident memory of the player while it plays a 10-minute MP3, beside `mpv --no-video` playing
# the same file: both with silent output, in a virtual X display of their own, read from
# /proc after 10 s of playing. The player is measured twice on the same display: its first start
# after the X server started, then a second start (the goal is for the player, started either
# way, to stay within 1.3 x mpv's resident memory).
#                        before             after
#   first start         138.5 MB = 2.14 x  87.8 MB = 1.36 x   (mpv 64.5 MB)
#   second start         87.9 MB = 1.36 x  87.8 MB = 1.36 x
# The first start's 50 MB were GTK opening OpenGL to choose its visuals: libepoxy loads the
# system's GL, Mesa's software driver and LLVM (44 MB resident alone). Some later starts on the
# same display went without it, some not; GTK is now told not to open GL, and every start is
# the same. What is left above mpv is
# file-backed: the toolkit's code (wx 9 MB, GTK 6 MB, librsvg and the icon theme 2 MB); the
# anonymous memory is mpv's (19.3 against 19.9 MB).
# Usage: bench/memory_vs_mpv.sh [BUILD_DIR]   (needs Xvfb, ffmpeg and mpv: scripts/install-deps bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
[ -x "$build/tunelark" ] || { echo "build the player first ($build/tunelark)" >&2; exit 1; }
for tool in Xvfb ffmpeg mpv dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps bench installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=220:duration=600" -ac 2 -b:a 128k "$work/ten.mp3"
for n in $(seq 120 200); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  break
done
sleep 1
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache"
export NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy TUNELARK_UPDATE_URL=http://127.0.0.1:9
# A private session bus, ended with the script.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
bus_pid=$(sed -n 2p <<<"$bus")
pids+=("$bus_pid")
app="$work/app"
mkdir -p "$app"
cp "$build/tunelark" "$app/"
printf '[Playback]\nDeviceName=No sound\nCheckForUpdates=0\n' >"$app/Tunelark.ini"

# kB of resident and of anonymous memory of a process, after it has played for 10 s.
measure() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 10
  local rss anon
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$rss $anon"
}
mb() { awk -v k="$1" 'BEGIN{ printf "%.1f MB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

read -r first first_anon < <(measure "$app/tunelark" "$work/ten.mp3")
read -r second second_anon < <(measure "$app/tunelark" "$work/ten.mp3")
read -r ref ref_anon < <(measure mpv --no-config --no-video --ao=null "$work/ten.mp3")
echo "Resident memory after 10 s of a 10-minute MP3 (anonymous memory in brackets):"
echo "  mpv --no-video             $(mb "$ref") ($(mb "$ref_anon"))"
echo "  tunelark, first start      $(mb "$first") ($(mb "$first_anon")) = $(ratio "$first" "$ref") x mpv"
echo "  tunelark, second start     $(mb "$second") ($(mb "$second_anon")) = $(ratio "$second" "$ref") x mpv (goal: at most 1.3)"
