#!/usr/bin/env bash
# Track information in the real player: a tagged MP3 with chapters is announced when it starts,
# names itself in the window title, speaks its fields on the digit keys and its length on
# Ctrl+Shift+T, moves between chapters with the chapter seek unit, and shows a field in the Tag
# dialog (text selected and focused, named for the screen reader, closed by Escape and Enter).
# Usage: info_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: info_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the Tag dialog is read through the accessibility bus
export SDL_AUDIODRIVER=none
e2e_need ffmpeg

media="$E2E_TMP/media"
mkdir -p "$media"
cat >"$media/meta.txt" <<'EOF'
;FFMETADATA1
title=Song Title
artist=The Artist
album=An Album

[CHAPTER]
TIMEBASE=1/1000
START=0
END=20000
title=Intro

[CHAPTER]
TIMEBASE=1/1000
START=20000
END=40000
title=Part two

[CHAPTER]
TIMEBASE=1/1000
START=40000
END=60000
title=Finale
EOF
ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=f=440:r=22050:d=60" -i "$media/meta.txt" -map 0 \
    -map_metadata 1 -map_chapters 1 -af volume=0.1 -c:a libmp3lame -b:a 32k -id3v2_version 3 "$media/book.mp3" ||
    e2e_fail "ffmpeg could not write the test file"

# The text box of the dialog with this caption as the accessibility bus shows it:
# "name|text|selected text|focused".
tag_box() {
    /usr/bin/python3 - "$1" <<'EOF'
import sys
import pyatspi

want = sys.argv[1]
for app in pyatspi.Registry.getDesktop(0):
    if not app or (app.name or "").lower() != "tunelark":
        continue
    stack = [app]
    while stack:
        obj = stack.pop()
        try:
            if obj.getRoleName() == "text" and obj.name == want:
                t = obj.queryText()
                whole = t.getText(0, -1)
                sel = t.getText(*t.getSelection(0)) if t.getNSelections() > 0 else ""
                focused = obj.getState().contains(pyatspi.STATE_FOCUSED)
                print("%s|%s|%s|%s" % (obj.name, whole, sel, "focused" if focused else "unfocused"))
                sys.exit(0)
            stack.extend(obj.getChildAtIndex(i) for i in range(obj.childCount))
        except Exception:
            pass
sys.exit(1)
EOF
}

expect_tag_box() {   # CAPTION EXPECTED
    local i got=""
    for ((i = 0; i < 30; i++)); do
        got=$(tag_box "$1") && [[ $got == "$2" ]] && { e2e_log "tag box: $got"; return 0; }
        sleep 0.2
    done
    e2e_fail "Tag dialog '$1': expected '$2', got '$got'"
}

wait_gone() {   # TITLE
    local i
    for ((i = 0; i < 50; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the window '$1' is still open"
}

e2e_ini_set Speech TrackChange 1
e2e_start_player "$media/book.mp3"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - The Artist - Song Title")
e2e_expect_speech "The Artist - Song Title"       # the track change announcement

e2e_key_says "$wid" 1 "The Artist - Song Title"
e2e_key_says "$wid" 2 "Artist: The Artist"
e2e_key_says "$wid" 3 "Album: An Album"
e2e_key_says "$wid" 0 "Filename: book.mp3"
e2e_key_says "$wid" ctrl+shift+t "1:00"

# Period steps through the seek units up to the last one, the chapter unit.
for ((n = 0; n < 13; n++)); do e2e_key "$wid" period; sleep 0.1; done
e2e_expect_speech "1 chapter"
e2e_key_says "$wid" Right "Chapter 2: Part two"
e2e_key_says "$wid" Right "Chapter 3: Finale"
e2e_key_says "$wid" Left "Chapter 2: Part two"   # within 3 s of a chapter start: the one before
e2e_key_says "$wid" ctrl+shift+e "0:2*"

# The Tag dialog: the whole text selected, in the focused and named box.
e2e_key "$wid" shift+1
dlg=$(e2e_wait_title "Title")
expect_tag_box "Title" "Title|The Artist - Song Title|The Artist - Song Title|focused"
e2e_key "$dlg" Escape
wait_gone "Title"

e2e_key "$wid" shift+3
dlg=$(e2e_wait_title "Album")
expect_tag_box "Album" "Album|An Album|An Album|focused"
e2e_key "$dlg" Return
wait_gone "Album"

# Keys still reach the player afterwards.
e2e_key_says "$wid" 1 "The Artist - Song Title"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "info_test passed"
