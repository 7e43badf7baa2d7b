#!/usr/bin/env bash
# The Options dialog in the real player: Ctrl+comma opens it; every control of the thirteen
# pages has a name a screen reader can read; Ctrl+Tab changes page; a change then Escape leaves
# the settings file byte for byte; a new volume step then OK is written, while a remembered
# position of 15 minutes (not one of the list's items) survives untouched; a number outside its
# field's range is refused, said with the range, and the old value stays. On the Global Hotkeys
# page, Add... opens the Assign Global Hotkey dialog: its two warnings, a combination pressed in
# its Hotkey field, an action chosen; the binding is listed, saved and works while another
# program has the focus, and Remove takes it away.
# Usage: options_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: options_test.sh BUILD_DIR}"
e2e_need gdbus dbus-send xmessage
unset NO_AT_BRIDGE               # the dialog is read through the accessibility bus
e2e_tone "$E2E_TMP/tone.wav" 120
e2e_ini_set Playback RememberPosMinutes 15
e2e_ini_set Playback VolumeStep 2
e2e_ini_set Hotkeys Enabled 1
e2e_ini_set Hotkeys Count 0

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

# ---- a number out of its range: refused, said with the range, the old value stays -------------
rewind_before=$(e2e_ini_get Playback RewindOnPauseMs)
open_options
for entry in "77777:Tab" "-5:shift+Tab" "abc:Return"; do
    options_do focus "spin button" "Rewind on pause (ms):" || e2e_fail "cannot focus the rewind field"
    sleep 0.2
    e2e_speech_mark
    e2e_key "$dlg" ctrl+a
    xdotool type --delay 30 -- "${entry%%:*}"
    e2e_key "$dlg" "${entry##*:}"          # leaving the field, or OK by Enter from it
    e2e_expect_speech "Rewind on pause (ms): enter a whole number from 0 to 10000."
    sleep 0.5
    xdotool key --clearmodifiers Return   # the message box, which has the focus
    for ((i = 0; i < 30; i++)); do [[ $(e2e_focus) == "spin button: Rewind on pause (ms):" ]] && break; sleep 0.1; done
    e2e_assert_eq "$(e2e_focus)" "spin button: Rewind on pause (ms):" "focus after the refusal of '${entry%%:*}'"
    e2e_find_title "Options" >/dev/null || e2e_fail "the refusal of '${entry%%:*}' closed the Options dialog"
done
options_do focus "push button" "OK" || e2e_fail "cannot focus OK"
sleep 0.2
e2e_key "$dlg" Return
wait_closed
sleep 0.3
e2e_assert_eq "$(e2e_ini_get Playback RewindOnPauseMs)" "$rewind_before" "RewindOnPauseMs after refused entries"

# The player answers keys again in the main window.
e2e_speech_mark
e2e_key_says "$wid" Up "Volume*"

# ---- Global Hotkeys: Add..., the Assign Global Hotkey dialog, Remove --------------------------------
# window_do TITLE ACTION [ROLE NAME]: in the player's window (dialog or alert) named TITLE (the
# title "alert": the message box, which GTK names after its icon, not its title),
# "labels" prints every label, "text" the text of the text field named NAME, "cells" the rows of
# the list named NAME, "focus" gives the focus to the object with that role and name.
window_do() {
    /usr/bin/python3 - "$@" <<'PY'
import sys
import pyatspi

def walk(obj):
    yield obj
    for i in range(min(obj.childCount, 500)):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)

title, action = sys.argv[1], sys.argv[2]
window = None
for app in pyatspi.Registry.getDesktop(0):
    if app and (app.name or "").lower() == "tunelark":
        for obj in walk(app):
            if (obj.getRoleName() in ("dialog", "alert", "frame") and obj.name == title) or \
                    (title == "alert" and obj.getRoleName() == "alert"):
                window = obj
                break
if window is None:
    for app in pyatspi.Registry.getDesktop(0):
        if app and (app.name or "").lower() == "tunelark":
            for i in range(app.childCount):
                w = app.getChildAtIndex(i)
                print("window: %s: %s" % (w.getRoleName(), w.name), file=sys.stderr)
    sys.exit(1)
for obj in walk(window):
    role, name = obj.getRoleName(), obj.name or ""
    if action == "labels" and role == "label":
        print(name)
    elif action == "text" and role == "text" and name == sys.argv[3]:
        t = obj.queryText()
        print(t.getText(0, t.characterCount))
        sys.exit(0)
    elif action == "cells" and role in ("table", "list", "tree table") and name == sys.argv[3]:
        for cell in walk(obj):
            if cell is not obj and cell.getRoleName() in ("table cell", "list item") and cell.name:
                print(cell.name)
        sys.exit(0)
    elif action == "focus" and role == sys.argv[3] and name == sys.argv[4]:
        obj.queryComponent().grabFocus()
        sys.exit(0)
sys.exit(0 if action == "labels" else 1)
PY
}


# Opens the Options dialog on its Global Hotkeys page and presses one of the page's buttons.
hotkeys_page_button() {
    open_options
    local i
    for ((i = 0; i < 5; i++)); do e2e_key "$dlg" ctrl+Tab; sleep 0.2; done
    e2e_assert_eq "$(options_do page)" "Global Hotkeys" "page after five Ctrl+Tab"
    options_do focus "push button" "$1" || e2e_fail "cannot focus $1"
    sleep 0.2
    e2e_key "$dlg" space
}

# A warning box over the dialog: its text, then Enter closes it.
expect_warning() {
    local box i text=""
    box=$(e2e_wait_title "Error")
    for ((i = 0; i < 30; i++)); do
        text=$(window_do alert labels | tr '\n' '|' || true)
        [[ $text == *"$1"* ]] && break
        sleep 0.1
    done
    [[ $text == *"$1"* ]] || e2e_fail "warning: expected '$1', the box says '$text'"
    e2e_log "warning: $1"
    e2e_key "$box" Return
    for ((i = 0; i < 50; i++)); do e2e_find_title "Error" >/dev/null || return 0; sleep 0.1; done
    e2e_fail "the warning box is still open"
}

e2e_expect_mpris_status Playing
hotkeys_page_button "Add…"
hk=$(e2e_wait_title "Add Global Hotkey")
sleep 0.3
# OK with an empty field, then with a key that has no modifier.
e2e_key "$hk" Return
expect_warning "Please enter a hotkey."
e2e_key "$hk" F5
sleep 0.2
e2e_assert_eq "$(window_do "Add Global Hotkey" text Hotkey:)" "F5" "the Hotkey field after F5"
e2e_key "$hk" Return
expect_warning "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift)."
# The combination pressed in the field, then the action: Pause, two rows below Play/Pause.
e2e_key "$hk" ctrl+shift+k
sleep 0.2
e2e_assert_eq "$(window_do "Add Global Hotkey" text Hotkey:)" "Ctrl+Shift+K" "the Hotkey field"
e2e_key "$hk" shift+Tab
sleep 0.2
e2e_key "$hk" Down Down
sleep 0.2
window_do "Add Global Hotkey" focus "push button" OK || e2e_fail "cannot focus OK"
sleep 0.2
e2e_key "$hk" Return
for ((i = 0; i < 50; i++)); do e2e_find_title "Add Global Hotkey" >/dev/null || break; sleep 0.1; done
e2e_find_title "Add Global Hotkey" >/dev/null && e2e_fail "the Add Global Hotkey dialog is still open"
for ((i = 0; i < 30; i++)); do
    rows=$(window_do Options cells "Global Hotkeys" | tr '\n' '|')
    [[ $rows == "Ctrl+Shift+K - Pause|" ]] && break
    sleep 0.1
done
e2e_assert_eq "$rows" "Ctrl+Shift+K - Pause|" "the binding list"
# Saved at once: Ctrl 2 + Shift 4, the key K (0x4B), action 2.
e2e_assert_eq "$(e2e_ini_get Hotkeys Count)" 1 "[Hotkeys] Count"
e2e_assert_eq "$(e2e_ini_get Hotkeys Hotkey0)" "6,75,2" "[Hotkeys] Hotkey0"
# Even when the dialog is then cancelled.
e2e_key "$dlg" Escape
wait_closed
e2e_assert_eq "$(e2e_ini_get Hotkeys Hotkey0)" "6,75,2" "[Hotkeys] Hotkey0 after Escape"

# Another program has the focus; the new combination still reaches the player.
e2e_start_other_program
other=$E2E_OTHER
xdotool windowfocus --sync "$other"
xdotool key ctrl+shift+k
e2e_expect_mpris_status Paused

# Remove: the list is empty, the file has no binding left and the combination does nothing.
hotkeys_page_button "Remove"
for ((i = 0; i < 30; i++)); do
    rows=$(window_do Options cells "Global Hotkeys" | tr '\n' '|')
    [[ -z $rows ]] && break
    sleep 0.1
done
e2e_assert_eq "$rows" "" "the binding list after Remove"
e2e_assert_eq "$(e2e_ini_get Hotkeys Count)" 0 "[Hotkeys] Count after Remove"
e2e_key "$dlg" Escape
wait_closed
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.tunelark /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player.Play
e2e_expect_mpris_status Playing
xdotool windowfocus --sync "$other"
xdotool key ctrl+shift+k
sleep 1.5
e2e_assert_eq "$(e2e_mpris_status)" Playing "status after the removed combination"
echo "PASS"
