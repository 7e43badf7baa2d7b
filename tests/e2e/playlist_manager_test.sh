#!/usr/bin/env bash
# The playlist manager in the real player: Ctrl+P opens it on the playing entry, Alt+Down moves
# that entry, Delete removes it ("1 removed") while playback goes on, and files put on the
# clipboard are pasted with Ctrl+V ("N files pasted"), as a file list (text/uri-list, when xclip
# is there) and as text lines. Escape closes it and the main window answers keys again.
# Usage: playlist_manager_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: playlist_manager_test.sh BUILD_DIR}"

media="$E2E_TMP/media"
mkdir -p "$media/more dir"
for name in one two three; do e2e_tone "$media/$name.wav" 300; done
e2e_tone "$media/more dir/four é.wav" 5
e2e_tone "$media/more dir/five.wav" 5

# clip_files TYPE FILES...: owns the clipboard with the files, as a uri-list or as text lines.
clip_files() {
    local type=$1
    shift
    if [[ $type == uri ]]; then
        /usr/bin/python3 - "$@" <<'PY' | xclip -selection clipboard -t text/uri-list -i &
import sys, urllib.parse
print("\r\n".join("file://" + urllib.parse.quote(p) for p in sys.argv[1:]), end="\r\n")
PY
    else
        /usr/bin/python3 - "$@" <<'PY' &
import sys, gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
clip = Gtk.Clipboard.get_default(Gdk.Display.get_default())
clip.set_text("\n".join(sys.argv[1:]) + "\nnot a file\n", -1)
clip.store()
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
PY
    fi
    e2e_track $!
    sleep 1
}

e2e_start_player "$media/one.wav" "$media/two.wav" "$media/three.wav"
wid=$(e2e_wait_title "Tunelark - one.wav")
sleep 0.5

e2e_key "$wid" ctrl+p
dlg=$(e2e_wait_title "Playlist Manager")
e2e_speech_mark
e2e_key "$dlg" alt+Down
sleep 0.3
e2e_key_says "$dlg" Delete "1 removed"

if command -v xclip >/dev/null 2>&1; then
    clip_files uri "$media/more dir"
    e2e_key_says "$dlg" ctrl+v "2 files pasted"
else
    e2e_log "no xclip: the file-list paste is left to the unit tests"
fi
clip_files text "$media/more dir/five.wav" "$media/two.wav"
e2e_key_says "$dlg" ctrl+v "2 files pasted"

e2e_key "$dlg" Escape
for ((i = 0; i < 50; i++)); do e2e_find_title "Playlist Manager" >/dev/null || break; sleep 0.1; done
e2e_find_title "Playlist Manager" >/dev/null && e2e_fail "the playlist manager did not close"
# What played goes on playing after its entry was removed.
e2e_find_title "Tunelark - one.wav" >/dev/null || e2e_fail "the window title changed: $(e2e_titles | tr '\n' '|')"
e2e_key "$wid" ctrl+p   # opens again on the edited list
dlg=$(e2e_wait_title "Playlist Manager")
e2e_key "$dlg" Escape
echo "PASS"
