#!/usr/bin/env bash
# Updating a portable Windows copy in the real player under wine: Help > Check for Updates finds
# a newer release on a loopback server, Yes downloads its Windows zip, the player says it
# restarts and closes; at its shutdown the new files take the old ones' places one by one (the
# running program renamed aside, as Windows allows), the user's Tunelark.ini and yt-dlp stay,
# and the new program starts.
# Usage: update_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: update_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"
e2e_need python3

# The portable copy, without the start-up check, and a yt-dlp of the user's.
printf '[Playback]\r\nDeviceName=No sound\r\nCheckForUpdates=0\r\n' >"$E2E_APP/Tunelark.ini"
echo "the user's yt-dlp" >"$E2E_APP/lib/yt-dlp.exe"
mkdir -p "$E2E_APP/docs"
echo "old readme" >"$E2E_APP/docs/readme.txt"

# The release: a zip whose tunelark.exe only notes that it was started.
web="$E2E_TMP/web"
release="$E2E_TMP/release"
mkdir -p "$web" "$release/lib" "$release/docs"
cp "$E2E_BUILD/win-probe.exe" "$release/tunelark.exe"
echo "new readme" >"$release/docs/readme.txt"
cp "$E2E_BUILD"/lib/*.dll "$release/lib/" 2>/dev/null || true
(cd "$release" && python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in os.walk("."):
        for f in files: z.write(os.path.join(folder, f), os.path.relpath(os.path.join(folder, f), "."))' \
    "$web/tunelark-999.0.0-x64-windows.zip")
cat >"$web/routes.json" <<'JSON'
[
  {"path": "/repos/quillhaven/Tunelark/releases", "type": "application/json",
   "body": "[{\"tag_name\": \"v999.0.0\", \"draft\": false, \"prerelease\": false, \"body\": \"**Version:** 999.0.0\", \"assets\": [{\"name\": \"tunelark-999.0.0-x86_64.tar.gz\", \"browser_download_url\": \"{BASE}/dl/none.tar.gz\"}, {\"name\": \"tunelark-999.0.0-x64-windows.zip\", \"browser_download_url\": \"{BASE}/dl/tunelark-999.0.0-x64-windows.zip\"}]}]"},
  {"path": "/dl/tunelark-999.0.0-x64-windows.zip", "file": "tunelark-999.0.0-x64-windows.zip", "type": "application/zip"}
]
JSON
e2e_start_web_server "$web"
export TUNELARK_UPDATE_URL="$E2E_WEB_BASE"
export no_proxy=127.0.0.1,localhost

e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark" 60)
sleep 0.5
e2e_accept_update "$wid" 999.0.0 60
e2e_expect_exit "$player" 0 "the updated player" 60

text=$(for ((i = 0; i < 200; i++)); do [[ -s $E2E_APP/started.txt ]] && break; sleep 0.1; done; tr -d '\r' <"$E2E_APP/started.txt" 2>/dev/null)
[[ $text == started* ]] || e2e_fail "the new copy was not started"
e2e_log "new copy: $text"
cmp -s "$E2E_APP/tunelark.exe" "$E2E_BUILD/win-probe.exe" || e2e_fail "tunelark.exe was not replaced"
e2e_assert_eq "$(tr -d '\r' <"$E2E_APP/docs/readme.txt")" "new readme" "the readme of the copy in place"
e2e_assert_eq "$(tr -d '\r' <"$E2E_APP/lib/yt-dlp.exe")" "the user's yt-dlp" "the user's yt-dlp"
grep -q '^DeviceName=No sound' "$E2E_APP/Tunelark.ini" || e2e_fail "the user's Tunelark.ini was replaced"
e2e_log "update_test passed"
