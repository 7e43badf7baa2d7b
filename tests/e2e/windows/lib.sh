# Helpers for end-to-end tests of the Windows player (tunelark.exe) under wine in a virtual X
# display. The shared helpers of ../lib.sh (titles, keys, speech) work as they are: wine shows
# each window as an X11 window with its title.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_wine_setup "$build_windows_dir"   # Xvfb, a private wine prefix, portable copy of the player
#   e2e_start_player file.mp3             # sets E2E_PID
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

# The player's log, in the prefix's local application data.
e2e_log_file() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tunelark/tunelark.log 2>/dev/null | head -n 1; }

# A Windows path for a path of this machine (wine sees its root as drive Z:).
e2e_winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

e2e_wine_cleanup() {
    local rc=$?
    set +e
    [[ -n "${WINEPREFIX:-}" ]] && WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
    e2e_cleanup
    exit "$rc"
}

# e2e_wine_setup BUILD_DIR: skips (77) without wine or a built player; otherwise the services,
# the environment and a portable copy of the player with its own Tunelark.ini (silent output).
e2e_wine_setup() {
    local build=$1
    if [[ ! -f "$build/tunelark.exe" ]] || ! command -v wine >/dev/null 2>&1; then
        echo "skipped: no tunelark.exe in $build or no wine" >&2
        exit 77
    fi
    [[ -d "$build/wine" ]] || { echo "skipped: no booted wine prefix in $build/wine (scripts/test --windows)" >&2; exit 77; }
    e2e_need Xvfb xdotool sox ffmpeg
    E2E_BUILD=$(cd "$build" && pwd)
    E2E_TMP=$(mktemp -d /tmp/tl-e2e-XXXXXX)
    trap e2e_wine_cleanup EXIT
    trap 'exit 130' INT TERM

    # A prefix of the test's own, from the build's booted one: the files are linked, the
    # registry and the users' folders copied (what the player and wine write to).
    export WINEPREFIX="$E2E_TMP/wine" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    cp -al "$build/wine/." "$WINEPREFIX/"
    rm -f "$WINEPREFIX"/*.reg
    cp "$build/wine"/*.reg "$WINEPREFIX/"
    # The unit tests' prefix draws with wine's null display driver; these windows go to Xvfb.
    sed -i '/^"Graphics"="null"/d' "$WINEPREFIX/user.reg"
    rm -rf "$WINEPREFIX/drive_c/users"
    cp -a "$build/wine/drive_c/users" "$WINEPREFIX/drive_c/"
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
    export SDL_AUDIODRIVER=dummy
    export TUNELARK_SPEECH_LOG_HOST="$E2E_TMP/speech.log"
    : >"$TUNELARK_SPEECH_LOG_HOST"
    export TUNELARK_SPEECH_LOG=$(e2e_winpath "$TUNELARK_SPEECH_LOG_HOST")
    E2E_SPEECH_MARK=0
    export TUNELARK_UPDATE_URL="http://127.0.0.1:9"

    E2E_APP="$E2E_TMP/app"
    mkdir -p "$E2E_APP/lib"
    cp "$build/tunelark.exe" "$E2E_APP/"
    cp "$build"/lib/*.dll "$E2E_APP/lib/" 2>/dev/null || true
    printf '[Playback]\nDeviceName=No sound\n' >"$E2E_APP/Tunelark.ini"

    e2e_start_xvfb
    wineserver -p
}

# The speech log as the shared helpers read it (the player writes it through its Windows path).
e2e_speech_mark() { E2E_SPEECH_MARK=$(wc -l <"$TUNELARK_SPEECH_LOG_HOST"); }
e2e_speech_since_mark() { tail -n +"$((E2E_SPEECH_MARK + 1))" "$TUNELARK_SPEECH_LOG_HOST" | tr -d '\r'; }

# e2e_start_player ARGS...: starts tunelark.exe in the background; E2E_PID is wine's process.
e2e_start_player() {
    E2E_STARTS=$((E2E_STARTS + 1))
    (cd "$E2E_APP" && exec wine "$E2E_APP/tunelark.exe" "$@") >"$E2E_TMP/player-$E2E_STARTS.log" 2>&1 &
    E2E_PID=$!
    e2e_track "$E2E_PID"
}

# The texts of the status bar of the window with this title, one a line.
e2e_wine_status() { wine "$E2E_BUILD/win-probe.exe" status "$1" 2>/dev/null | tr -d '\r'; }

# e2e_expect_status TITLE TEXT: waits until a field of the window's status bar says TEXT (alone
# or followed by " | " and more, as "Playing | 32 kbps").
e2e_expect_status() {
    local title=$1 want=$2 i got="" line
    for ((i = 0; i < 50; i++)); do
        got=$(e2e_wine_status "$title" || true)
        while IFS= read -r line; do
            [[ $line == "$want" || $line == "$want | "* ]] && { e2e_log "status bar: $line"; return 0; }
        done <<<"$got"
        sleep 0.2
    done
    e2e_fail "status bar of '$title': expected '$want', got '$(tr '\n' '|' <<<"$got")'"
}
