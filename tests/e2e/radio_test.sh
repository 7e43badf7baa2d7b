#!/usr/bin/env bash
# Internet radio in the real player, against the directories' answers and stations served on
# 127.0.0.1 (tests/support/web_server.py): Ctrl+R opens "Internet Radio", every control is named
# for the screen reader and reached with Tab; a radio-browser search plays a station resolved
# from a PLS and copies its URL; a TuneIn station with two streams asks which; favourites are
# added, imported, moved, renamed and removed, and come back in the same order after a
# restart; with the directories gone a search says so and the dialog still answers.
# Usage: radio_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: radio_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the dialog is read through the accessibility bus
e2e_need ffmpeg
export no_proxy=127.0.0.1,localhost
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fixtures="$here/../radio/fixtures"

# ---- the directories and their stations ---------------------------------------------------------------
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=12" -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k \
    -write_xing 0 -id3v2_version 0 "$E2E_TMP/station.mp3" || e2e_fail "ffmpeg could not make the station's audio"
/usr/bin/python3 "$here/../support/web_server.py" "$fixtures" "$E2E_TMP/web.port" --station "$E2E_TMP/station.mp3" \
    >"$E2E_TMP/web.log" 2>&1 &
web=$!
e2e_track "$web"
for ((i = 0; i < 50; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
[[ -s $E2E_TMP/web.port ]] || e2e_fail "the web server did not start: $(cat "$E2E_TMP/web.log")"
BASE="http://127.0.0.1:$(cat "$E2E_TMP/web.port")"
export TUNELARK_RADIOBROWSER_URL=$BASE TUNELARK_TUNEIN_URL=$BASE TUNELARK_IHEART_URL=$BASE
e2e_ini_set Speech TrackChange 1        # a station's title is spoken: the test hears what plays

# ---- helpers -------------------------------------------------------------------------------------------
tree_lines() { e2e_atspi_tree | sed 's/^ *//' | grep -E "$1" || true; }

wait_closed() {   # wait_closed TITLE
    local i
    for ((i = 0; i < 50; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the window '$1' did not close"
}

# focus_walk WINDOW KEYS...: presses the keys one by one and prints, one per line, each object
# that took the focus, as a screen reader hears it ("role: name").
focus_walk() {
    local win=$1 out="$E2E_TMP/focus.txt" i
    shift
    : >"$out"
    /usr/bin/python3 "$here/atspi.py" focus-events $(($# / 2 + 4)) >"$out" 2>&1 &
    local listener=$!
    e2e_track "$listener"
    for ((i = 0; i < 50; i++)); do grep -q '^listening' "$out" && break; sleep 0.1; done
    for key in "$@"; do
        e2e_key "$win" "$key"
        sleep 0.4
    done
    wait "$listener" 2>/dev/null || true
    grep -v '^listening' "$out" | uniq
}

# Rows of the list named NAME as the accessibility tree shows them, in order.
list_rows() { e2e_atspi_tree | awk -v want="table: $1" '
    { line = $0; sub(/^ */, "", line) }
    line == want { inside = 1; depth = index($0, "t") ; next }
    inside && index($0, substr(line, 1, 1)) <= depth { inside = 0 }
    inside && line ~ /^table cell: / { sub(/^table cell: /, "", line); print line }'; }

# focus_to WINDOW WANT KEY: presses KEY until the focus is on WANT ("role: name").
focus_to() {
    local win=$1 want=$2 key=$3 i
    for ((i = 0; i < 14; i++)); do
        [[ $(e2e_focus) == "$want" ]] && return 0
        e2e_key "$win" "$key"
        sleep 0.25
    done
    e2e_fail "'$key' never brought the focus to '$want' (it is on '$(e2e_focus)')"
}

clipboard() {
    /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk, Gdk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "")'
}

# ---- the dialog as a screen reader finds it -----------------------------------------------------------
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_key "$wid" ctrl+r
dlg=$(e2e_wait_title "Internet Radio")
sleep 1
for want in "page tab list: Internet Radio" "page tab: Favorites" "page tab: Search" "table: Favorites" \
    "label: Enter = play, Delete = remove, Escape = close" "push button: Add…" "push button: Import…" \
    "push button: Export…" "push button: Close" "label: Source:" "combo box: Source:" "label: Country:" \
    "combo box: Country:" "text: Country:" "label: Query:" "text: Query:" "push button: Search" \
    "label: Stations:" "table: Stations:" "label: Enter = play, Escape = close" "push button: Add to Favorites"; do
    [[ -n $(tree_lines "^${want//./\\.}\$") ]] || e2e_fail "no '$want' in the accessibility tree: $(e2e_atspi_tree | tr '\n' '|')"
done
unnamed=$(e2e_atspi_tree | sed -n '/Internet Radio/,$p' | sed 's/^ *//' |
    grep -E '^(push button|table|text|combo box|label|page tab|page tab list|toggle button): *$' || true)
[[ -z $unnamed ]] || e2e_fail "controls without a name: $unnamed"
# The country list came from the worker.
[[ -n $(tree_lines '^menu item: Germany$') ]] || e2e_fail "the country box has no countries"

walk=$(focus_walk "$dlg" Tab Tab Tab Tab)
e2e_log "Favorites tab, Tab: $(tr '\n' '|' <<<"$walk")"
for want in "push button: Add…" "push button: Import…" "push button: Export…" "push button: Close"; do
    grep -qxF "$want" <<<"$walk" || e2e_fail "Tab never reached '$want' on the Favorites tab"
done
walk=$(focus_walk "$dlg" Tab Tab ctrl+Tab Tab Tab Tab Tab Tab Tab Tab Tab)
e2e_log "Search tab, Tab: $(tr '\n' '|' <<<"$walk")"
for want in "text: Query:" "push button: Search" "table: Stations:" "push button: Add to Favorites" \
    "push button: Close" "toggle button: Source:" "text: Country:"; do
    grep -qxF "$want" <<<"$walk" || e2e_fail "Tab never reached '$want' on the Search tab"
done

# ---- radio-browser: search with a country, play, copy --------------------------------------------------
# The country box takes a typed country; then the query.
focus_to "$dlg" "text: Country:" Tab
e2e_key "$dlg" ctrl+a
xdotool type --delay 20 "Germany"
focus_to "$dlg" "text: Query:" Tab
xdotool type --delay 20 "jazz"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Searching"
e2e_expect_speech "Found 3 stations"
sleep 0.5
[[ $(e2e_focus) == "table: Stations:" || $(e2e_focus) == "table cell: Caf"* ]] || e2e_fail "the focus is not in the results: $(e2e_focus)"
grep -q "name=jazz&country=Germany" "$E2E_TMP/web.log" || e2e_fail "the search did not ask for jazz in Germany: $(cat "$E2E_TMP/web.log")"
e2e_key "$dlg" Return                  # plays the first result, resolved from its PLS
e2e_expect_speech "E2E jazz - On Air" 20
e2e_key_says "$dlg" ctrl+c "URL copied"
e2e_assert_eq "$(clipboard)" "$BASE/station/jazz" "the URL on the clipboard"

# ---- TuneIn: two streams, the second chosen; stored as a favourite ---------------------------------------
focus_to "$dlg" "text: Country:" shift+Tab
e2e_key "$dlg" shift+Tab               # the source (its button is not in the tree, so not asked for)
sleep 0.3
e2e_key "$dlg" Down                    # TuneIn
sleep 0.5
e2e_key "$dlg" Tab                     # the query: the country box is hidden for TuneIn
sleep 0.3
e2e_assert_eq "$(e2e_focus)" "text: Query:" "focus after the source with TuneIn chosen"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Found 2 stations"
e2e_key "$dlg" Return                  # two streams: the menu opens at the row
sleep 1
e2e_key "$dlg" Down Return
e2e_expect_speech "E2E two - On Air" 20
e2e_key "$dlg" Tab                     # Add to Favorites
sleep 0.3
e2e_assert_eq "$(e2e_focus)" "push button: Add to Favorites" "focus after the results"
e2e_key "$dlg" Return
sleep 1
e2e_key "$dlg" Down Return
e2e_expect_speech "Added to favorites"

# ---- the Favorites tab ---------------------------------------------------------------------------------
e2e_key "$dlg" ctrl+Tab
sleep 0.5
e2e_key_says "$dlg" ctrl+d "Stream already in favorites"
sed "s#{BASE}#$BASE#g" "$fixtures/import_two.pls" >"$E2E_TMP/two stations.pls"
e2e_key "$dlg" Tab                     # Add...
e2e_key "$dlg" Tab                     # Import...
sleep 0.3
e2e_assert_eq "$(e2e_focus)" "push button: Import…" "focus on the Import button"
e2e_key "$dlg" Return
chooser=$(e2e_wait_title "Import Stations")
sleep 1
e2e_key "$chooser" ctrl+l
sleep 0.3
xdotool type --delay 10 "$E2E_TMP/two stations.pls"
sleep 0.3
e2e_speech_mark
e2e_key "$chooser" Return
e2e_expect_speech "Imported 2 stations"
wait_closed "Import Stations"
sleep 0.5
rows=$(list_rows Favorites)
e2e_log "favourites: $(tr '\n' '|' <<<"$rows")"
e2e_assert_eq "$(tr '\n' '|' <<<"$rows")" "Imported One|Imported Two|Jazz Two Streams (Test)|" "the favourites after the import"
focus_to "$dlg" "table: Favorites" shift+Tab
e2e_key "$dlg" Home
e2e_key_says "$dlg" ctrl+Down "Imported One moved below Imported Two"
e2e_key "$dlg" F2
editor=$(e2e_wait_title "Edit Station")
sleep 0.5
xdotool type --delay 20 "Renamed Station"
e2e_speech_mark
e2e_key "$editor" Return
e2e_expect_speech "Station updated"
wait_closed "Edit Station"
e2e_key "$dlg" End
e2e_key_says "$dlg" Delete "Station removed"
sleep 0.3
before=$(list_rows Favorites | tr '\n' '|')
e2e_log "favourites kept: $before"
e2e_assert_eq "$before" "Imported Two|Renamed Station|" "the favourites after moving, renaming and removing"
e2e_key "$dlg" Escape
wait_closed "Internet Radio"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

# ---- after a restart: the same favourites in the same order; the directories gone ----------------------
kill "$web"
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
e2e_key "$wid" ctrl+r
dlg=$(e2e_wait_title "Internet Radio")
sleep 1
e2e_assert_eq "$(list_rows Favorites | tr '\n' '|')" "$before" "the favourites after a restart"
e2e_key "$dlg" ctrl+Tab
sleep 0.5
xdotool type --delay 20 "jazz"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Searching"
e2e_expect_speech "No stations found" 20
e2e_key "$dlg" ctrl+Tab                # the dialog still answers
sleep 0.5
e2e_assert_eq "$(e2e_focus)" "table: Favorites" "focus after switching back to the Favorites tab"
e2e_key "$dlg" Escape
wait_closed "Internet Radio"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "radio_test passed"
