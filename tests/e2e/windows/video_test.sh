#!/usr/bin/env bash
# Video on Windows under wine, with a stand-in for libmpv-2.dll in the player's lib\ (a real
# libmpv cannot be built here): the player finds the library by its Windows name, gives it the
# player's own video window to draw into (a child window of the main window), loads the file,
# pauses it with Space and ends it when the player closes.
# Usage: video_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: video_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"
standin="$E2E_BUILD/standins/mpv/libmpv-2.dll"
[[ -f $standin ]] || e2e_fail "no $standin"
cp "$standin" "$E2E_APP/lib/"
calls="$E2E_APP/lib/mpv-standin.log"

media="$E2E_TMP/media"
mkdir -p "$media"
ffmpeg -v error -f lavfi -i "testsrc=duration=3:size=160x120:rate=10" -f lavfi -i "sine=duration=3" \
    -c:v mpeg4 -c:a aac -shortest "$media/clip.mkv"

e2e_start_player "$(e2e_winpath "$media/clip.mkv")"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - clip.mkv" 60)
for ((i = 0; i < 100; i++)); do grep -q '^command loadfile' "$calls" 2>/dev/null && break; sleep 0.1; done
grep -qxF "command loadfile $(e2e_winpath "$media/clip.mkv")" "$calls" ||
    e2e_fail "the file did not go to the video library: $(tr '\n' '|' <"$calls" 2>/dev/null)"
surface=$(sed -n 's/^wid //p' "$calls" | head -n 1)
[[ -n $surface && $surface != 0 ]] || e2e_fail "the video library was given no window: $(tr '\n' '|' <"$calls")"
owner=$(wine "$E2E_BUILD/win-probe.exe" owner "$surface" 2>/dev/null | tr -d '\r')
e2e_assert_eq "$owner" $'Tunelark - clip.mkv\nchild' "the window the video is drawn into"
e2e_log "the video goes into window $surface, a child of the player's window"

e2e_key "$wid" space
for ((i = 0; i < 50; i++)); do grep -qx 'pause 1' "$calls" && break; sleep 0.1; done
grep -qx 'pause 1' "$calls" || e2e_fail "Space did not pause the video: $(tr '\n' '|' <"$calls")"
e2e_expect_status "Tunelark - clip.mkv" "Paused"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing the player with a video" 60
grep -qx 'terminate' "$calls" || e2e_fail "the video library was not ended: $(tr '\n' '|' <"$calls")"
e2e_log "video_test passed"
