#!/usr/bin/env bash
# The player beside a real screen reader. Orca and the player speak through one private Speech
# Dispatcher that tags every message with its client and marks its start and its end, so the test
# hears who said what, in which order, and whether a message was cut off. In English and in
# French: Jump to Time is announced as a dialog with its field's label and the player speaks the
# position reached; Bookmarks is a dialog whose help line Orca reads as its description, whose
# empty list says so and whose full one reads its row; after each dialog the main window's focus
# has a useful name; Orca's read-status-bar command finds the status text; the menus end their
# labels with the ellipsis character; Internet Radio is a dialog whose controls Tab reaches by
# their labels (its empty list says so); Podcasts, YouTube, the Scheduler and its event dialog,
# Options, the Playlist Manager and the effect presets' naming dialog (from the P menu, announced
# by its name, whose item Orca is given with the ellipsis) are each announced as a dialog, once,
# with their help line read once, and Tab reaches their controls by their labels, number fields
# with their label and value; on the next entry Orca hears the new title once and the focus,
# back from a menu, is named after what plays now. Throughout, no
# message of either is cut off by the other and nothing is said twice. Skipped (exit 77) where
# Orca is not installed.
# Usage: orca_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/speechd_lib.sh"
if ! command -v orca >/dev/null 2>&1; then
    echo "SKIP: orca is not installed (scripts/install-deps installs it)"
    exit 77
fi
speechd_installed || e2e_fail "speech-dispatcher is not installed (scripts/install-deps installs it)"
e2e_setup "${1:?usage: orca_test.sh BUILD_DIR}"
e2e_need openbox python3
[[ -x /usr/libexec/at-spi-bus-launcher ]] || e2e_fail "no at-spi-bus-launcher (at-spi2-core)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export no_proxy=127.0.0.1,localhost
# The player and Orca on the accessibility bus, both speaking through the private daemon.
unset NO_AT_BRIDGE GTK_MODULES TUNELARK_SPEECH_LOG
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
echo "DisableAutoSpawn" >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

# ---- the services ------------------------------------------------------------------------------
# A window manager gives the focus back as a desktop does (the player also takes it back itself,
# which the accessibility test checks without one).
openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
e2e_track $!
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_TMP/atspi.log" 2>&1 &
atspi=$!
e2e_track "$atspi"
speechd_start_tagged "$E2E_TMP/speechd" "orca=*orca*" "player=*tunelark*" || e2e_fail "private speech-dispatcher did not start"
spoken=$SPEECHD_SPOKEN

# The directories of Internet Radio answer from this machine.
/usr/bin/python3 "$here/../support/web_server.py" "$here/../radio/fixtures" "$E2E_TMP/web.port" \
    >"$E2E_TMP/web.log" 2>&1 &
e2e_track $!
for ((i = 0; i < 100; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
[[ -s $E2E_TMP/web.port ]] || e2e_fail "the web server did not start: $(cat "$E2E_TMP/web.log")"
base="http://127.0.0.1:$(cat "$E2E_TMP/web.port")"
export TUNELARK_RADIOBROWSER_URL=$base TUNELARK_TUNEIN_URL=$base TUNELARK_IHEART_URL=$base
# YouTube runs a stand-in for yt-dlp that never leaves the machine.
e2e_ini_set YouTube YtdlpPath "$E2E_STANDIN"
e2e_ini_set YouTube ReleaseUrl "http://127.0.0.1:9/no-release"

orca_fail() {
    echo "--- spoken (last 40 lines)" >&2
    tail -n 40 "$spoken" >&2
    e2e_fail "$@"
}

# ---- hearing ---------------------------------------------------------------------------------------
MARK=0        # lines of the spoken file already asserted on
STEP=0        # first line of the current step

# wait_quiet: until nothing has been said for 1 s and the last message has ended (a message
# Orca's own key echo left unfinished does not count).
wait_quiet() {
    local i size last="" same=0 tail_line
    for ((i = 0; i < 600; i++)); do
        size=$(wc -c <"$spoken")
        if [[ $size == "$last" ]]; then
            same=$((same + 1))
        else
            same=0
            last=$size
        fi
        tail_line=$(tail -n 1 "$spoken")
        if ((same >= 10)) && [[ -z $tail_line || $tail_line == *" /end" || $tail_line == *" " ]]; then return 0; fi
        sleep 0.1
    done
    orca_fail "speech never went quiet"
}

# step WINDOW KEYS...: waits for quiet, then presses the keys; what follows belongs to the step.
# WINDOW "-" presses them wherever the focus is (in an open pop-up menu).
step() {
    local win=$1
    shift
    wait_quiet
    check_step
    STEP=$(wc -l <"$spoken")
    MARK=$STEP
    e2e_log "keys: $*"
    if [[ $win == - ]]; then xdotool key --clearmodifiers "$@"; else e2e_key "$win" "$@"; fi
}

# said TAG TEXT [SECONDS]: waits until TAG starts saying TEXT (a glob) after the last line
# asserted on; moves past it.
said() {
    local tag=$1 want=$2 limit=${3:-30} i n line
    for ((i = 0; i < limit * 10; i++)); do
        n=$MARK
        while IFS= read -r line; do
            n=$((n + 1))
            if [[ $line == "[$tag] "$want && $line != *" /end" ]]; then
                MARK=$n
                e2e_log "$line"
                return 0
            fi
        done < <(tail -n +"$((MARK + 1))" "$spoken")
        sleep 0.1
    done
    orca_fail "$tag did not say '$want' (said since: $(tail -n +"$((MARK + 1))" "$spoken" | grep -v ' /end$' | tr '\n' '|'))"
}

# The messages of the current step. None of the player's is cut off, and none of Orca's is cut
# off where the next message is the player's (Orca may stop its own: its key echo on the next
# key, a first answer when the same key comes again). Nothing is said twice, by the same client
# or by the other.
check_step() {
    local lines
    lines=$(tail -n +"$((STEP + 1))" "$spoken")
    [[ -z $lines ]] && return 0
    awk '
        function flush(next_line) {
            if (open == "") return
            if (open ~ /^\[player\] / || (open !~ / $/ && next_line ~ /^\[player\] /)) { print "cut off: " open; bad = 1 }
            open = ""
        }
        / \/end$/ { open = ""; next }
        { flush($0); open = $0 }
        END { flush(""); if (bad) exit 1 }
    ' <<<"$lines" || orca_fail "a message was cut off: $(awk '!/ \/end$/' <<<"$lines" | tr '\n' '|')"
    local texts dup player_text
    texts=$(grep -v ' /end$' <<<"$lines" | grep -v ' $' | sed 's/^\[[a-z]*\] //' || true)

    dup=$(sort <<<"$texts" | uniq -d)
    [[ -z $dup ]] || orca_fail "said twice in one step: $dup"
    while IFS= read -r player_text; do
        [[ -z $player_text ]] && continue
        if grep '^\[orca\] ' <<<"$lines" | grep -v ' /end$' | grep -qF -- "$player_text"; then
            orca_fail "Orca repeats the player's '$player_text'"
        fi
    done < <(grep '^\[player\] ' <<<"$lines" | grep -v ' /end$' | sed 's/^\[player\] //')
    return 0
}

# What Orca handed to the speech service: its debug file keeps the characters exactly, where the
# speech service's text module turns some into plain ASCII ("…" into "...").
orca_sent() { grep -a "SPEECH OUTPUT: " "$E2E_TMP/orca-debug.txt" | sed "s/.*SPEECH OUTPUT: '//; s/' *{.*//"; }

GIVEN=()      # texts Orca must have handed over, checked once it has ended (and written its file)

# orca_meets_player FOCUS: waits until Orca has announced the player's focused widget as FOCUS.
# A window activated before the player's accessibility bridge was registered passes unseen by
# Orca, as on a desktop where the screen reader starts late: then the window is minimised and
# activated again, as a user would switch back to it.
orca_meets_player() {
    local want=$1 i n
    for ((n = 0; n < 6; n++)); do
        for ((i = 0; i < 100; i++)); do
            tail -n +"$((MARK + 1))" "$spoken" | grep -qxF "[orca] $want" && { said orca "$want"; return 0; }
            sleep 0.1
        done
        e2e_log "Orca has not met the player yet: switching to its window again"
        xdotool windowminimize --sync "$wid" 2>/dev/null || true
        sleep 1
        xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowactivate "$wid" || true
    done
    said orca "$want" 1
}

# dialog_step WINDOW KEY TITLE HELP FIRST CONTROL...: KEY (pressed in WINDOW, see step) opens a
# window that Orca announces as the dialog TITLE (read with its help line HELP when not empty)
# and the control that has the focus as FIRST; each Tab then reaches the next CONTROL, which
# Orca names as it starts saying it (a CONTROL "+N" passes N controls with as many Tabs) (a glob: "Close push button."; an ellipsis "…" is checked
# in what Orca was given, the speech service writes it as three dots). Escape closes the
# dialog; the focus is back on the main window under its useful name, announced once.
dialog_step() {
    local win=$1 key=$2 title=$3 help=$4 first=$5 control dlg n
    shift 5
    step "$win" "$key"
    if [[ -n $help ]]; then said orca "$title dialog $help*"; else said orca "$title dialog."; fi
    said orca "$first"
    dlg=$(e2e_wait_title "$title")
    if [[ -n $help ]]; then
        # Once: not also read among the dialog's texts.
        wait_quiet
        local times
        times=$(tail -n +"$((STEP + 1))" "$spoken" | grep -v ' /end$' | grep -cF -- "$help" || true)
        ((times == 1)) || orca_fail "the help line of '$title' was read $times times"
    fi
    for control in "$@"; do
        if [[ $control =~ ^\+([0-9]+)$ ]]; then
            # Past that many controls at once; only the next one is asserted.
            local tabs=()
            for ((n = 0; n < BASH_REMATCH[1]; n++)); do tabs+=(Tab); done
            step "$dlg" "${tabs[@]}"
            continue
        fi
        step "$dlg" Tab
        said orca "${control//…/*}"
        if [[ $control == *…* ]]; then GIVEN+=("$control"); fi
    done
    step "$dlg" Escape
    said orca "$one, $T_PAUSED panel."
}

# ---- Orca ------------------------------------------------------------------------------------------
mkdir -p "$E2E_TMP/orca-prefs"
orca --replace -u "$E2E_TMP/orca-prefs" --debug-file "$E2E_TMP/orca-debug.txt" >"$E2E_TMP/orca.log" 2>&1 &
e2e_track $!
said orca "Screen reader on." 90
# The accessibility bus and its registry are children of the launcher: ended by PID as well.
for pid in $(pgrep -P "$atspi" || true); do e2e_track "$pid"; for p in $(pgrep -P "$pid" || true); do e2e_track "$p"; done; done

# Each language plays files of its own, so that the bookmarks of one run are not the other's.
sox -n -r 44100 -c 2 -b 16 "$E2E_TMP/tone.wav" synth 300 sine 440 vol 0.1
for lang in en fr; do cp "$E2E_TMP/tone.wav" "$E2E_TMP/$lang-one.wav"; cp "$E2E_TMP/tone.wav" "$E2E_TMP/$lang-two.wav"; done

for lang in en fr; do
    e2e_log "---- $lang"
    e2e_ini_set General Language "$lang"
    if [[ $lang == en ]]; then
        T_JUMP="Jump to Time"; T_FIELD="Enter time (mm:ss or hh:mm:ss):"
        T_PLAYING="Playing"; T_PAUSED="Paused"
        T_BOOKMARKS="Bookmarks"; T_HELP="Enter = jump, Delete = remove, Escape = close"; T_EMPTY="No bookmarks"
        T_ADDED="Bookmark added"; T_FILE="File"; T_OPEN="Open… Ctrl+O"
        T_RADIO="Internet Radio"; T_RADIO_HELP="Enter = play, Delete = remove, Escape = close"
        T_FAVORITES="Favorites"; T_NO_FAVORITES="No favorites"
        T_BUTTONS=("Add…" "Import…" "Export…" "Close")
        T_PODCASTS="Podcasts"; T_PODCASTS_HELP="Enter = load/play, Delete = unsubscribe, Shift+Delete = cancel download, F5 = refresh, Escape = stop/close"
        T_SUBSCRIPTIONS="Subscriptions:"; T_EPISODES="Episodes:"; T_DESCRIPTION="Episode description"
        T_DOWNLOAD="Download"; T_DOWNLOAD_ALL="Download All"; T_EXPORT_OPML="Export OPML…"
        T_SEARCH="Search or paste URL:"; T_RESULTS="Results:"
        T_SCHEDULER="Scheduler"; T_SCHEDULER_HELP="Scheduled events (Enter = toggle, Delete = remove, Escape = close):"
        T_ADD="Add…"; T_EDIT="Edit…"; T_ADD_EVENT="Add Scheduled Event"; T_NAME="Name:"; T_DATE="Date:"; T_DURATION="Duration:"
        T_PLAYBACK="Playback"; T_DEVICE="Output device:"; T_AMPLIFY="Allow volume above 100%"; T_REWIND="Rewind on pause (ms):"
        T_MANAGER="Playlist Manager"; T_MANAGER_HELP="Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close"
        T_SAVE="Save…"; T_PRESETS="Effect presets"; T_SAVE_PRESET="Save current as new preset…"
        T_PRESET_DIALOG="Save Effect Preset"; T_PRESET_NAME="Preset name:"
    else
        T_JUMP="Aller à la position"; T_FIELD="Saisissez la position (mm:ss ou hh:mm:ss) :"
        T_PLAYING="Lecture"; T_PAUSED="En pause"
        T_BOOKMARKS="Signets"; T_HELP="Entrée = aller, Suppr = retirer, Échap = fermer"; T_EMPTY="Aucun signet"
        T_ADDED="Signet ajouté"; T_FILE="Fichier"; T_OPEN="Ouvrir… Ctrl+O"
        T_RADIO="Radio Internet"; T_RADIO_HELP="Entrée = lire, Suppr = retirer, Échap = fermer"
        T_FAVORITES="Favoris"; T_NO_FAVORITES="Aucun favori"
        T_BUTTONS=("Ajouter…" "Importer…" "Exporter…" "Fermer")
        T_PODCASTS="Podcasts"; T_PODCASTS_HELP="Entrée = charger/lire, Suppr = se désabonner, Maj+Suppr = annuler le téléchargement, F5 = actualiser, Échap = arrêter/fermer"
        T_SUBSCRIPTIONS="Abonnements :"; T_EPISODES="Épisodes :"; T_DESCRIPTION="Description de l'épisode"
        T_DOWNLOAD="Télécharger"; T_DOWNLOAD_ALL="Tout télécharger"; T_EXPORT_OPML="Exporter en OPML…"
        T_SEARCH="Rechercher ou coller une URL :"; T_RESULTS="Résultats :"
        T_SCHEDULER="Planificateur"
        T_SCHEDULER_HELP="Événements planifiés (Entrée = activer/désactiver, Suppr = retirer, Échap = fermer) :"
        T_ADD="Ajouter…"; T_EDIT="Modifier…"; T_ADD_EVENT="Ajouter un événement planifié"; T_NAME="Nom :"
        T_DATE="Date :"; T_DURATION="Durée :"
        T_PLAYBACK="Lecture"; T_DEVICE="Périphérique de sortie :"; T_AMPLIFY="Autoriser un volume supérieur à 100 %"
        T_REWIND="Reculer à la pause (ms) :"
        T_MANAGER="Gestionnaire de liste de lecture"
        T_MANAGER_HELP="Alt+Haut/Bas : déplacer  |  Suppr : retirer  |  Entrée : lire  |  Ctrl+V : coller  |  Échap : fermer"
        T_SAVE="Enregistrer…"; T_PRESETS="Préréglages d'effets"
        T_SAVE_PRESET="Enregistrer les réglages actuels comme nouveau préréglage…"
        T_PRESET_DIALOG="Enregistrer le préréglage d'effets"; T_PRESET_NAME="Nom du préréglage :"
    fi
    STEP=$(wc -l <"$spoken")
    MARK=$STEP
    one=$lang-one.wav
    two=$lang-two.wav
    e2e_start_player "$E2E_TMP/$one" "$E2E_TMP/$two"
    player=$E2E_PID
    wid=$(e2e_wait_title "Tunelark - $one" 30)
    orca_meets_player "$one, $T_PLAYING panel."

    # Jump to Time: a dialog with its field's label; the player speaks the position reached and
    # the focus comes back to the main window under a useful name.
    step "$wid" j
    said orca "$T_JUMP dialog*"
    said orca "$T_FIELD text.*"
    dlg=$(e2e_wait_title "$T_JUMP")
    wait_quiet
    xdotool type --delay 150 "1:30"
    wait_quiet
    xdotool key Return
    said player "1:30"
    said orca "$one, $T_PLAYING panel."

    # Paused, so that the status text holds still.
    step "$wid" space
    for ((i = 0; i < 50; i++)); do [[ $(e2e_status) == *"$T_PAUSED"* ]] && break; sleep 0.1; done

    # Bookmarks: a dialog read with its help line; the empty list says what is empty.
    step "$wid" ctrl+m
    said orca "$T_BOOKMARKS dialog $T_HELP*"
    said orca "table with 0 rows 1 column*"
    said orca "$T_EMPTY*"
    e2e_wait_title "$T_BOOKMARKS" >/dev/null
    step "$(e2e_find_title "$T_BOOKMARKS")" Escape
    said orca "$one, $T_PAUSED panel."
    step "$wid" m
    said player "$T_ADDED"
    step "$wid" ctrl+m
    said orca "$T_BOOKMARKS dialog $T_HELP*"
    said orca "table with 1 row 1 column*"
    said orca "$one @ 1:[34]?."
    step "$(e2e_find_title "$T_BOOKMARKS")" Escape
    said orca "$one, $T_PAUSED panel."

    # Orca's read-status-bar command (Insert+KP_Enter twice) finds the status text.
    status=$(e2e_status) || orca_fail "no status text on the accessibility bus"
    [[ $status == *"$T_PAUSED"* ]] || orca_fail "status text: $status"
    step "$wid" Insert+KP_Enter Insert+KP_Enter
    said orca "$status statusbar*"

    # The menus: three dots are the ellipsis character in what Orca is given.
    step "$wid" alt+f
    said orca "$T_FILE menu*"
    said orca "${T_OPEN%%…*}*"
    GIVEN+=("$T_OPEN.")
    step "$wid" Escape
    said orca "$one, $T_PAUSED panel."

    # Internet Radio: a dialog with its help line; Tab reaches its controls by their labels.
    step "$wid" ctrl+r
    said orca "$T_RADIO dialog $T_RADIO_HELP*"
    said orca "$T_FAVORITES page tab."
    said orca "table with 0 rows 1 column*"
    said orca "$T_NO_FAVORITES*"
    radio=$(e2e_wait_title "$T_RADIO")
    for button in "${T_BUTTONS[@]}"; do
        step "$radio" Tab
        said orca "${button%…}* push button."
        GIVEN+=("$button push button.")
    done
    step "$radio" Escape
    said orca "$one, $T_PAUSED panel."

    # Every other dialog: open, Tab through its controls, Escape. Orca names the dialog as a
    # dialog and every control by its label; a number field is read with its label and value.
    # In French, for the time it takes, the first controls of the longer dialogs only (the
    # shared helpers are the same, the texts the string table's); the number fields and the
    # menu in both. (The accessibility test checks every control of each for a name.)
    more() { if [[ $lang == en ]]; then printf '%s\n' "$@"; fi; }
    mapfile -t rest < <(more "$T_DESCRIPTION read only text." "$T_DOWNLOAD push button." \
        "$T_DOWNLOAD_ALL push button." "$T_EXPORT_OPML push button.")
    dialog_step "$wid" ctrl+shift+p "$T_PODCASTS" "$T_PODCASTS_HELP." "$T_SUBSCRIPTIONS" "$T_EPISODES" "${rest[@]}"
    mapfile -t rest < <(more "$T_DOWNLOAD push button." "${T_BUTTONS[3]} push button.")
    dialog_step "$wid" ctrl+y "YouTube" "" "$T_SEARCH text." "$T_RESULTS" "${rest[@]}"
    mapfile -t rest < <(more "$T_ADD push button." "$T_EDIT push button.")
    dialog_step "$wid" ctrl+s "$T_SCHEDULER" "$T_SCHEDULER_HELP" "$T_SCHEDULER." "${rest[@]}"
    # Its Add… button opens the event dialog, announced without a loose text of its own (the
    # unit after the duration field belongs to that field); its date and its duration are read
    # with their labels. Escape goes back to the button.
    step "$wid" ctrl+s
    said orca "$T_SCHEDULER dialog*"
    sched=$(e2e_wait_title "$T_SCHEDULER")
    step "$sched" Tab
    said orca "${T_ADD%…}* push button."
    step "$sched" space
    said orca "$T_ADD_EVENT dialog."
    said orca "$T_NAME text."
    event=$(e2e_wait_title "$T_ADD_EVENT")
    step "$event" Tab Tab Tab Tab Tab
    said orca "$T_DATE text."
    # The label once: not also as the name of the panel around the field.
    ! tail -n +"$((STEP + 1))" "$spoken" | grep -qF -- "[orca] $T_DATE panel" || orca_fail "the date's label was read twice"
    step "$event" Tab Tab Tab Tab
    said orca "$T_DURATION text."
    said orca "0."
    step "$event" Escape
    said orca "${T_ADD%…}* push button."
    step "$sched" Escape
    said orca "$one, $T_PAUSED panel."
    # The rewind on pause is a spin box, read with its label and not as its selected text.
    dialog_step "$wid" ctrl+comma "Options" "" "$T_PLAYBACK page tab." \
        "$T_DEVICE combo box." "$T_AMPLIFY check box*" +14 "$T_REWIND 0 spin button."
    dialog_step "$wid" ctrl+p "$T_MANAGER" "$T_MANAGER_HELP" "$T_MANAGER." "$T_SAVE push button."
    # The effect presets (P): a pop-up menu announced by its name, whose last item opens the
    # naming dialog.
    step "$wid" p
    said orca "$T_PRESETS menu."
    step - Up
    said orca "${T_SAVE_PRESET%…}*"
    GIVEN+=("$T_SAVE_PRESET")
    dialog_step - Return "$T_PRESET_DIALOG" "" "$T_PRESET_NAME text." "OK push button."

    # The next entry: Orca hears the window's new title once; the focus, back from a menu, is
    # named after what plays now.
    step "$wid" b
    said orca "Tunelark - $two*"
    step "$wid" alt+f
    said orca "$T_FILE menu*"
    step "$wid" Escape
    said orca "$two, *panel."

    wait_quiet
    check_step
    e2e_key "$wid" alt+F4
    e2e_expect_exit "$player" 0 "closing with Alt+F4" 30
    wait_quiet
    STEP=$(wc -l <"$spoken")
    MARK=$STEP
done

# Nowhere "dot dot dot"; the labels ending in three dots reached Orca with the ellipsis character,
# and no text with three dots did. Orca writes its debug file in blocks: keys it logs (Shift
# alone does nothing else) push out the rest.
! grep -qi "dot dot dot" "$spoken" || orca_fail "something was read as 'dot dot dot'"
given_all() {
    local text sent
    sent=$(orca_sent)
    for text in "${GIVEN[@]}"; do grep -qxF -- "$text" <<<"$sent" || { MISSING=$text; return 1; }; done
}
for ((i = 0; i < 60; i++)); do
    given_all && break
    xdotool key shift
    sleep 0.5
done
given_all || orca_fail "Orca was never given '$MISSING' (given: $(orca_sent | grep -F -e '…' -e '...' | sort -u | tr '\n' '|'))"
dots=$(orca_sent | grep -F '...' || true)
[[ -z $dots ]] || orca_fail "Orca was given three dots: $(tr '\n' '|' <<<"$dots")"
e2e_log "orca_test passed"
