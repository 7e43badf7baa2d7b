#!/usr/bin/env bash
# Start-up, hand-over to the running player (relative paths too), batching, shutdown by Alt+F4,
# signals and the end of the session, and resume, with the real player in a virtual display.
# Usage: startup_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: startup_test.sh BUILD_DIR}
e2e_setup "$build"

media="$E2E_TMP/media"
mkdir -p "$media"
e2e_tone "$media/first.wav" 60
e2e_tone "$media/second take.wav" 60
for i in 0 1 2 3 4 5 6 7 8 9; do e2e_tone "$media/batch $i.wav" 60; done
e2e_ini_set Playback RememberState 1

# ---- without a display it says so and ends with 1 -----------------------------------------------
rc=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$E2E_APP/tunelark" "$media/first.wav" 2>&1 >/dev/null) || rc=$?
e2e_assert_eq "$rc" 1 "exit code without a display"
[[ $err == *"no graphical display (DISPLAY is not set)"* ]] || e2e_fail "message without a display: $err"

# ---- an audio output that cannot start refuses the window and ends with 1 --------------------------
cp "$(e2e_ini)" "$E2E_TMP/ini.saved"
e2e_ini_set Playback DeviceName ""
SDL_AUDIODRIVER=no-such-driver e2e_start_player "$media/first.wav"
broken=$E2E_PID
for box in 1 2; do   # the audio failure, then "Failed to create window."
    w=$(e2e_wait_title "Tunelark")
    e2e_key "$w" Return
    sleep 0.3
done
e2e_expect_exit "$broken" 1 "a start without audio output"
cp "$E2E_TMP/ini.saved" "$(e2e_ini)"

# ---- the first start plays its file ---------------------------------------------------------------
e2e_start_player "$media/first.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - first.wav")
e2e_log "player $player shows 'Tunelark - first.wav'"

# ---- Help > Loaded Plugins shows its box -------------------------------------------------------------
e2e_key "$wid" alt+h l Return   # two Help items share the L mnemonic: L selects, Return activates
box=$(e2e_wait_title "Loaded Plugins")
e2e_key "$box" Return
for ((i = 0; i < 50; i++)); do e2e_find_title "Loaded Plugins" >/dev/null || break; sleep 0.1; done
e2e_find_title "Loaded Plugins" >/dev/null && e2e_fail "the Loaded Plugins box did not close"

# ---- a second start with no file ends at once and changes nothing ----------------------------------
e2e_start_player
e2e_expect_exit "$E2E_PID" 0 "a second start without files"
sleep 0.5
e2e_find_title "Tunelark - first.wav" >/dev/null || e2e_fail "title changed after an empty second start"

# ---- a second start with a file hands it over --------------------------------------------------------
e2e_start_player "$media/missing.wav" "$media/second take.wav"
e2e_expect_exit "$E2E_PID" 0 "the handing-over process"
e2e_wait_title "Tunelark - second take.wav" >/dev/null
kill -0 "$player" 2>/dev/null || e2e_fail "the running player ended"
e2e_assert_eq "$(e2e_titles | wc -l)" 1 "number of player windows"
e2e_log "hand-over switched the player to 'second take.wav'"

# ---- a path relative to the starting process's folder is handed over as the file it names -----------
# (The running player works in another folder: it would look for "first.wav" there.)
pushd "$media" >/dev/null
e2e_start_player "first.wav"
popd >/dev/null
e2e_expect_exit "$E2E_PID" 0 "the process handing over a relative path"
e2e_wait_title "Tunelark - first.wav" >/dev/null
kill -0 "$player" 2>/dev/null || e2e_fail "the running player ended"
e2e_log "a relative path handed over plays"

# ---- ten files handed over together form one batch ---------------------------------------------
# What a file manager does with ten selected files: one process with all of them, each file a
# record of its own. (Ten processes started one by one can each take longer than the batch delay
# to start on a loaded machine, and the batch then rightly splits; the timing rule itself is
# covered by the unit tests with a clock of their own.)
batch=()
for i in 0 1 2 3 4 5 6 7 8 9; do batch+=("$media/batch $i.wav"); done
e2e_start_player "${batch[@]}"
e2e_expect_exit "$E2E_PID" 0 "the batch sender"
head_title="Tunelark - batch 0.wav"
head_file="$media/batch 0.wav"
wid=$(e2e_wait_title "$head_title")
# The batch opened once: the title stays on its first file.
sleep 1
e2e_find_title "$head_title" >/dev/null || e2e_fail "the batch was opened more than once ($(e2e_titles))"
e2e_log "ten hand-overs formed one batch"

# ---- Alt+F4 runs the shutdown -----------------------------------------------------------------------
sleep 2   # let it play a little, for the saved position
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "Alt+F4" 15
grep -q '\[EXIT\] Tunelark logger stopped' "$(e2e_log_file)" || e2e_fail "no stop line in the log"
[[ ! -e "$XDG_RUNTIME_DIR/tunelark/handover.sock" ]] || e2e_fail "the hand-over socket was left behind"

# The batch became the playlist, in arrival order, first file current.
e2e_assert_eq "$(e2e_ini_get State TrackCount)" 10 "saved TrackCount"
e2e_assert_eq "$(e2e_ini_get State CurrentTrack)" 0 "saved CurrentTrack"
e2e_assert_eq "$(e2e_ini_get Playlist Track0)" "$head_file" "saved Track0"
saved=$(for i in 0 1 2 3 4 5 6 7 8 9; do e2e_ini_get Playlist "Track$i"; done | sort)
expected=$(for i in 0 1 2 3 4 5 6 7 8 9; do echo "$media/batch $i.wav"; done | sort)
e2e_assert_eq "$saved" "$expected" "saved playlist"
position=$(e2e_ini_get State LastPosition)
awk -v p="$position" 'BEGIN { exit !(p >= 1.5) }' || e2e_fail "saved position $position is too small"
e2e_log "shutdown saved the list and position $position"

# ---- a start without files resumes the list and the position -----------------------------------------
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "$head_title")
sleep 1
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "the second Alt+F4" 15
resumed=$(e2e_ini_get State LastPosition)
awk -v a="$resumed" -v b="$position" 'BEGIN { exit !(a > b) }' ||
    e2e_fail "position after resuming ($resumed) is not past the saved one ($position)"
e2e_assert_eq "$(e2e_ini_get State TrackCount)" 10 "TrackCount after resuming"
e2e_assert_eq "$(grep -c '\[EXIT\] Tunelark logger stopped' "$(e2e_log_file)")" 2 "stop lines in the log"
e2e_log "resumed at $position, stopped at $resumed"

# ---- SIGTERM, SIGINT and the end of the desktop session close the player as Alt+F4 does -----------
# A changed volume reaches the INI, the log gets its stop line and the socket goes, also with a
# message box open. The players take part in a session of the test's own session manager, which
# ends the session in the last round. (A background job of a script starts with SIGINT ignored;
# env gives it the default action, as a terminal would.)
sm_log="$E2E_TMP/session-manager.log"
"$build/tl_session_manager" >"$sm_log" 2>&1 &
e2e_track "$!"
sm=$!
for ((i = 0; i < 100; i++)); do [[ -s "$sm_log" ]] && break; sleep 0.1; done
sm_address=$(sed -n '1s/^address //p' "$sm_log")
[[ -n "$sm_address" ]] || e2e_fail "the session manager did not start: $(cat "$sm_log")"

# sm_wait_count WORD N: waits until the session manager has logged WORD N times.
sm_wait_count() {
    local i
    for ((i = 0; i < 150; i++)); do
        (($(grep -cx "$1" "$sm_log") >= $2)) && return 0
        sleep 0.1
    done
    e2e_fail "session manager: expected $2 x '$1'; log: $(tr '\n' '|' <"$sm_log")"
}

stops=2
volume=100
round=0
for how in TERM INT session; do
    round=$((round + 1))
    E2E_STARTS=$((E2E_STARTS + 1))
    SESSION_MANAGER=$sm_address env --default-signal=INT "$E2E_APP/tunelark" "$media/first.wav" \
        >"$E2E_TMP/player-$E2E_STARTS.log" 2>&1 &
    player=$!
    e2e_track "$player"
    wid=$(e2e_wait_title "Tunelark - first.wav")
    sm_wait_count registered "$round"
    [[ -S "$XDG_RUNTIME_DIR/tunelark/handover.sock" ]] || e2e_fail "no hand-over socket while the player runs"
    volume=$((volume - 2))
    e2e_speech_mark
    e2e_key_says "$wid" ctrl+Down "Volume $volume%"
    if [[ $how == INT ]]; then
        # A message box open on top: it is cancelled, then the window closes all the same.
        e2e_key "$wid" alt+h l Return   # two Help items share the L mnemonic: L selects, Return activates
        e2e_wait_title "Loaded Plugins" >/dev/null
    fi
    if [[ $how == session ]]; then
        kill -USR1 "$sm"
        sm_wait_count die 1
    else
        kill "-$how" "$player"
    fi
    e2e_expect_exit "$player" 0 "the stop by $how" 15
    stops=$((stops + 1))
    e2e_assert_eq "$(e2e_ini_get Playback Volume)" "$volume" "volume saved after the stop by $how"
    e2e_assert_eq "$(grep -c '\[EXIT\] Tunelark logger stopped' "$(e2e_log_file)")" "$stops" "stop lines after the stop by $how"
    [[ ! -e "$XDG_RUNTIME_DIR/tunelark/handover.sock" ]] || e2e_fail "the hand-over socket was left behind after the stop by $how"
    sm_wait_count closed "$round"   # the player left the session
    e2e_log "the stop by $how saved volume $volume% and wrote the stop line"
done

echo "PASS: startup"
