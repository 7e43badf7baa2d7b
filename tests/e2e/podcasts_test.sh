#!/usr/bin/env bash
# Podcasts in the real player, against a feed, its episodes, their chapter file and a search
# answer served on 127.0.0.1 (tests/support/web_server.py): Ctrl+Shift+P opens "Podcasts" with
# every control named; a feed is added by URL, its episodes listed with their descriptions,
# one played with its chapters and one downloaded while the progress is spoken; the search
# previews and subscribes; the subscriptions go out as OPML and come back into a fresh player;
# with the server gone a refresh fails and says why.
# Usage: podcasts_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: podcasts_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the dialog is read through the accessibility bus
e2e_need ffmpeg cmp
export no_proxy=127.0.0.1,localhost
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fixtures="$here/../podcasts/fixtures"

# ---- the site: a feed, three episodes, a chapter file, a search answer ---------------------------------
site="$E2E_TMP/site"
mkdir -p "$site" "$E2E_TMP/downloads"
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=20" -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k \
    -id3v2_version 0 "$site/episode.mp3" || e2e_fail "ffmpeg could not make the episode"
cp "$fixtures/history_feed.xml" "$site/feed.xml"
cp "$fixtures/chapters.json" "$site/chapters.json"
cat >"$site/search.json" <<'EOF'
{"resultCount":2,"results":[
{"wrapperType":"track","kind":"podcast","artistName":"Echo Media","collectionName":"Echoes Again","feedUrl":"{BASE}/again.xml"},
{"wrapperType":"track","kind":"podcast","artistName":"Other","collectionName":"Other History","feedUrl":"{BASE}/other.xml"}]}
EOF
cat >"$site/routes.json" <<'EOF'
[
  {"path": "/feed.xml", "file": "feed.xml", "type": "application/rss+xml; charset=utf-8"},
  {"path": "/again.xml", "file": "feed.xml", "type": "application/rss+xml"},
  {"path": "/chapters.json", "file": "chapters.json", "type": "application/json+chapters"},
  {"path": "/search", "query": {"term": "history", "media": "podcast", "limit": "25"}, "file": "search.json",
   "type": "text/javascript; charset=utf-8"},
  {"path": "/audio/ep3.mp3", "file": "episode.mp3", "type": "audio/mpeg"},
  {"path": "/audio/ep2.mp3", "file": "episode.mp3", "type": "audio/mpeg", "pace": 5},
  {"path": "/audio/ep1.m4a", "file": "episode.mp3", "type": "audio/mpeg"}
]
EOF
start_site() {
    rm -f "$E2E_TMP/web.port"
    /usr/bin/python3 "$here/../support/web_server.py" "$site" "$E2E_TMP/web.port" >>"$E2E_TMP/web.log" 2>&1 &
    web=$!
    e2e_track "$web"
    for ((i = 0; i < 50; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
    [[ -s $E2E_TMP/web.port ]] || e2e_fail "the web server did not start: $(cat "$E2E_TMP/web.log")"
}
start_site
BASE="http://127.0.0.1:$(cat "$E2E_TMP/web.port")"
export TUNELARK_ITUNES_URL=$BASE
e2e_ini_set Downloads Path "$E2E_TMP/downloads"

# ---- helpers -------------------------------------------------------------------------------------------
tree_lines() { e2e_atspi_tree | sed 's/^ *//' | grep -E "$1" || true; }
text_of() { /usr/bin/python3 "$here/atspi.py" text "$1" || true; }

wait_closed() {   # wait_closed TITLE
    local i
    for ((i = 0; i < 50; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the window '$1' did not close"
}

# focus_to WINDOW WANT KEY: presses KEY until the focus is on WANT ("role: name").
focus_to() {
    local win=$1 want=$2 key=$3 i
    for ((i = 0; i < 16; i++)); do
        [[ $(e2e_focus) == "$want" ]] && return 0
        e2e_key "$win" "$key"
        sleep 0.25
    done
    e2e_fail "'$key' never brought the focus to '$want' (it is on '$(e2e_focus)')"
}

# choose_file TITLE PATH: types a path into the open file chooser and confirms it.
choose_file() {
    local chooser
    chooser=$(e2e_wait_title "$1")
    sleep 1
    e2e_key "$chooser" ctrl+l
    sleep 0.3
    e2e_key "$chooser" ctrl+a
    xdotool type --delay 10 "$2"
    sleep 0.3
    e2e_key "$chooser" Return
}

open_podcasts() {
    e2e_key "$wid" ctrl+shift+p
    dlg=$(e2e_wait_title "Podcasts")
    sleep 1
}

# ---- the dialog as a screen reader finds it -----------------------------------------------------------
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
open_podcasts
for want in "page tab list: Podcasts" "page tab: Subscriptions" "page tab: Search" "label: Subscriptions:" \
    "table: Subscriptions:" "label: Episodes:" "table: Episodes:" "text: Episode description" \
    "label: Enter = load/play, Delete = unsubscribe, Shift+Delete = cancel download, F5 = refresh, Escape = stop/close" "push button: Download" \
    "push button: Download All" "push button: Export OPML…" "push button: Refresh" "label: Search iTunes:" \
    "text: Search iTunes:" "push button: Search" "table: Search" "label: Enter = preview, Escape = close" \
    "push button: Subscribe" "push button: Import OPML…" "push button: Add URL…" "push button: Close"; do
    pattern=${want//./\\.}
    pattern=${pattern//+/\\+}
    [[ -n $(tree_lines "^$pattern\$") ]] || e2e_fail "no '$want' in the accessibility tree: $(e2e_atspi_tree | tr '\n' '|')"
done
unnamed=$(e2e_atspi_tree | sed -n '/Podcasts/,$p' | sed 's/^ *//' |
    grep -E '^(push button|table|text|label|page tab|page tab list|progress bar): *$' || true)
[[ -z $unnamed ]] || e2e_fail "controls without a name: $unnamed"

# ---- Add URL on the Search tab ---------------------------------------------------------------------------
e2e_key "$dlg" ctrl+Tab
sleep 0.5
e2e_assert_eq "$(e2e_focus)" "text: Search iTunes:" "focus on the Search tab"
focus_to "$dlg" "push button: Add URL…" Tab
e2e_key "$dlg" Return
adder=$(e2e_wait_title "Add Podcast")
sleep 0.5
xdotool type --delay 10 "  $BASE/feed.xml  "
e2e_speech_mark
e2e_key "$adder" Return
e2e_expect_speech "Fetching feed"
e2e_expect_speech "Podcast added"
wait_closed "Add Podcast"

# ---- the Subscriptions tab: episodes, descriptions, playing with chapters --------------------------------
e2e_key "$dlg" ctrl+Tab
sleep 0.5
e2e_assert_eq "$(e2e_focus)" "table: Subscriptions:" "focus on the Subscriptions tab"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Loading episodes"
e2e_expect_speech "3 episodes"
sleep 0.5
first=$(text_of "Episode description")
e2e_log "description: $(tr '\r\n' '||' <<<"$first")"
[[ $first == "Snow & ice closed the passes."* ]] || e2e_fail "the first episode's description is not shown: '$first'"
e2e_key "$dlg" ctrl+Down
sleep 0.5
second=$(text_of "Episode description")
[[ $second == "Second episode: salons & letters." ]] || e2e_fail "Ctrl+Down did not show the second description: '$second'"
e2e_key "$dlg" ctrl+Up
sleep 0.3
e2e_speech_mark
e2e_key "$dlg" Return                  # the first episode stays the only one selected
e2e_expect_speech "Playing"
e2e_key "$dlg" Escape
wait_closed "Podcasts"
# The chapter file's chapters: the seek units now end with the chapter unit.
for ((n = 0; n < 13; n++)); do e2e_key "$wid" period; sleep 0.1; done
e2e_expect_speech "1 chapter"
e2e_key_says "$wid" Right "Chapter 2: Into the snow — part two"
e2e_key "$wid" v                       # stop

# ---- downloading one episode from a slow server ----------------------------------------------------------
open_podcasts
e2e_key "$dlg" Return                  # the subscription's episodes again
e2e_expect_speech "3 episodes"
sleep 0.3
e2e_key "$dlg" Down                    # the second episode, served over about 5 s
sleep 0.3
focus_to "$dlg" "push button: Download" Tab
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Downloading"
e2e_expect_speech "25 % downloaded" 15
e2e_expect_speech "50 % downloaded" 15
e2e_expect_speech "75 % downloaded" 15
e2e_expect_speech "Download complete" 20
saved=$(ls -A "$E2E_TMP/downloads")
e2e_assert_eq "$saved" "Episode 2_ Café Society — Paris.mp3" "the downloads folder"
cmp -s "$E2E_TMP/downloads/$saved" "$site/episode.mp3" || e2e_fail "the saved episode differs from the served one"

# ---- search, preview, subscribe ------------------------------------------------------------------------
e2e_key "$dlg" ctrl+Tab
sleep 0.5
xdotool type --delay 20 "history"
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Searching"
e2e_expect_speech "2 results"
sleep 0.3
e2e_key "$dlg" Return
e2e_expect_speech "Loading preview"
e2e_expect_speech "Playing"
focus_to "$dlg" "push button: Subscribe" Tab
e2e_key_says "$dlg" Return "Subscribed"

# ---- export, unsubscribe --------------------------------------------------------------------------------
e2e_key "$dlg" ctrl+Tab
sleep 0.5
focus_to "$dlg" "push button: Export OPML…" Tab
e2e_key "$dlg" Return
e2e_speech_mark
choose_file "Export OPML" "$E2E_TMP/subscriptions.opml"
e2e_expect_speech "Exported 2 subscriptions"
wait_closed "Export OPML"
[[ -s $E2E_TMP/subscriptions.opml ]] || e2e_fail "no OPML file was written"
focus_to "$dlg" "table: Subscriptions:" Tab
e2e_key "$dlg" End
sleep 0.3
e2e_key "$dlg" Delete
question=$(e2e_wait_title "Unsubscribe")
sleep 0.5
e2e_speech_mark
e2e_key "$question" Return            # Yes
e2e_expect_speech "Unsubscribed"
e2e_key "$dlg" Escape
wait_closed "Podcasts"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"

# ---- a fresh player imports the list; with the server gone a refresh fails -----------------------------
find "$E2E_TMP/xdg/data" "$E2E_APP" -name '*.db*' -delete
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
open_podcasts
e2e_key "$dlg" ctrl+Tab
sleep 0.5
focus_to "$dlg" "push button: Import OPML…" Tab
e2e_key "$dlg" Return
e2e_speech_mark
choose_file "Import OPML" "$E2E_TMP/subscriptions.opml"
e2e_expect_speech "Importing feeds"
e2e_expect_speech "Imported 2 feeds"
wait_closed "Import OPML"
rows=$(tree_lines '^table cell: ' | tr '\n' '|')
e2e_log "rows after the import: $rows"
[[ $rows == *"table cell: Echoes Again|table cell: History & Echoes|"* ]] ||
    e2e_fail "the imported list differs: $rows"
kill "$web"
wait "$web" 2>/dev/null || true
e2e_key "$dlg" ctrl+Tab
sleep 0.5
focus_to "$dlg" "push button: Refresh" Tab
e2e_speech_mark
e2e_key "$dlg" Return
e2e_expect_speech "Loading episodes"
e2e_expect_speech "Failed to load episodes" 20
report=$(e2e_wait_title "Podcast Load Failed")
sleep 0.5
text=$(text_of "Podcast Load Failed")
[[ $text == *"HTTP status: (not reached)"* ]] || e2e_fail "the report does not say the server was not reached: '$text'"
e2e_key "$report" Return
wait_closed "Podcast Load Failed"
e2e_key "$dlg" Escape
wait_closed "Podcasts"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "podcasts_test passed"
