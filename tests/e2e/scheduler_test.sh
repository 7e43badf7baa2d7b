#!/usr/bin/env bash
# The Add Scheduled Event dialog in the real player: OK is its default button, so Enter in the
# Name field checks the event (here: no file yet, which the warning says, and the dialog stays).
# Usage: scheduler_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: scheduler_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the warning is read through the accessibility bus
e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
sleep 0.5
e2e_key "$wid" ctrl+s
sched=$(e2e_wait_title "Scheduler")
e2e_key "$sched" Tab               # Add…
sleep 0.3
e2e_key "$sched" space
event=$(e2e_wait_title "Add Scheduled Event")
sleep 0.5
xdotool type --delay 30 "Wake up"
e2e_key "$event" Return
box=$(e2e_wait_title "Add Schedule")
e2e_tree_has "Please select a file." || e2e_fail "Enter in Name did not check the event: $(e2e_atspi_tree | tr '\n' '|')"
e2e_log "Enter in the Name field is OK: 'Please select a file.'"
e2e_key "$box" Return
sleep 0.5
e2e_find_title "Add Scheduled Event" >/dev/null || e2e_fail "the event dialog closed without an event"
e2e_key "$event" Escape
for ((i = 0; i < 50; i++)); do e2e_find_title "Add Scheduled Event" >/dev/null || break; sleep 0.1; done
e2e_key "$sched" Escape
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "scheduler_test passed"
