#!/usr/bin/env bash
# A crafted file never takes the player down: a WAV whose header claims 20 channels (more than
# the tempo stretcher takes) is refused with the message box a screen reader reads out, and
# after it is closed the player answers keys and plays the next file.
# Usage: damaged_file_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: damaged_file_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the message box is read through the accessibility bus
export SDL_AUDIODRIVER=none

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 20 -b 16 "$media/twenty.wav" synth 1 sine 440 vol 0.1
sox -n -r 8000 -c 1 -b 16 "$media/tone.wav" synth 60 sine 440 vol 0.1

# The text of the player's message box, as the accessibility bus shows it; with "close", the
# box's button is pressed too. Fails while there is no box.
message_box() {
    /usr/bin/python3 - "${1:-}" <<'PY'
import sys
import pyatspi

def walk(obj):
    yield obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)

for app in pyatspi.Registry.getDesktop(0):
    if not app or (app.name or "").lower() != "tunelark":
        continue
    for top in (app.getChildAtIndex(i) for i in range(app.childCount)):
        try:
            if top is None or top.getRoleName() not in ("alert", "dialog"):
                continue
            labels = [o.name for o in walk(top) if o.getRoleName() == "label" and o.name]
            buttons = [o for o in walk(top) if o.getRoleName() == "push button"]
            if not labels:
                continue
            print(" | ".join(labels))
            if sys.argv[1] == "close" and buttons:
                buttons[0].queryAction().doAction(0)
            sys.exit(0)
        except Exception:
            pass
sys.exit(1)
PY
}

e2e_start_player "$media/twenty.wav"
player=$E2E_PID
text=""
for ((i = 0; i < 100; i++)); do
    text=$(message_box) && break
    kill -0 "$player" 2>/dev/null || e2e_fail "the player ended on a 20-channel file"
    sleep 0.1
done
[[ $text == *"Failed to create tempo stream."* ]] || e2e_fail "message box: expected the tempo stream error, got '$text'"
e2e_log "message box: $text"
kill -0 "$player" 2>/dev/null || e2e_fail "the player ended on a 20-channel file"
message_box close >/dev/null || e2e_fail "the message box could not be closed"
for ((i = 0; i < 50; i++)); do
    message_box >/dev/null || break
    sleep 0.1
done
message_box >/dev/null && e2e_fail "the message box is still open"

wid=$(e2e_wait_title "Tunelark")
e2e_speech_mark
e2e_key_says "$wid" e "Repeat track"
e2e_key_says "$wid" e "Repeat all"
e2e_key_says "$wid" e "Repeat off"

# A good file handed over to the running player plays.
"$E2E_APP/tunelark" "$media/tone.wav" >"$E2E_TMP/second.log" 2>&1 || true
e2e_wait_title "Tunelark - tone.wav" >/dev/null
kill -0 "$player" 2>/dev/null || e2e_fail "the player is gone"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "damaged_file_test passed"
