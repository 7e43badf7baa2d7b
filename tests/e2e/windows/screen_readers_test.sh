#!/usr/bin/env bash
# The player's speech reaching a screen reader under wine, through the stand-in libraries the
# tests build with the readers' exports (NVDA's controller client, System Access) placed in
# the portable copy's lib folder: a key's text reaches NVDA; nothing reaches it while it does
# not run; a reader that stops running in the middle hands the same text to the next one.
# Usage: screen_readers_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: screen_readers_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"
standins="$build/screen-readers/complete"
[[ -f "$standins/nvdaControllerClient64.dll" && -f "$standins/SAAPI32.DLL" ]] || e2e_fail "no stand-in readers in $standins"
cp "$standins/nvdaControllerClient64.dll" "$standins/SAAPI32.DLL" "$E2E_APP/lib/"

# Only the readers speak here: the log engine would come first.
unset TUNELARK_SPEECH_LOG
readers="$E2E_TMP/readers.log"
export TL_STANDIN_LOG=$(e2e_winpath "$readers")

media="$E2E_TMP/media"
mkdir -p "$media"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 1 -ar 22050 -b:a 32k "$media/tone.mp3"

# run_player RUNNING QUIT: starts the player with these readers running (and QUIT failing its
# first speech and stopping), presses U and closes it; the readers' log is left in $readers.
run_player() {
    : >"$readers"
    TL_STANDIN_RUNNING=$1 TL_STANDIN_QUIT_ON_SPEAK=$2 e2e_start_player "$(e2e_winpath "$media/tone.mp3")"
    local player=$E2E_PID wid i
    wid=$(e2e_wait_title "Tunelark - tone.mp3" 60)
    e2e_key "$wid" u
    for ((i = 0; i < 100; i++)); do grep -q 'Muted' "$readers" && break; sleep 0.1; done
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing the player" 60
    tr -d '\r' <"$readers" >"$readers.seen"
}

# ---- NVDA runs: the key's text reaches it ------------------------------------------------------------
run_player nvda,sa ""
grep -qx 'nvda speakText Muted' "$readers.seen" || e2e_fail "NVDA did not get 'Muted': $(tr '\n' '|' <"$readers.seen")"
grep -q '^sa SayW' "$readers.seen" && e2e_fail "System Access spoke while NVDA ran: $(tr '\n' '|' <"$readers.seen")"
e2e_log "NVDA said: Muted"

# ---- NVDA does not run: nothing reaches it, System Access speaks ------------------------------------------
run_player sa ""
grep -q '^nvda speakText' "$readers.seen" && e2e_fail "NVDA got speech while not running: $(tr '\n' '|' <"$readers.seen")"
grep -qx 'sa SayW Muted' "$readers.seen" || e2e_fail "System Access did not get 'Muted': $(tr '\n' '|' <"$readers.seen")"
e2e_log "with NVDA not running, System Access said: Muted"

# ---- NVDA stops running as it is asked to speak: the next reader says the same text -----------------------
run_player nvda,sa nvda
grep -qx 'nvda speakText Muted' "$readers.seen" || e2e_fail "NVDA was not asked first: $(tr '\n' '|' <"$readers.seen")"
grep -qx 'sa SayW Muted' "$readers.seen" || e2e_fail "System Access did not take over: $(tr '\n' '|' <"$readers.seen")"
grep -qx 'unload nvda' "$readers.seen" || e2e_fail "NVDA's library was not let go: $(tr '\n' '|' <"$readers.seen")"
e2e_log "NVDA stopped mid-request; System Access said the same text"

e2e_log "screen_readers_test passed"
