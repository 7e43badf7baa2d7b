#!/usr/bin/env bash
# Moving through the playlist and through a file in the real player: Next and Previous through a
# three-file list (the window title follows), the shuffle switch, the seek-unit cycle, Left and
# Right by the unit, Home, Jump to Time, Open URL, and a single file opened with LoadFolder on.
# Positions are read from the status bar as screen readers get it.
# Usage: navigation_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: navigation_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar is read through the accessibility bus
e2e_need python3

media="$E2E_TMP/media"
mkdir -p "$media"
for name in one two three; do e2e_tone "$media/$name.wav" 300; done
echo "not audio" >"$media/notes.txt"

status_seconds() {   # the position part of the status bar, in seconds
    local s t
    s=$(e2e_status) || e2e_fail "the status bar is not on the accessibility bus"
    t=${s%% / *}
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$t"
}

expect_position() {   # SECONDS: the status bar shows this position (paused, so it stays)
    local want=$1 i got=""
    for ((i = 0; i < 30; i++)); do
        got=$(status_seconds)
        [[ $got == "$want" ]] && { e2e_log "position: $got s"; return 0; }
        sleep 0.1
    done
    e2e_fail "position: expected $want s, got '$got' s ($(e2e_status))"
}

expect_paused() {
    local i
    for ((i = 0; i < 30; i++)); do
        [[ $(e2e_status) == *", Paused"* ]] && return 0
        sleep 0.1
    done
    e2e_fail "not paused: $(e2e_status)"
}

# ---- a list of three files ------------------------------------------------------------------------
e2e_ini_set Movement Seek10s 1
e2e_ini_set Movement Seek1m 1
e2e_start_player "$media/one.wav" "$media/two.wav" "$media/three.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - one.wav")
sleep 0.5
e2e_speech_mark

# Next and Previous (each pressed well within the first 3 seconds of an entry).
e2e_key "$wid" b; e2e_wait_title "Tunelark - two.wav" >/dev/null
e2e_key "$wid" b; e2e_wait_title "Tunelark - three.wav" >/dev/null
e2e_key "$wid" z; e2e_wait_title "Tunelark - two.wav" >/dev/null
e2e_key "$wid" z; e2e_wait_title "Tunelark - one.wav" >/dev/null

# Shuffle: said, saved.
e2e_key_says "$wid" h "Shuffle on"
e2e_assert_eq "$(e2e_ini_get Playback Shuffle)" 1 "Shuffle saved on"
e2e_key_says "$wid" h "Shuffle off"
e2e_assert_eq "$(e2e_ini_get Playback Shuffle)" 0 "Shuffle saved off"

# Seek units switched on: 5 s (the default), 10 s and 1 minute.
e2e_key_says "$wid" period "10 seconds"
e2e_key_says "$wid" period "1 minute"
e2e_key_says "$wid" period "1 minute"      # no wrap at the end
e2e_key_says "$wid" comma "10 seconds"

# Left and Right by the unit, Home, on a paused file.
e2e_key "$wid" space
expect_paused
e2e_key "$wid" Home;  expect_position 0
e2e_key "$wid" Right; expect_position 10
e2e_key "$wid" Right; expect_position 20
e2e_key_says "$wid" period "1 minute"
e2e_key "$wid" Right; expect_position 80
e2e_key "$wid" Left;  expect_position 20
e2e_key "$wid" Left;  expect_position 0     # kept inside the file

# Jump to Time: the box holds the position, selected; typing replaces it.
e2e_key "$wid" Right; expect_position 60
e2e_key "$wid" j
dlg=$(e2e_wait_title "Jump to Time")
sleep 0.3
# Every control carries its name for the screen reader.
tree=$(e2e_atspi_tree)
for want in "text: Enter time (mm:ss or hh:mm:ss):" "push button: OK" "push button: Cancel"; do
    grep -qF "$want" <<<"$tree" || e2e_fail "Jump to Time has no '$want' (tree: $(grep -A8 'Jump to Time' <<<"$tree" | tr '\n' '|'))"
done
xdotool windowfocus --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
e2e_speech_mark
xdotool type --delay 30 "2:05"
xdotool key Return
expect_position 125
e2e_expect_speech "2:05"              # the new position, as Speak Elapsed says it
e2e_key "$wid" j
dlg=$(e2e_wait_title "Jump to Time")
sleep 0.3
xdotool windowfocus --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
xdotool type --delay 30 "abc"
xdotool key Return
sleep 0.5
expect_position 125                   # not a time: nothing
e2e_key "$wid" j
dlg=$(e2e_wait_title "Jump to Time")
sleep 0.3
xdotool windowfocus --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
e2e_speech_mark
xdotool type --delay 30 "0:10"
xdotool key Escape
sleep 0.5
expect_position 125                   # cancelled
[[ -z $(e2e_speech_since_mark) ]] || e2e_fail "cancelled Jump to Time said: $(e2e_speech_since_mark)"

# Open URL: a stream from a server on this machine becomes the only entry.
port=$((20000 + RANDOM % 20000))
(cd "$media" && exec python3 -m http.server "$port" --bind 127.0.0.1) >"$E2E_TMP/http.log" 2>&1 &
e2e_track $!
for ((i = 0; i < 50; i++)); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/notes.txt')" 2>/dev/null && break
    sleep 0.1
done
e2e_key "$wid" ctrl+u
dlg=$(e2e_wait_title "Open URL")
sleep 0.3
xdotool windowfocus --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
xdotool type --delay 20 "http://127.0.0.1:$port/three.wav"
xdotool key Return
e2e_wait_title "Tunelark - three.wav" >/dev/null
e2e_key "$wid" b                      # one entry, repeat off: Next stops, the title stays
sleep 0.5
e2e_find_title "Tunelark - three.wav" >/dev/null || e2e_fail "Next on a one-entry list changed the title"

# Open through the system's file dialog, with a typed location: the file replaces the list.
e2e_key "$wid" ctrl+o
dlg=$(e2e_wait_title "Select a file")
sleep 0.5
xdotool windowfocus --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
xdotool key ctrl+l
xdotool type --delay 20 "$media/two.wav"
sleep 0.3
xdotool key Return
e2e_wait_title "Tunelark - two.wav" >/dev/null
e2e_key "$wid" b                      # LoadFolder is off: a one-entry list
sleep 0.5
e2e_find_title "Tunelark - two.wav" >/dev/null || e2e_fail "Open with LoadFolder off brought more than the file"

# Add Folder: the folder browser has its title; Escape leaves everything as it was.
e2e_speech_mark
e2e_key "$wid" ctrl+shift+o
dlg=$(e2e_wait_title "Select folder to add to playlist")
sleep 0.5
e2e_key "$dlg" Escape
for ((i = 0; i < 30; i++)); do e2e_find_title "Select folder to add to playlist" >/dev/null || break; sleep 0.1; done
e2e_find_title "Select folder to add to playlist" >/dev/null && e2e_fail "Escape did not close the folder browser"
e2e_find_title "Tunelark - two.wav" >/dev/null || e2e_fail "cancelled Add Folder changed what plays"
[[ -z $(e2e_speech_since_mark) ]] || e2e_fail "cancelled Add Folder said: $(e2e_speech_since_mark)"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_assert_eq "$(e2e_ini_get Movement CurrentSeek)" 4 "current seek unit saved"

# ---- a single file with LoadFolder on: its folder is the list ---------------------------------
e2e_ini_set Playback LoadFolder 1
e2e_ini_set Playback RepeatMode 2
e2e_start_player "$media/two.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - two.wav")
sleep 0.5
# The folder's order is the file system's own; with repeat all, Next goes round the three audio
# files (notes.txt is not one of them) and comes back to two.wav at the third press.
seen=()
for ((i = 0; i < 3; i++)); do
    e2e_key "$wid" b
    sleep 0.7
    seen+=("$(e2e_titles | head -n 1)")
done
e2e_log "Next went through: ${seen[*]}"
[[ ${seen[0]} == "Tunelark - one.wav" || ${seen[0]} == "Tunelark - three.wav" ]] || e2e_fail "first Next: ${seen[0]}"
[[ ${seen[1]} == "Tunelark - one.wav" || ${seen[1]} == "Tunelark - three.wav" ]] || e2e_fail "second Next: ${seen[1]}"
[[ ${seen[0]} != "${seen[1]}" ]] || e2e_fail "Next did not move: ${seen[0]}"
e2e_assert_eq "${seen[2]}" "Tunelark - two.wav" "third Next, back at the start"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

e2e_log "navigation_test passed"
