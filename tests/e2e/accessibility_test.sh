#!/usr/bin/env bash
# What a screen reader finds in the main window: the window's name, every menu and menu item
# named, the status bar's text under the status-bar role; every modal window under the dialog
# role with its help line as description, a named list column and an empty list that says so,
# and the main window's focused widget named after the dialog closes; every control of the other
# dialogs named (the fields inside a date or time picker too), no button showing three dots for
# the ellipsis, and the pop-up menus named.
# Usage: accessibility_test.sh BUILD_DIR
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
    grep -qE "^ *status bar: .*Vol" <<<"$tree" || e2e_fail "$lang: the status text is not under the status-bar role"
}

wait_closed() {
    local i
    for ((i = 0; i < 100; i++)); do
        e2e_find_title "$1" >/dev/null || return 0
        sleep 0.1
    done
    e2e_fail "'$1' is still open"
}

# check_dialog LANG KEY TITLE DESCRIPTION [TABLE_LINE]: the key opens a window under the dialog
# role with this description (and this table); Escape closes it and the main window's focused
# widget has a useful name.
check_dialog() {
    local lang=$1 key=$2 title=$3 description=$4 table=${5:-} dlg details
    e2e_key "$wid" "$key"
    dlg=$(e2e_wait_title "$title")
    sleep 0.5
    details=$(e2e_atspi_details)
    grep -qxF "dialog: $title | $description" <<<"$details" ||
        e2e_fail "$lang: '$title' is not a dialog described '$description': $(tr '\n' '|' <<<"$details")"
    if [[ -n $table ]]; then
        grep -qF "$table" <<<"$details" || e2e_fail "$lang: no '$table' in '$title': $(tr '\n' '|' <<<"$details")"
    fi
    e2e_key "$dlg" Escape
    wait_closed "$title"
    sleep 0.5
    details=$(e2e_atspi_details)
    local focus
    focus=$(grep "^focused " <<<"$details" | head -n1)
    [[ $focus == *"tone.wav"* ]] || e2e_fail "$lang: after '$title' the focus is on '$focus', not a named widget of the main window"
    e2e_log "$lang: $title is a dialog; then $focus"
}

# check_named KEY TITLE MIN [WINDOW]: the key (pressed in WINDOW, the main window by default)
# opens the dialog TITLE under the dialog role, every control of it that takes the focus (at
# least MIN, on every page of a notebook, shown or not) has a name, and no button or check box
# shows three dots where the ellipsis character belongs; Escape closes it.
check_named() {
    local key=$1 title=$2 min=$3 from=${4:-$wid} dlg answer count unnamed dots
    e2e_key "$from" "$key"
    dlg=$(e2e_wait_title "$title")
    sleep 0.5
    grep -q "^dialog: $title | " <<<"$(e2e_atspi_details)" || e2e_fail "'$title' is not under the dialog role"
    answer=$(e2e_atspi_unnamed "$title") || e2e_fail "no window '$title' on the accessibility bus"
    count=$(head -n 1 <<<"$answer" | cut -d' ' -f1)
    unnamed=$(tail -n +2 <<<"$answer")
    ((count >= min)) || e2e_fail "'$title' shows only $count controls to a screen reader (expected $min or more)"
    [[ -z $unnamed ]] || e2e_fail "controls of '$title' without a name: $(tr '\n' '|' <<<"$unnamed")"
    dots=$(e2e_atspi_tree | grep -E "^ *(push button|check box|radio button|toggle button): .*[^.]\.\.\.$" || true)
    [[ -z $dots ]] || e2e_fail "three dots in '$title': $(tr '\n' '|' <<<"$dots")"
    e2e_key "$dlg" Escape
    wait_closed "$title"
    e2e_log "en: every one of the $count controls of $title has a name"
}

# check_replace_on_tab KEY TITLE: in the dialog the key opens, the first spin button reached with
# Tab has its whole value selected (once the screen reader has had the focus events), so typing
# replaces the value instead of adding to it.
check_replace_on_tab() {
    local key=$1 title=$2 dlg i line="" name value selected
    e2e_key "$wid" "$key"
    dlg=$(e2e_wait_title "$title")
    sleep 0.5
    for ((i = 0; i < 40; i++)); do
        xdotool key Tab
        sleep 0.3
        line=$(e2e_atspi_selection) || continue
        [[ $line == "spin button: "* ]] && break
    done
    [[ $line == "spin button: "* ]] || e2e_fail "no spin button reached with Tab in '$title' (last: '$line')"
    sleep 0.5
    line=$(e2e_atspi_selection)
    IFS='|' read -r name value selected <<<"$line"
    name=${name% }; value=${value# }; value=${value% }; selected=${selected# }
    [[ -n $value && $value == "$selected" ]] ||
        e2e_fail "Tab to '$name' in '$title' leaves '$selected' of '$value' selected"
    e2e_key "$dlg" Escape
    wait_closed "$title"
    e2e_log "en: Tab to '$name' selects its value '$value'"
}

# check_popup KEY NAME: the key opens a pop-up menu that carries the name NAME; Escape closes it.
check_popup() {
    local key=$1 name=$2 i tree=""
    e2e_key "$wid" "$key"
    for ((i = 0; i < 20; i++)); do
        sleep 0.3
        tree=$(e2e_atspi_tree)
        grep -qxE " *menu: $name" <<<"$tree" && break
    done
    grep -qxE " *menu: $name" <<<"$tree" || e2e_fail "no pop-up menu named '$name': $(grep -E "^ *menu:" <<<"$tree" | tr '\n' '|')"
    xdotool key Escape
    e2e_log "the pop-up menu of $key is named '$name'"
}

export TUNELARK_RADIOBROWSER_URL=http://127.0.0.1:9 TUNELARK_TUNEIN_URL=http://127.0.0.1:9 TUNELARK_IHEART_URL=http://127.0.0.1:9
e2e_ini_set YouTube YtdlpPath "$E2E_STANDIN"
e2e_ini_set YouTube ReleaseUrl "http://127.0.0.1:9/no-release"
for lang in en fr; do
    e2e_ini_set General Language "$lang"
    e2e_start_player "$E2E_TMP/tone.wav"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - tone.wav")
    sleep 1
    KEY_PLAYPAUSE=$([[ $lang == en ]] && echo "Play/Pause" || echo "Lecture/Pause")
    if [[ $lang == en ]]; then
        check_tree en "menu: File" "menu: Playback" "menu: Help" "menu item: Play/Pause" "menu item: Loaded Plugins…"
        check_dialog en j "Jump to Time" ""
        check_dialog en ctrl+m "Bookmarks" "Enter = jump, Delete = remove, Escape = close" \
            "table: Bookmarks | No bookmarks | columns: Bookmarks"
        check_dialog en ctrl+shift+h "Song History" "Recent songs captured from stream metadata (Ctrl+C to copy):" \
            "table: Recent songs captured from stream metadata (Ctrl+C to copy): | No songs | columns: Song History"
        check_dialog en shift+1 "Title" ""
        check_named ctrl+comma "Options" 70
        check_replace_on_tab ctrl+comma "Options"
        check_named ctrl+shift+p "Podcasts" 14
        check_named ctrl+s "Scheduler" 4
        # The event dialog, opened from the Scheduler's Add… button: its date and time pickers
        # take the focus on inner fields, named too.
        e2e_key "$wid" ctrl+s
        sched=$(e2e_wait_title "Scheduler")
        e2e_key "$sched" Tab
        check_named space "Add Scheduled Event" 9 "$sched"
        e2e_key "$sched" Escape
        wait_closed "Scheduler"
        check_popup p "Effect presets"
        check_named ctrl+p "Playlist Manager" 2
        check_named ctrl+y "YouTube" 5
        check_named ctrl+r "Internet Radio" 10
    else
        check_tree fr "menu: Fichier" "menu item: Ouvrir…" "menu item: Lecture/Pause"
        check_dialog fr j "Aller à la position" ""
        check_dialog fr ctrl+m "Signets" "Entrée = aller, Suppr = retirer, Échap = fermer" \
            "table: Signets | Aucun signet | columns: Signets"
        check_dialog fr ctrl+shift+h "Historique des titres" \
            "Titres récents relevés dans les métadonnées du flux (Ctrl+C pour copier) :" \
            "table: Titres récents relevés dans les métadonnées du flux (Ctrl+C pour copier) : | Aucun titre | columns: Historique des titres"
        check_dialog fr shift+1 "Title" ""
        check_popup p "Préréglages d'effets"
    fi
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4"
done
e2e_log "accessibility_test passed"
