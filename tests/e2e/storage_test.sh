#!/usr/bin/env bash
# The library in the real player: a long file resumes where it was left after a restart,
# M stores a bookmark, Ctrl+M lists it and Enter goes back to it, and a station whose title
# changes twice leaves two rows in Song History (read as a screen reader reads the dialog).
# Usage: storage_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: storage_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the status bar and the dialogs are read through the accessibility bus
e2e_need ffmpeg

media="$E2E_TMP/media"
mkdir -p "$media"
e2e_tone "$media/talk.wav" 120

status_seconds() {   # the position part of the status bar, in seconds ("" when unreadable)
    local s t
    s=$(e2e_status 2>/dev/null) || return 0
    t=${s%% / *}
    [[ $t == *:* ]] || return 0
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$t"
}

# expect_position LOW HIGH WHAT: waits until the status bar shows a position in [LOW, HIGH].
expect_position() {
    local low=$1 high=$2 what=$3 i p=""
    for ((i = 0; i < 50; i++)); do
        p=$(status_seconds)
        if [[ -n $p ]] && ((p >= low && p <= high)); then
            e2e_log "$what: at $p s"
            return 0
        fi
        sleep 0.1
    done
    e2e_fail "$what: expected a position in $low..$high s, the status bar says '$(e2e_status 2>/dev/null)'"
}

# tree_lines PATTERN: the accessibility tree's lines that match (grep -E), without indentation.
tree_lines() { e2e_atspi_tree | sed 's/^ *//' | grep -E "$1" || true; }

wait_closed() {   # wait_closed TITLE
    local i
    for ((i = 0; i < 50; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the window '$1' did not close"
}

# ---- resume: leave a long file at about a minute, start again, and it goes on from there ----------------
e2e_ini_set Playback RememberPosMinutes 1
e2e_ini_set Movement Seek1m 1
e2e_ini_set Movement CurrentSeek 4      # Right moves by one minute
e2e_start_player "$media/talk.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - talk.wav")
expect_position 0 5 "first start"
e2e_key "$wid" Right
expect_position 59 66 "one minute on"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
[[ -s "$E2E_APP/Tunelark.db" ]] || e2e_fail "no Tunelark.db beside the portable player"

e2e_start_player "$media/talk.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - talk.wav")
expect_position 59 70 "second start resumes"

# ---- bookmarks: M stores one, Ctrl+M lists it, Enter goes back to it -------------------------------------
e2e_speech_mark
e2e_key_says "$wid" m "Bookmark added"
mark=$(status_seconds)
e2e_key "$wid" Home                      # back to the beginning
expect_position 0 5 "back at the start"
e2e_key "$wid" ctrl+m
dlg=$(e2e_wait_title "Bookmarks")
sleep 0.5
rows=$(tree_lines "talk\.wav @ 1:0[0-9]")
[[ -n $rows ]] || e2e_fail "the Bookmarks list shows no 'talk.wav @ 1:0x'; tree: $(e2e_atspi_tree | tr '\n' '|')"
e2e_log "Bookmarks lists: $(head -n1 <<<"$rows")"
tree_lines "combo box: Show:" | grep -q . || e2e_fail "the filter has no accessible name"
e2e_key "$dlg" Return                    # the list has the focus: Enter jumps
wait_closed "Bookmarks"
expect_position $((mark - 1)) $((mark + 6)) "jumped to the bookmark"

# The player's keys stay out of the dialog (M there adds nothing); Delete removes the selected
# bookmark; Escape closes.
e2e_key "$wid" ctrl+m
dlg=$(e2e_wait_title "Bookmarks")
sleep 0.3
e2e_speech_mark
e2e_key "$dlg" m
sleep 0.5
grep -q "Bookmark added" <(e2e_speech_since_mark) && e2e_fail "M in the Bookmarks dialog added a bookmark"
e2e_key_says "$dlg" Delete "Bookmark removed"
[[ -z $(tree_lines "^table cell: talk\.wav") ]] || e2e_fail "the removed bookmark is still listed"
e2e_key "$dlg" Escape
wait_closed "Bookmarks"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

# ---- song history: a station whose title changes twice ---------------------------------------------------
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=12" -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k \
    -write_xing 0 -id3v2_version 0 "$media/station.mp3" || e2e_fail "ffmpeg could not make the station's audio"
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/icy_server.py" "$media/station.mp3" "$E2E_TMP/port" \
    "1.5=E2E Band - First Song" "4=E2E Band - Second Song" >"$E2E_TMP/icy.log" 2>&1 &
e2e_track $!
for ((i = 0; i < 50; i++)); do [[ -s $E2E_TMP/port ]] && break; sleep 0.1; done
[[ -s $E2E_TMP/port ]] || e2e_fail "the station did not start: $(cat "$E2E_TMP/icy.log")"
printf 'http://127.0.0.1:%s/radio\n' "$(cat "$E2E_TMP/port")" >"$media/station.m3u"

e2e_ini_set Speech TrackChange 1        # each new title is spoken: the test knows when it came
e2e_speech_mark
e2e_start_player "$media/station.m3u"
player=$E2E_PID
wid=""
for ((i = 0; i < 100; i++)); do
    wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -n1) && [[ -n $wid ]] && break
    sleep 0.1
done
[[ -n $wid ]] || e2e_fail "no player window for the station"
e2e_expect_speech "E2E Band - Second Song" 20    # the titles are spoken as they come (TrackChange)
sleep 0.5
wid=$(xdotool search --onlyvisible --name '^Tunelark' 2>/dev/null | head -n1)
e2e_key "$wid" ctrl+shift+h
dlg=$(e2e_wait_title "Song History")
sleep 0.5
rows=$(tree_lines "^table cell: E2E Band - ")
e2e_log "Song History rows: $(tr '\n' '|' <<<"$rows")"
e2e_assert_eq "$(grep -c . <<<"$rows")" 2 "rows in Song History"
[[ $(sed -n 1p <<<"$rows") == *"E2E Band - Second Song"* ]] || e2e_fail "the newest row is not first: $rows"
[[ $(sed -n 2p <<<"$rows") == *"E2E Band - First Song"* ]] || e2e_fail "the older row is not second: $rows"
tree_lines "push button: Clear$" | grep -q . || e2e_fail "the Clear button has no accessible name"
e2e_speech_mark
e2e_key_says "$dlg" ctrl+c "Song copied"
e2e_key "$dlg" Escape
wait_closed "Song History"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

# ---- a player killed outright keeps what it stored; a broken file never stops the player ------------------
e2e_ini_set Speech TrackChange 0
e2e_start_player "$media/talk.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - talk.wav")
e2e_speech_mark
e2e_key_says "$wid" m "Bookmark added"
kill -KILL "$player"
e2e_wait_exit "$player"
e2e_start_player "$media/talk.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - talk.wav")
e2e_key "$wid" ctrl+m
dlg=$(e2e_wait_title "Bookmarks")
sleep 0.5
[[ -n $(tree_lines "^table cell: talk\.wav @ ") ]] || e2e_fail "the bookmark made before the kill is gone"
e2e_key "$dlg" Escape
wait_closed "Bookmarks"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
if command -v sqlite3 >/dev/null; then
    e2e_assert_eq "$(sqlite3 "$E2E_APP/Tunelark.db" 'PRAGMA integrity_check;')" ok "integrity of Tunelark.db"
fi

# A damaged database: kept aside as it was under a dated name, a fresh one started in its place,
# and the player says so once; bookmarks work again at once.
head -c 20000 /dev/urandom >"$E2E_APP/Tunelark.db"
rm -f "$E2E_APP/Tunelark.db-wal" "$E2E_APP/Tunelark.db-shm"
damaged_sum=$(md5sum <"$E2E_APP/Tunelark.db")
e2e_speech_mark
e2e_start_player "$media/talk.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - talk.wav")
e2e_expect_speech "The library database was damaged. It was kept as Tunelark.db.damaged-*" 10
kept=$(ls "$E2E_APP"/Tunelark.db.damaged-* 2>/dev/null | head -n 1)
[[ -n $kept ]] || e2e_fail "the damaged database was not kept aside"
e2e_assert_eq "$(md5sum <"$kept")" "$damaged_sum" "the damaged file kept as it was"
expect_position 0 5 "playing beside a fresh database"
e2e_speech_mark
e2e_key_says "$wid" m "Bookmark added"
e2e_key "$wid" ctrl+m
dlg=$(e2e_wait_title "Bookmarks")
sleep 0.3
[[ -n $(tree_lines "^table cell: talk\.wav @ ") ]] || e2e_fail "the new database does not list the bookmark"
e2e_key "$dlg" Escape
wait_closed "Bookmarks"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4 after a damaged database"
e2e_log "storage_test passed"
