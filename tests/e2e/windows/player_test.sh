#!/usr/bin/env bash
# The Windows player under wine: a portable copy starts with its file, answers keys by speech
# and in its status bar, takes a file handed over by a second start, and closes with Alt+F4 and
# at the end of the user's session, writing its settings and the log's stop line.
# Usage: player_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: player_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"

media="$E2E_TMP/media"
mkdir -p "$media"
for name in tone other; do
    ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 1 -ar 22050 -b:a 32k "$media/$name.mp3"
done

# ---- the first start plays its file ---------------------------------------------------------------
e2e_start_player "$(e2e_winpath "$media/tone.mp3")"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.mp3" 60)
e2e_log "the player shows 'Tunelark - tone.mp3'"

# ---- keys answer by speech and in the status bar ------------------------------------------------------
e2e_expect_status "Tunelark - tone.mp3" "Playing"
e2e_key "$wid" space
e2e_expect_status "Tunelark - tone.mp3" "Paused"
e2e_speech_mark
e2e_key_says "$wid" u "Muted"
e2e_key_says "$wid" u "Unmuted"
e2e_key_says "$wid" Up "Volume*"
e2e_key "$wid" space
e2e_expect_status "Tunelark - tone.mp3" "Playing"

# ---- a second start hands its file to the running player and ends -------------------------------------
e2e_start_player "$(e2e_winpath "$media/other.mp3")"
e2e_expect_exit "$E2E_PID" 0 "the handing-over process" 60
wid=$(e2e_wait_title "Tunelark - other.mp3" 30)
kill -0 "$player" 2>/dev/null || e2e_fail "the running player ended"
e2e_log "the hand-over switched the player to 'other.mp3'"

# ---- Alt+F4 writes the settings and the log's stop line ------------------------------------------------
rm -f "$(e2e_ini)"
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4" 60
[[ -s "$(e2e_ini)" ]] || e2e_fail "no Tunelark.ini beside the portable player after Alt+F4"
grep -q '^\[Playback\]' "$(e2e_ini)" || e2e_fail "Tunelark.ini has no [Playback] section: $(cat "$(e2e_ini)")"
log=$(e2e_log_file)
[[ -n "$log" ]] || e2e_fail "no tunelark.log in the prefix's local application data"
grep -q '\[EXIT\] Tunelark logger stopped' "$log" || e2e_fail "no stop line in $log"

# ---- the end of the session closes the player as Alt+F4 does -------------------------------------------
e2e_start_player "$(e2e_winpath "$media/tone.mp3")"
player=$E2E_PID
e2e_wait_title "Tunelark - tone.mp3" 60 >/dev/null
rm -f "$(e2e_ini)"
answer=$(wine "$E2E_BUILD/win-probe.exe" end-session "Tunelark - tone.mp3" 2>/dev/null | tr -d '\r')
e2e_assert_eq "$answer" agreed "the player's answer to the end of the session"
e2e_expect_exit "$player" 0 "the end of the session" 60
[[ -s "$(e2e_ini)" ]] || e2e_fail "no Tunelark.ini after the end of the session"
e2e_assert_eq "$(grep -c '\[EXIT\] Tunelark logger stopped' "$log")" 2 "stop lines after the end of the session"

e2e_log "player_test passed"
