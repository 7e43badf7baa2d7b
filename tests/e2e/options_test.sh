#!/usr/bin/env bash
# The Options dialog in the real player: Ctrl+comma opens it; every control of the thirteen
# pages has a name a screen reader can read; Ctrl+Tab changes page; a change then Escape leaves
# the settings file byte for byte; a new volume step then OK is written, while a remembered
# position of 15 minutes (not one of the list's items) survives untouched.
# Usage: options_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: options_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE               # the dialog is read through the accessibility bus
e2e_tone "$E2E_TMP/tone.wav" 120
e2e_ini_set Playback RememberPosMinutes 15
e2e_ini_set Playback VolumeStep 2

# options_do ACTION [ROLE NAME]: "tree" prints the Options dialog's objects as "role: name";
# "focus" gives the focus to the object with that role and name; "page" prints the selected
# page tab's name.
options_do() {
    /usr/bin/python3 - "$@" <<'PY'
import sys
import pyatspi

def walk(obj, depth=0):
    yield depth, obj
    for i in range(min(obj.childCount, 500)):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)

dialog = None
for app in pyatspi.Registry.getDesktop(0):
    if app and (app.name or "").lower() == "tunelark":
        for _, obj in walk(app):
            if obj.getRoleName() == "dialog" and obj.name == "Options":
                dialog = obj
                break
if dialog is None:
    sys.exit(1)
action = sys.argv[1]
for depth, obj in walk(dialog):
    role, name = obj.getRoleName(), obj.name or ""
    if action == "tree":
        print("%s: %s" % (role, name))
    elif action == "focus" and role == sys.argv[2] and name == sys.argv[3]:
        obj.queryComponent().grabFocus()
        sys.exit(0)
    elif action == "page" and role == "page tab" and obj.getState().contains(pyatspi.STATE_SELECTED):
        print(name)
        sys.exit(0)
sys.exit(0 if action == "tree" else 1)
PY
}

open_options() {
    e2e_key "$wid" ctrl+comma
    dlg=$(e2e_wait_title "Options")
    local i
    for ((i = 0; i < 50; i++)); do options_do page >/dev/null 2>&1 && return 0; sleep 0.1; done
    e2e_fail "the Options dialog is not on the accessibility bus"
}

wait_closed() {
    local i
    for ((i = 0; i < 100; i++)); do
        e2e_find_title "Options" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "the Options dialog is still open"
}

e2e_start_player "$E2E_TMP/tone.wav"
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5

# ---- names on every page ----------------------------------------------------------------------
open_options
tree=$(options_do tree)
pages=$(grep -c "^page tab: ." <<<"$tree" || true)
e2e_assert_eq "$pages" 13 "named pages"
for page in Playback Recording Downloads Speech Movement "Global Hotkeys" Effects Advanced YouTube SoundTouch \
    Speedy Signalsmith MIDI; do
    grep -qxF "page tab: $page" <<<"$tree" || e2e_fail "no page '$page'"
done
controls=$(grep -cE "^(check box|combo box|spin button|text|push button|table|password text): " <<<"$tree" || true)
unnamed=$(grep -E "^(check box|combo box|spin button|text|push button|table|password text): *$" <<<"$tree" || true)
e2e_log "$controls controls"
[[ -z $unnamed ]] || e2e_fail "controls without a name: $(tr '\n' '|' <<<"$unnamed")"
(( controls >= 80 )) || e2e_fail "expected every control of the pages, found $controls"
grep -qxF "combo box: Remember position if longer than:" <<<"$tree" || e2e_fail "the remembered-position box is not named"
grep -qxF "menu item: 15 minutes" <<<"$tree" || e2e_fail "the stored 15 minutes is not offered: $(grep -F minutes <<<"$tree" | tr '\n' '|')"
grep -qxF "check box: Allow volume above 100%" <<<"$tree" || e2e_fail "a check box is not named after its label"

# Ctrl+Tab goes to the next page, Ctrl+Shift+Tab back.
e2e_assert_eq "$(options_do page)" Playback "first page"
e2e_key "$dlg" ctrl+Tab
sleep 0.3
e2e_assert_eq "$(options_do page)" Recording "page after Ctrl+Tab"
e2e_key "$dlg" ctrl+Next
sleep 0.3
e2e_assert_eq "$(options_do page)" Downloads "page after Ctrl+PageDown"
e2e_key "$dlg" ctrl+shift+Tab ctrl+shift+Tab
sleep 0.3
e2e_assert_eq "$(options_do page)" Playback "page after two Ctrl+Shift+Tab"

# ---- a change, then Escape: nothing written -----------------------------------------------------
cp "$(e2e_ini)" "$E2E_TMP/before.ini"
options_do focus "check box" "Allow multiple instances" || e2e_fail "cannot focus a check box"
sleep 0.2
e2e_key "$dlg" space
sleep 0.2
e2e_key "$dlg" Escape
wait_closed
sleep 0.3
cmp -s "$(e2e_ini)" "$E2E_TMP/before.ini" || e2e_fail "Escape changed the settings file: $(diff "$E2E_TMP/before.ini" "$(e2e_ini)" | tr '\n' '|')"

# ---- a new volume step, then OK -----------------------------------------------------------------
open_options
# The field before the volume step, then Tab (a combo box does not take the focus through the
# accessibility interface).
options_do focus "spin button" "Rewind on pause (ms):" || e2e_fail "cannot focus the rewind field"
sleep 0.2
e2e_key "$dlg" Tab
sleep 0.2
e2e_key "$dlg" Down    # 2% -> 5%
sleep 0.3
options_do focus "push button" "OK" || e2e_fail "cannot focus OK"
sleep 0.2
e2e_key "$dlg" Return
wait_closed
for ((i = 0; i < 30; i++)); do [[ $(e2e_ini_get Playback VolumeStep) == 5 ]] && break; sleep 0.1; done
e2e_assert_eq "$(e2e_ini_get Playback VolumeStep)" 5 "VolumeStep after OK"
e2e_assert_eq "$(e2e_ini_get Playback RememberPosMinutes)" 15 "RememberPosMinutes after OK"
e2e_assert_eq "$(e2e_ini_get Playback AllowMultipleInstances)" 0 "AllowMultipleInstances (changed, then Escape)"

# The player answers keys again in the main window.
e2e_speech_mark
e2e_key_says "$wid" Up "Volume*"
echo "PASS"
