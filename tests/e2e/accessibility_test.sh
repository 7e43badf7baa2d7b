#!/usr/bin/env bash
# What a screen reader finds in the main window: the window's name, every menu and menu item
# named, and the status bar's text. Usage: accessibility_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: accessibility_test.sh BUILD_DIR}"
unset NO_AT_BRIDGE
sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/tone.wav" synth 30 sine 440 vol 0.1

check_tree() {
    local lang=$1 tree
    tree=$(e2e_atspi_tree) || e2e_fail "the player is not on the accessibility bus"
    grep -q "^  frame: Tunelark - tone.wav$" <<<"$tree" || e2e_fail "no frame named 'Tunelark - tone.wav'"
    local menus items unnamed
    menus=$(grep -c "^ *menu: ." <<<"$tree" || true)
    items=$(grep -cE "^ *(check )?menu item: ." <<<"$tree" || true)
    unnamed=$(grep -cE "^ *(menu|(check )?menu item):\s*$" <<<"$tree" || true)
    e2e_log "$lang: $menus menus, $items named menu items, $unnamed without a name"
    (( menus >= 5 )) || e2e_fail "expected the four menus and the recent-files submenu, found $menus"
    (( items >= 40 )) || e2e_fail "expected every command in the menus, found $items named items"
    (( unnamed == 0 )) || e2e_fail "$unnamed menu objects have no name"
    for want in "$@"; do
        grep -qF -- "$want" <<<"$tree" || e2e_fail "$lang: no '$want' in the accessibility tree"
    done
    # Each menu item announces its key: the command table's, shown but not registered twice.
    local keys
    keys=$(e2e_menu_keys)
    grep -qP "^$KEY_PLAYPAUSE\t.*;space$" <<<"$keys" || e2e_fail "$lang: Play/Pause does not announce Space: $(grep -i pause <<<"$keys")"
    grep -qP "\t.*;<Primary>Up$" <<<"$keys" || e2e_fail "$lang: Volume Up does not announce Ctrl+Up"
    grep -qP "\t.*;<Primary><Shift>t$" <<<"$keys" || e2e_fail "$lang: Speak Total does not announce Ctrl+Shift+T"
    local status
    status=$(e2e_status) || e2e_fail "the status bar has no readable text"
    [[ $status == *"Vol: 100%"* ]] || e2e_fail "status bar text: $status"
}

for lang in en fr; do
    e2e_ini_set General Language "$lang"
    e2e_start_player "$E2E_TMP/tone.wav"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    sleep 1
    KEY_PLAYPAUSE=$([[ $lang == en ]] && echo "Play/Pause" || echo "Lecture/Pause")
    if [[ $lang == en ]]; then
        check_tree en "menu: File" "menu: Playback" "menu: Help" "menu item: Play/Pause" "menu item: Loaded Plugins..."
    else
        check_tree fr "menu: Fichier" "menu item: Ouvrir..." "menu item: Lecture/Pause"
    fi
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4"
done
e2e_log "accessibility_test passed"
