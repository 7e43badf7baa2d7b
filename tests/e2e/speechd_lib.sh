# A private Speech Dispatcher whose only output module writes each message as one line to a
# file instead of speaking it. Used by the end-to-end test and the latency benchmark.
#
#   source tests/e2e/speechd_lib.sh
#   speechd_start DIR [DELAY]   # config, socket and the spoken-text file under DIR; DELAY seconds
#                               # of "synthesis" before each line is written (default 0)
#   ... SPEECHD_ADDRESS is exported, SPEECHD_PID is the daemon, SPEECHD_SPOKEN the file ...
#   speechd_stop                # ends the daemon and its module by PID
#
# The daemon runs in the foreground (-s) with no idle timeout (-t 0), so its PID is known.

SPEECHD_PID=""
SPEECHD_MODULE_PID=""
SPEECHD_SPOKEN=""

speechd_installed() { command -v speech-dispatcher >/dev/null 2>&1 && [[ -x /usr/lib/speech-dispatcher-modules/sd_generic ]]; }

speechd_start() {
    local dir=$1 delay=${2:-0} i synth
    mkdir -p "$dir/conf/modules" "$dir/log" "$dir/run"
    SPEECHD_SPOKEN="$dir/spoken.txt"
    : >"$SPEECHD_SPOKEN"
    # The audio output is never used by this module, but the daemon insists on opening one:
    # ALSA's null device is always there.
    cat >"$dir/conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$dir/log"
DefaultLanguage "en"
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "textfile" "sd_generic" "textfile.conf"
DefaultModule textfile
CONF
    # In the module file \' is a quote and \\\\ a backslash for the shell; $DATA is the text
    # with its quotes already escaped by the module. The unit separator as the only delimiter
    # keeps a message with sentences in one piece.
    synth="printf %s\\\\\\\\n \\'\$DATA\\' >> $SPEECHD_SPOKEN"
    [[ $delay != 0 ]] && synth="sleep $delay; $synth"
    {
        printf 'GenericExecuteSynth "%s"\n' "$synth"
        printf 'GenericMaxChunkLength 100000\n'
        printf 'GenericDelimiters "\037"\n'
        for lang in c en en-us en-gb fr; do printf 'GenericLanguage "%s" "en" "utf-8"\n' "$lang"; done
        printf 'AddVoice "en" "MALE1" "en"\n'
    } >"$dir/conf/modules/textfile.conf"

    export SPEECHD_ADDRESS="unix_socket:$dir/run/speechd.sock"
    speech-dispatcher -s -t 0 -C "$dir/conf" -c unix_socket -S "$dir/run/speechd.sock" -P "$dir/run/pid" \
        >"$dir/log/daemon.out" 2>&1 &
    SPEECHD_PID=$!
    declare -F e2e_track >/dev/null && e2e_track "$SPEECHD_PID"
    for ((i = 0; i < 100; i++)); do
        [[ -S "$dir/run/speechd.sock" ]] && break
        kill -0 "$SPEECHD_PID" 2>/dev/null || break
        sleep 0.05
    done
    [[ -S "$dir/run/speechd.sock" ]] || { echo "speech-dispatcher did not start:" >&2; cat "$dir/log/"* >&2; return 1; }
    SPEECHD_MODULE_PID=$(pgrep -P "$SPEECHD_PID" sd_generic | head -n 1 || true)
    if [[ -n "$SPEECHD_MODULE_PID" ]]; then declare -F e2e_track >/dev/null && e2e_track "$SPEECHD_MODULE_PID"; fi
    return 0
}

speechd_stop() {
    local pid i
    for pid in $SPEECHD_PID $SPEECHD_MODULE_PID; do kill -TERM "$pid" 2>/dev/null || true; done
    for ((i = 0; i < 40; i++)); do
        kill -0 "$SPEECHD_PID" 2>/dev/null || break
        sleep 0.05
    done
    for pid in $SPEECHD_PID $SPEECHD_MODULE_PID; do kill -KILL "$pid" 2>/dev/null || true; done
    wait "$SPEECHD_PID" 2>/dev/null || true
    SPEECHD_PID=""
    SPEECHD_MODULE_PID=""
}

# speechd_start_tagged DIR TAG=PATTERN... : a private daemon that tells its clients apart. Each
# client whose name matches PATTERN ("*orca*") is routed to its own output module, which appends
# "[TAG] TEXT" to SPEECHD_SPOKEN when it starts a message and "[TAG] /end" once it has "spoken"
# it (a pause of 0.2 s plus 10 ms a character). A message stopped by the next one thus shows a
# start line and no end line; the daemon speaks one message at a time, so an end line always
# follows its start line at once. Clients matching no pattern are tagged "other".
speechd_start_tagged() {
    local dir=$1 i route tag pattern
    shift
    mkdir -p "$dir/conf/modules" "$dir/log" "$dir/run"
    SPEECHD_SPOKEN="$dir/spoken.txt"
    : >"$SPEECHD_SPOKEN"
    cat >"$dir/say.sh" <<SAY
#!/bin/sh
printf '[%s] %s\n' "\$1" "\$2" >>"$SPEECHD_SPOKEN"
sleep \$(awk -v n="\${#2}" 'BEGIN { print 0.2 + n * 0.01 }')
printf '[%s] /end\n' "\$1" >>"$SPEECHD_SPOKEN"
SAY
    chmod +x "$dir/say.sh"
    {
        printf 'LogLevel 3\nLogDir "%s"\nDefaultLanguage "en"\n' "$dir/log"
        printf 'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
        printf 'AddModule "other" "sd_generic" "other.conf"\n'
        for route in "$@"; do printf 'AddModule "%s" "sd_generic" "%s.conf"\n' "${route%%=*}" "${route%%=*}"; done
        printf 'DefaultModule other\n'
        for route in "$@"; do
            printf 'BeginClient "%s"\nDefaultModule %s\nEndClient\n' "${route#*=}" "${route%%=*}"
        done
    } >"$dir/conf/speechd.conf"
    for tag in other "${@%%=*}"; do
        {
            # \' is a quote for the shell; $DATA comes with its quotes escaped by the module.
            printf 'GenericExecuteSynth "%s %s \\'"'"'$DATA\\'"'"'"\n' "$dir/say.sh" "$tag"
            printf 'GenericMaxChunkLength 100000\n'
            printf 'GenericDelimiters "\037"\n'
            for lang in c en en-us en-gb fr; do printf 'GenericLanguage "%s" "en" "utf-8"\n' "$lang"; done
            printf 'AddVoice "en" "MALE1" "en"\n'
        } >"$dir/conf/modules/$tag.conf"
    done

    export SPEECHD_ADDRESS="unix_socket:$dir/run/speechd.sock"
    speech-dispatcher -s -t 0 -C "$dir/conf" -c unix_socket -S "$dir/run/speechd.sock" -P "$dir/run/pid" \
        >"$dir/log/daemon.out" 2>&1 &
    SPEECHD_PID=$!
    declare -F e2e_track >/dev/null && e2e_track "$SPEECHD_PID"
    for ((i = 0; i < 200; i++)); do
        [[ -S "$dir/run/speechd.sock" ]] && break
        kill -0 "$SPEECHD_PID" 2>/dev/null || break
        sleep 0.05
    done
    [[ -S "$dir/run/speechd.sock" ]] || { echo "speech-dispatcher did not start:" >&2; cat "$dir/log/"* >&2; return 1; }
    # The modules are the daemon's children; they are ended by PID too.
    if declare -F e2e_track >/dev/null; then
        for i in $(pgrep -P "$SPEECHD_PID" || true); do e2e_track "$i"; done
    fi
    return 0
}
