#!/usr/bin/env bash
# The Windows packages under wine: the portable zip holds the portable copy; the installer
# installs silently per user into local application data, with its marker, shortcut and
# uninstaller; the installed copy keeps its settings in the roaming application data and,
# asked to, associates the file types; the uninstaller takes everything away again and gives
# the program that opened a type before its association back.
# Usage: installer_test.sh BUILD_WINDOWS_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${1:?usage: installer_test.sh BUILD_WINDOWS_DIR}
e2e_wine_setup "$build"
e2e_need makensis python3

# ---- the packages ------------------------------------------------------------------------------------
version=$(sed -n 's/^project(Tunelark VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../../CMakeLists.txt")
cmake --build "$build" --target package >"$E2E_TMP/package.log" 2>&1 || { cat "$E2E_TMP/package.log" >&2; e2e_fail "the package target failed"; }
zip="$build/tunelark-$version-x64-windows.zip"
setup="$build/tunelark-$version-x64-setup.exe"
[[ -s $zip && -s $setup ]] || e2e_fail "missing $zip or $setup"
entries=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for want in tunelark.exe tunelark-cli.exe lib/SDL2.dll docs/readme.txt; do
    grep -qxF "$want" <<<"$entries" || e2e_fail "the zip has no $want: $(tr '\n' ' ' <<<"$entries")"
done
grep -q 'installed.txt' <<<"$entries" && e2e_fail "the portable zip holds installed.txt"
e2e_log "the zip holds the portable copy"

# ---- a silent install, associations asked for -----------------------------------------------------------
users=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local | sed 's:/AppData/Local$::' | tr ' ' '\n' | grep -v '/Public$' | head -n 1)
[[ -d $users ]] || e2e_fail "no user folder in the wine prefix"
target="$users/AppData/Local/Programs/Tunelark"
# .mp3 opens with another program before: it gets it back at the uninstall.
wine reg add 'HKCU\Software\Classes\.mp3' /ve /d Other.Player /f >/dev/null 2>&1 || e2e_fail "cannot write the registry"
wine "$setup" /S /ASSOCIATE >"$E2E_TMP/setup.log" 2>&1 || e2e_fail "the installer failed: $(cat "$E2E_TMP/setup.log")"
for f in tunelark.exe tunelark-cli.exe lib/SDL2.dll docs/readme.txt installed.txt uninstall.exe; do
    [[ -f "$target/$f" ]] || e2e_fail "not installed: $target/$f"
done
[[ -f "$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tunelark.lnk" ]] ||
    e2e_fail "no Start-menu shortcut"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tunelark' /v UninstallString 2>/dev/null |
    grep -q 'uninstall.exe' || e2e_fail "no uninstaller registered under HKEY_CURRENT_USER"
e2e_log "installed into $target"

# ---- the installed copy keeps its settings in AppData and registers the file types ---------------------
media="$E2E_TMP/media"
mkdir -p "$media"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=60" -ac 1 -ar 22050 -b:a 32k "$media/tone.mp3"
roaming_ini="$users/AppData/Roaming/Tunelark/Tunelark.ini"
grep -q '^RegisterFileTypes=1' "$roaming_ini" || e2e_fail "the installer did not keep the associations' choice"
printf '[Playback]\r\nDeviceName=No sound\r\nRegisterFileTypes=1\r\n' >"$roaming_ini"
E2E_APP="$target" e2e_start_player "$(e2e_winpath "$media/tone.mp3")"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.mp3" 60)
e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing the installed player" 60
[[ -e "$target/Tunelark.ini" ]] && e2e_fail "the installed copy wrote its settings beside itself"
grep -q '^\[Playback\]' "$roaming_ini" || e2e_fail "no settings in $roaming_ini"
assoc=$(wine reg query 'HKCU\Software\Classes\.mp3' /ve 2>/dev/null | tr -d '\r')
grep -q 'Tunelark.AudioFile' <<<"$assoc" || e2e_fail ".mp3 is not associated: $assoc"
command=$(wine reg query 'HKCU\Software\Classes\Tunelark.AudioFile\shell\open\command' /ve 2>/dev/null | tr -d '\r')
grep -qi 'Programs\\Tunelark\\tunelark.exe" "%1"' <<<"$command" || e2e_fail "open command: $command"
e2e_log "the installed copy keeps its settings in AppData and opens .mp3"

# ---- the installed copy updates itself through the release's installer --------------------------------
# The release offers both files; an installed copy takes the installer (the zip is not even
# served), runs it silently once it has closed, and the installer starts the player again.
web="$E2E_TMP/web"
mkdir -p "$web"
cp "$setup" "$web/tunelark-999.0.0-x64-setup.exe"
cat >"$web/routes.json" <<'JSON'
[
  {"path": "/repos/quillhaven/Tunelark/releases", "type": "application/json",
   "body": "[{\"tag_name\": \"v999.0.0\", \"draft\": false, \"prerelease\": false, \"body\": \"**Version:** 999.0.0\", \"assets\": [{\"name\": \"tunelark-999.0.0-x64-windows.zip\", \"browser_download_url\": \"{BASE}/dl/missing.zip\"}, {\"name\": \"tunelark-999.0.0-x64-setup.exe\", \"browser_download_url\": \"{BASE}/dl/tunelark-999.0.0-x64-setup.exe\"}]}]"},
  {"path": "/dl/tunelark-999.0.0-x64-setup.exe", "file": "tunelark-999.0.0-x64-setup.exe", "type": "application/octet-stream"}
]
JSON
e2e_start_web_server "$web"
export TUNELARK_UPDATE_URL="$E2E_WEB_BASE"
export no_proxy=127.0.0.1,localhost
printf '[Playback]\r\nDeviceName=No sound\r\nCheckForUpdates=0\r\n' >"$roaming_ini"
E2E_APP="$target" e2e_start_player
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark" 60)
sleep 0.5
e2e_accept_update "$wid" 999.0.0 60
e2e_expect_exit "$player" 0 "the player that updates itself" 60
grep -q 'GET /dl/tunelark-999.0.0-x64-setup.exe' "$E2E_TMP/web.log" || e2e_fail "the installer was not downloaded: $(cat "$E2E_TMP/web.log")"
# The installer's player: a new process, which this script did not start.
wid=$(e2e_wait_title "Tunelark" 90)
[[ -f "$target/installed.txt" ]] || e2e_fail "the update lost installed.txt"
e2e_key "$wid" alt+F4
for ((i = 0; i < 300; i++)); do e2e_find_title "Tunelark" >/dev/null || break; sleep 0.1; done
e2e_find_title "Tunelark" >/dev/null && e2e_fail "the updated player did not close"
e2e_log "the installed copy updated itself through the installer and started again"

# ---- the uninstaller takes it all away --------------------------------------------------------------------
# (It copies itself aside and runs from there: the folder goes a moment after it returns.)
wine "$target/uninstall.exe" /S >/dev/null 2>&1 || true
for ((i = 0; i < 300; i++)); do [[ -e "$target" ]] || break; sleep 0.1; done
[[ -e "$target" ]] && e2e_fail "the uninstaller left $target: $(ls -R "$target" | head)"
[[ -e "$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tunelark.lnk" ]] && e2e_fail "the shortcut stayed"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tunelark' >/dev/null 2>&1 &&
    e2e_fail "the uninstaller's registration stayed"
assoc=$(wine reg query 'HKCU\Software\Classes\.mp3' /ve 2>/dev/null | tr -d '\r')
grep -q 'Other.Player' <<<"$assoc" || e2e_fail ".mp3 did not go back to the program it had before: $assoc"
wine reg query 'HKCU\Software\Classes\.wav' /ve 2>/dev/null | grep -q 'Tunelark.AudioFile' &&
    e2e_fail ".wav is still associated after the uninstall"
e2e_log "installer_test passed"
