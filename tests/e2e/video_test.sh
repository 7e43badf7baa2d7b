#!/usr/bin/env bash
# A video file in the real player: the video window, the picture, the transport keys and their
# spoken answers, fullscreen, stop, and the next entry at the end of the video.
# Usage: video_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: video_test.sh BUILD_DIR}"
e2e_need ffmpeg xwininfo import convert
libraries=$(/sbin/ldconfig -p 2>/dev/null || true)
[[ $libraries =~ libmpv\.so\.[12] ]] || { e2e_log "libmpv is not installed: skipped"; exit 77; }

media="$E2E_TMP/media"
mkdir -p "$media"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=30 \
    -f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac \
    -shortest "$media/clip.mkv" || e2e_fail "ffmpeg could not make the clip"
e2e_tone "$media/next.wav" 30

# The X11 output draws on the virtual display without a GPU.
e2e_ini_set Video VideoOutput x11
e2e_ini_set Video HardwareDecoding 0

# The main window's id (its title follows what plays).
main_window() {
    local i w
    for ((i = 0; i < 150; i++)); do
        w=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -n 1) || true
        [[ -n "$w" ]] && { echo "$w"; return 0; }
        sleep 0.1
    done
    e2e_fail "no main window"
}

size_of() {   # WIDTHxHEIGHT of a window
    xwininfo -id "$1" | awk '/ Width:/ { w = $2 } / Height:/ { h = $2 } END { print w "x" h }'
}

# Waits until the main window has grown to at least 854 x 530 (or, with "exact", has exactly
# the size given).
expect_size() {
    local wid=$1 want_w=$2 want_h=$3 mode=${4:-atleast} i got w h
    for ((i = 0; i < 50; i++)); do
        got=$(size_of "$wid")
        w=${got%x*} h=${got#*x}
        if [[ $mode == exact ]]; then
            ((w == want_w && h == want_h)) && { e2e_log "window $got"; return 0; }
        else
            ((w >= want_w && h >= want_h)) && { e2e_log "window $got"; return 0; }
        fi
        sleep 0.1
    done
    e2e_fail "main window is $got, expected $mode ${want_w}x${want_h}"
}

# The largest child window of the main window that is mapped: the video host.
video_host_viewable() {
    local wid=$1 child best="" best_area=0 geometry w h
    while read -r child geometry; do
        w=${geometry%%x*}
        h=${geometry#*x}
        h=${h%%+*}
        ((w * h > best_area)) || continue
        xwininfo -id "$child" | grep -q 'Map State: IsViewable' || continue
        best=$child best_area=$((w * h))
    done < <(xwininfo -children -id "$wid" | awk '/^ +0x[0-9a-f]+ / { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { print $1, $i; break } }')
    [[ -n "$best" ]] && ((best_area >= 700 * 300)) && { echo "$best"; return 0; }
    return 1
}

# The elapsed time the player speaks for Ctrl+Shift+E, in seconds, into ELAPSED.
spoken_elapsed() {
    local wid=$1 line
    e2e_key "$wid" ctrl+shift+e
    e2e_expect_speech "[0-9]:[0-9][0-9]"
    line=$(sed -n "${E2E_SPEECH_MARK}p" "$TUNELARK_SPEECH_LOG")
    ELAPSED=$(awk -F: '{ print $1 * 60 + $2 }' <<<"$line")
}

e2e_start_player "$media/clip.mkv" "$media/next.wav"
player=$E2E_PID
wid=$(main_window)
expect_size "$wid" 854 530
host=""
for ((i = 0; i < 50; i++)); do
    host=$(video_host_viewable "$wid") && break
    sleep 0.1
done
[[ -n "$host" ]] || e2e_fail "no video window is shown: $(xwininfo -children -id "$wid" | tail -n +6 | tr '\n' '|')"
e2e_log "video host $host is viewable"

# The picture is drawn: a screenshot of the video window is not all black (the test picture is
# bright and many-coloured).
sleep 1.5
import -window "$host" "$E2E_TMP/shot.png" || e2e_fail "import could not read the video window"
mean=$(convert "$E2E_TMP/shot.png" -colorspace Gray -format '%[fx:mean]' info:)
e2e_log "mean grey of the video window: $mean"
awk -v m="$mean" 'BEGIN { exit !(m > 0.1) }' || e2e_fail "the video window is black"

e2e_speech_mark
# Space pauses: the spoken elapsed time stands still; Space again goes on.
e2e_key "$wid" space
sleep 0.5
spoken_elapsed "$wid"; t1=$ELAPSED
sleep 1
spoken_elapsed "$wid"; t2=$ELAPSED
e2e_assert_eq "$t2" "$t1" "elapsed time while paused"
e2e_key "$wid" space
sleep 1.5
spoken_elapsed "$wid"; t3=$ELAPSED
((t3 > t1)) || e2e_fail "after Space the video did not go on ($t1 s -> $t3 s)"

# Right seeks forward.
e2e_key "$wid" Right
sleep 0.5
spoken_elapsed "$wid"; t4=$ELAPSED
((t4 >= t3 + 3)) || e2e_fail "Right did not seek forward ($t3 s -> $t4 s)"

e2e_key_says "$wid" Up "Volume *"
e2e_key_says "$wid" F11 "Fullscreen"
e2e_key_says "$wid" Escape "Windowed"

# Stop: the window is small again.
e2e_key "$wid" v
expect_size "$wid" 500 150 exact
video_host_viewable "$wid" >/dev/null && e2e_fail "the video window is still shown after Stop"

# Play again, move to near the end: the next entry starts.
e2e_key "$wid" x
expect_size "$wid" 854 530
sleep 0.5
for ((i = 0; i < 8; i++)); do
    e2e_find_title "Tunelark - next.wav" >/dev/null && break
    e2e_key "$wid" Right
    sleep 0.5
done
e2e_wait_title "Tunelark - next.wav" 20 >/dev/null
expect_size "$wid" 500 150 exact

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "video_test passed"
