# Helpers for end-to-end tests of the real player in a virtual X display.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup "$build_dir"          # Xvfb, private session bus, portable copy of the player
#   e2e_start_player file.wav       # sets E2E_PID
#   wid=$(e2e_wait_title "Tunelark - file.wav")
#   e2e_key "$wid" alt+F4
#
# Every process started here is recorded and ended by its PID when the script exits; the
# temporary folder goes too (set E2E_KEEP=1 to keep it for a look afterwards).

set -euo pipefail

E2E_PIDS=()
E2E_TMP=""
E2E_APP=""
E2E_STARTS=0

e2e_log() { echo "[e2e] $*" >&2; }

e2e_fail() {
    echo "FAIL: $*" >&2
    if [[ -n "$E2E_TMP" ]]; then
        local f
        for f in "$E2E_TMP"/player-*.log; do
            [[ -s "$f" ]] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
        done
    fi
    exit 1
}

e2e_cleanup() {
    local rc=$? pid i
    set +e
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${E2E_PIDS[i]}
        kill -TERM "$pid" 2>/dev/null
    done
    for ((i = 0; i < 20; i++)); do
        local alive=0
        for pid in "${E2E_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.1
    done
    for pid in "${E2E_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    if [[ -n "$E2E_TMP" && -z "${E2E_KEEP:-}" ]]; then rm -rf "$E2E_TMP"; fi
    [[ -n "${E2E_KEEP:-}" && -n "$E2E_TMP" ]] && e2e_log "kept $E2E_TMP"
    exit "$rc"
}

e2e_track() { E2E_PIDS+=("$1"); }

e2e_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || e2e_fail "missing tool: $tool (scripts/install-deps installs it)"
    done
}

# Starts Xvfb on the first free display from :90 on and exports DISPLAY.
# e2e_start_web_server DIR [ARGS...]: tests/support/web_server.py answering with DIR's
# routes.json (ARGS go to it too) on 127.0.0.1; sets E2E_WEB_BASE ("http://127.0.0.1:PORT").
# Its requests are listed in $E2E_TMP/web.log.
e2e_start_web_server() {
    local dir=$1 i
    shift
    rm -f "$E2E_TMP/web.port"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../support/web_server.py" "$dir" "$E2E_TMP/web.port" "$@" \
        >>"$E2E_TMP/web.log" 2>&1 &
    e2e_track $!
    for ((i = 0; i < 100; i++)); do [[ -s $E2E_TMP/web.port ]] && break; sleep 0.1; done
    [[ -s $E2E_TMP/web.port ]] || e2e_fail "the web server did not start: $(cat "$E2E_TMP/web.log")"
    E2E_WEB_BASE="http://127.0.0.1:$(cat "$E2E_TMP/web.port")"
}

# e2e_accept_update WINDOW VERSION [SECONDS]: Help > Check for Updates in the player's window, the
# offer of VERSION heard, Yes answered, and the player heard saying it restarts (each step
# waits up to SECONDS, 30 by default).
e2e_accept_update() {
    local wid=$1 version=$2 limit=${3:-30} ask
    e2e_speech_mark
    e2e_key "$wid" alt+h u
    e2e_expect_speech "Update available. $version" "$limit"
    ask=$(e2e_wait_title "Update Available" "$limit")
    e2e_key "$ask" Return     # Yes
    e2e_expect_speech "Installing the update. Tunelark restarts." "$limit"
}

e2e_start_xvfb() {
    local n
    for ((n = 90; n < 190; n++)); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
        local pid=$!
        e2e_track "$pid"
        local i
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break   # the display was taken meanwhile: next one
            if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
    done
    e2e_fail "no free X display for Xvfb"
}

# A private session bus, so that nothing of the desktop's is touched and GTK starts no stray
# accessibility or bus processes of its own.
e2e_start_dbus() {
    local out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || e2e_fail "dbus-daemon did not start"
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
    e2e_track "$(sed -n 2p <<<"$out")"
}

# e2e_setup BUILD_DIR: services, environment and a portable copy of the player with its own
# Tunelark.ini (silent output) in a temporary folder.
e2e_setup() {
    local build=$1
    [[ -x "$build/tunelark" ]] || e2e_fail "no player at $build/tunelark (configure with -DTUNELARK_BUILD_GUI=ON)"
    E2E_STANDIN="$(cd "$build" && pwd)/yt-dlp-standin"   # the stand-in yt-dlp the tests build
    e2e_need Xvfb xdotool dbus-daemon sox
    E2E_TMP=$(mktemp -d /tmp/tl-e2e-XXXXXX)
    trap e2e_cleanup EXIT
    trap 'exit 130' INT TERM

    export HOME="$E2E_TMP/home"
    export XDG_CONFIG_HOME="$E2E_TMP/xdg/config"
    export XDG_DATA_HOME="$E2E_TMP/xdg/data"
    export XDG_STATE_HOME="$E2E_TMP/xdg/state"
    export XDG_CACHE_HOME="$E2E_TMP/xdg/cache"
    export XDG_RUNTIME_DIR="$E2E_TMP/xdg/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export NO_AT_BRIDGE=1
    export SDL_AUDIODRIVER=dummy
    # Spoken texts land here, one line per utterance (and the machine's own speech service is
    # never started by the player).
    export TUNELARK_SPEECH_LOG="$E2E_TMP/speech.log"
    : >"$TUNELARK_SPEECH_LOG"
    E2E_SPEECH_MARK=0
    unset WAYLAND_DISPLAY
    # The start-up update check asks the loopback discard port, where nobody answers: tests
    # stay offline, and an automatic check that fails says nothing.
    export TUNELARK_UPDATE_URL="http://127.0.0.1:9"
    # Nor does a player under test join the desktop's session (a test starts its own manager).
    unset SESSION_MANAGER

    E2E_APP="$E2E_TMP/app"
    mkdir -p "$E2E_APP"
    cp "$build/tunelark" "$E2E_APP/"
    printf '[Playback]\nDeviceName=No sound\n' >"$E2E_APP/Tunelark.ini"

    e2e_start_xvfb
    e2e_start_dbus
}

e2e_ini() { echo "$E2E_APP/Tunelark.ini"; }
e2e_log_file() { echo "$XDG_STATE_HOME/Tunelark/tunelark.log"; }

# e2e_ini_get SECTION KEY: the value in the player's Tunelark.ini ("" when missing).
e2e_ini_get() {
    awk -v sec="$1" -v key="$2" '
        /^\[/ { cur = substr($0, 2, index($0, "]") - 2); next }
        cur == sec { i = index($0, "="); if (i && substr($0, 1, i - 1) == key) { print substr($0, i + 1); exit } }
    ' "$(e2e_ini)"
}

# e2e_ini_set SECTION KEY VALUE (appends a section when missing; simple INI only).
e2e_ini_set() {
    local file tmp
    file=$(e2e_ini)
    tmp="$file.tmp"
    awk -v sec="$1" -v key="$2" -v val="$3" '
        function flush() { if (cur == sec && !done) { print key "=" val; done = 1 } }
        /^\[/ { flush(); cur = substr($0, 2, index($0, "]") - 2); print; next }
        cur == sec { i = index($0, "="); if (i && substr($0, 1, i - 1) == key) { if (!done) print key "=" val; done = 1; next } }
        { print }
        END { flush(); if (!done) { print "[" sec "]"; print key "=" val } }
    ' "$file" >"$tmp" && mv "$tmp" "$file"
}

# e2e_tone PATH SECONDS: a quiet mono sine tone (small files, long enough to keep playing).
e2e_tone() { sox -n -r 8000 -c 1 -b 16 "$1" synth "$2" sine 440 vol 0.1; }

# e2e_start_player ARGS...: starts the player in the background; E2E_PID is its PID.
e2e_start_player() {
    E2E_STARTS=$((E2E_STARTS + 1))
    "$E2E_APP/tunelark" "$@" >"$E2E_TMP/player-$E2E_STARTS.log" 2>&1 &
    E2E_PID=$!
    e2e_track "$E2E_PID"
}

# e2e_wait_exit PID [SECONDS]: waits for a started process to end; its exit code goes to
# E2E_RC. (Not for use in $(...): only this shell can collect its children.)
e2e_wait_exit() {
    local pid=$1 limit=${2:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            E2E_RC=0
            wait "$pid" || E2E_RC=$?
            return 0
        fi
        sleep 0.1
    done
    e2e_fail "process $pid still runs after ${limit}s"
}

# e2e_expect_exit PID CODE WHAT [SECONDS]
e2e_expect_exit() {
    e2e_wait_exit "$1" "${4:-10}"
    e2e_assert_eq "$E2E_RC" "$2" "exit code of $3"
}

# Titles of the player's top-level windows (those whose title starts with "Tunelark").
e2e_titles() {
    local w name
    for w in $(xdotool search --name '^Tunelark' 2>/dev/null); do
        name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
        [[ $name == Tunelark* ]] && echo "$name"
    done
    return 0
}

# e2e_find_title TITLE: the id of a shown window with exactly this title (case-sensitive).
e2e_find_title() {
    local pattern w
    pattern=$(printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g')
    for w in $(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1" ]] && { echo "$w"; return 0; }
    done
    return 1
}

# e2e_wait_title TITLE [SECONDS]: waits until a window has exactly this title; prints its id.
e2e_wait_title() {
    local title=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        e2e_find_title "$title" && return 0
        sleep 0.1
    done
    e2e_fail "no window titled '$title' after ${limit}s (windows: $(e2e_titles | tr '\n' '|'))"
}

# e2e_key WINDOW KEYS...: focuses the window and types the keys through XTEST. (GTK ignores
# synthetic events sent straight to a window, and without a window manager focus follows the
# pointer, so the window is focused explicitly first.)
e2e_key() {
    local wid=$1
    shift
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    xdotool key --clearmodifiers "$@"
}

e2e_assert_eq() {
    [[ "$1" == "$2" ]] || e2e_fail "${3:-values differ}: expected '$2', got '$1'"
}

# ---- speech ---------------------------------------------------------------------------------------
# Spoken lines after the mark (set by e2e_speech_mark) are what the last actions said.
e2e_speech_mark() { E2E_SPEECH_MARK=$(wc -l <"$TUNELARK_SPEECH_LOG"); }
e2e_speech_since_mark() { tail -n +"$((E2E_SPEECH_MARK + 1))" "$TUNELARK_SPEECH_LOG"; }

# Waits until a line said after the mark equals TEXT (or, with a trailing *, starts with it);
# then moves the mark past that line.
e2e_expect_speech() {
    local want=$1 limit=${2:-10} i n line
    for ((i = 0; i < limit * 20; i++)); do
        n=$E2E_SPEECH_MARK
        while IFS= read -r line; do
            n=$((n + 1))
            if [[ "$line" == $want ]]; then
                E2E_SPEECH_MARK=$n
                e2e_log "said: $line"
                return 0
            fi
        done < <(e2e_speech_since_mark)
        sleep 0.05
    done
    e2e_fail "expected speech '$want'; said since the mark: $(e2e_speech_since_mark | tr '\n' '|')"
}

# Presses keys and expects the speech that follows.
e2e_key_says() {
    local wid=$1 keys=$2 want=$3
    e2e_key "$wid" $keys
    e2e_expect_speech "$want"
}

# ---- accessibility tree -----------------------------------------------------------------------------
# The status bar's text as screen readers get it (needs NO_AT_BRIDGE unset before the player starts).
e2e_status() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" status; }
e2e_menu_keys() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" keys; }
e2e_atspi_tree() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" tree; }
# e2e_tree_has TEXT: whether the accessibility tree holds TEXT. The tree is read whole first: a
# reader that stops at its first match would break the pipe of the reader still writing.
e2e_tree_has() {
    local tree
    tree=$(e2e_atspi_tree) || return 1
    [[ $tree == *"$1"* ]]
}
e2e_atspi_details() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" details; }
e2e_atspi_selection() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" selection; }
e2e_atspi_unnamed() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" unnamed "$1"; }
# The focused object as "role: name" (empty when none is found).
e2e_focus() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" focus || true; }

# The player's MPRIS PlaybackStatus ("Playing", "Paused", "Stopped"), or "" when not on the bus.
e2e_mpris_status() {
    gdbus call --session --dest org.mpris.MediaPlayer2.tunelark --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null |
        sed -n "s/^(<'\(.*\)'>,)$/\1/p"
}
e2e_expect_mpris_status() {
    local want=$1 i got=""
    for ((i = 0; i < 50; i++)); do
        got=$(e2e_mpris_status)
        [[ $got == "$want" ]] && { e2e_log "PlaybackStatus: $got"; return 0; }
        sleep 0.1
    done
    e2e_fail "PlaybackStatus: expected '$want', got '$got'"
}

# Starts another program's window (xmessage) and sets E2E_OTHER to its id, so that a test can
# take the focus away from the player.
e2e_start_other_program() {
    local i
    E2E_OTHER=""
    xmessage -name other "another program" &
    e2e_track $!
    for ((i = 0; i < 50; i++)); do
        E2E_OTHER=$(xdotool search --name "^other$" 2>/dev/null | head -n 1 || true)
        [[ -n $E2E_OTHER ]] && return 0
        sleep 0.1
    done
    e2e_fail "xmessage did not appear"
}
