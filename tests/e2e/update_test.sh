#!/usr/bin/env bash
# Updating a tarball copy in the real player: Help > Check for Updates finds a newer release on a
# loopback server, Yes downloads the tarball, the player says it restarts and closes; at its
# shutdown the new copy is swapped in where the old one lay (the user's Tunelark.ini and database
# kept) and started.
# Usage: update_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: update_test.sh BUILD_DIR}"
e2e_need tar python3

# A portable copy in a folder of its own, without the start-up check.
E2E_APP="$E2E_TMP/apps/Tunelark"
mkdir -p "$E2E_APP"
cp "$1/tunelark" "$E2E_APP/"
printf '[Playback]\nDeviceName=No sound\nCheckForUpdates=0\n' >"$E2E_APP/Tunelark.ini"
echo "old readme" >"$E2E_APP/readme.txt"

# The release: a tarball whose program only notes that it was started, with its arguments.
web="$E2E_TMP/web"
release="$E2E_TMP/release/tunelark-999.0.0-x86_64"
mkdir -p "$web" "$release"
printf '#!/bin/sh\necho "started $$ $*" > "$(dirname "$0")/started.txt"\n' >"$release/tunelark"
chmod 755 "$release/tunelark"
echo "new readme" >"$release/readme.txt"
tar -C "$E2E_TMP/release" -czf "$web/tunelark-999.0.0-x86_64.tar.gz" tunelark-999.0.0-x86_64
cat >"$web/routes.json" <<'JSON'
[
  {"path": "/repos/quillhaven/Tunelark/releases", "type": "application/json",
   "body": "[{\"tag_name\": \"v999.0.0\", \"draft\": false, \"prerelease\": false, \"body\": \"**Version:** 999.0.0\", \"assets\": [{\"name\": \"tunelark-999.0.0-x86_64.tar.gz\", \"browser_download_url\": \"{BASE}/dl/tunelark-999.0.0-x86_64.tar.gz\"}]}]"},
  {"path": "/dl/tunelark-999.0.0-x86_64.tar.gz", "file": "tunelark-999.0.0-x86_64.tar.gz", "type": "application/gzip"}
]
JSON
e2e_start_web_server "$web"
export TUNELARK_UPDATE_URL="$E2E_WEB_BASE"
export no_proxy=127.0.0.1,localhost

e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark")
sleep 0.5
e2e_accept_update "$wid" 999.0.0
e2e_expect_exit "$player" 0 "the updated player" 30

text=$(for ((i = 0; i < 100; i++)); do [[ -s $E2E_APP/started.txt ]] && break; sleep 0.1; done; cat "$E2E_APP/started.txt" 2>/dev/null)
[[ $text == started* ]] || e2e_fail "the new copy was not started"
e2e_log "new copy: $text"
e2e_assert_eq "$(cat "$E2E_APP/readme.txt")" "new readme" "the readme of the copy in place"
e2e_assert_eq "$(e2e_ini_get Playback DeviceName)" "No sound" "the user's Tunelark.ini in the new copy"
[[ -s $E2E_APP/Tunelark.db ]] || e2e_fail "the database of the portable copy was not kept"
left=$(find "$E2E_TMP/apps" -mindepth 1 -maxdepth 1 -name '.tunelark-update-*' | wc -l)
e2e_assert_eq "$left" 0 "folders left beside the copy"
echo "PASS"
