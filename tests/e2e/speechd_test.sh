#!/usr/bin/env bash
# Speech through a real Speech Dispatcher: a private daemon whose output module writes each
# message to a file, and `tunelark-cli say`, which speaks the way the player does (queue, flush,
# bridge, engine). Usage: speechd_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/speechd_lib.sh"
build="${1:?usage: speechd_test.sh BUILD_DIR}"
cli="$build/tunelark-cli"

if ! speechd_installed; then
    echo "SKIP: speech-dispatcher is not installed (scripts/install-deps installs it)"
    exit 77
fi
[[ -x "$cli" ]] || e2e_fail "no $cli"

E2E_TMP=$(mktemp -d /tmp/tl-speechd-XXXXXX)
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM
# Nothing of the user's own speech setup is touched, and the log engine stays off.
export HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/runtime" XDG_CONFIG_HOME="$E2E_TMP/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/speech-dispatcher"
chmod 700 "$XDG_RUNTIME_DIR"
# A client that loses its daemon must not start the machine's own one behind the test's back.
echo "DisableAutoSpawn" >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
unset TUNELARK_SPEECH_LOG

# say TEXT...: runs the tool (at most 10 s) and leaves its output in $out and exit code in $rc.
say() {
    rc=0
    out=$(timeout 10 "$cli" say "$@" 2>"$E2E_TMP/say.err") || rc=$?
}

# ---- every message arrives whole, through the Speech Dispatcher engine ----------------------------
# Each message takes 0.3 s to "synthesize": the tool must wait for the end of speech before its
# shutdown stops speech, or nothing would be written.
speechd_start "$E2E_TMP/slow" 0.3 || e2e_fail "private speech-dispatcher did not start"
e2e_log "daemon $SPEECHD_PID on $SPEECHD_ADDRESS"

say "Playing first.wav, 1 of 3. Volume 80%"
e2e_assert_eq "$rc" 0 "exit code of say"
e2e_assert_eq "$out" "engine: Speech Dispatcher" "engine named by say"
e2e_assert_eq "$(cat "$SPEECHD_SPOKEN")" "Playing first.wav, 1 of 3. Volume 80%" "spoken text"

: >"$SPEECHD_SPOKEN"
say "Piste suivante : « déjà vu »" "it's done" "second line"
e2e_assert_eq "$rc" 0 "exit code of say with three texts"
e2e_assert_eq "$(cat "$SPEECHD_SPOKEN")" $'Piste suivante : « déjà vu »\nit\'s done\nsecond line' "three texts in order"
speechd_stop

# ---- a daemon that goes away mid-session: no crash, the next text finds no engine -----------------
speechd_start "$E2E_TMP/crash" 1.5 || e2e_fail "second speech-dispatcher did not start"
timeout 15 "$cli" say "spoken while the daemon dies" "after the daemon died" >"$E2E_TMP/crash.out" 2>"$E2E_TMP/crash.err" &
cli_pid=$!
e2e_track "$cli_pid"
sleep 0.5   # the first text is being "synthesized"
kill -KILL "$SPEECHD_PID" "$SPEECHD_MODULE_PID" 2>/dev/null || true
rc=0
wait "$cli_pid" || rc=$?
# The second text finds no engine, or (on a loaded machine) is still taken by the dying
# connection, which counts as spoken while the engine still looks connected. Either way the tool
# neither hangs (124) nor dies (139 SIGSEGV, 141 SIGPIPE).
[[ $rc == 0 || $rc == 1 ]] || e2e_fail "exit code after the daemon died: $rc (124 = hung, 139 = crashed, 141 = SIGPIPE)"
[[ "$(head -n 1 "$E2E_TMP/crash.out")" == "engine: Speech Dispatcher" ]] || e2e_fail "first text: $(cat "$E2E_TMP/crash.out")"
speechd_stop

# ---- no daemon at all: the tool ends quickly and says so --------------------------------------------
export SPEECHD_ADDRESS="unix_socket:$E2E_TMP/nobody/speechd.sock"
say "into the void"
e2e_assert_eq "$rc" 1 "exit code without a daemon"
e2e_assert_eq "$out" "engine: none" "engine without a daemon"

echo "PASS: speechd_test"
