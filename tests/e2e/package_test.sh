#!/usr/bin/env bash
# The Debian package: cpack builds it from the build folder, it holds the programs, the desktop
# entry, the metainfo and the icons, depends on runtime libraries only, and the unpacked program
# answers --version.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool (scripts/install-deps installs it)"
done
[[ -x "$build/tunelark" ]] || fail "no player at $build/tunelark"
tmp=$(mktemp -d /tmp/tl-pkg-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { tail -n 20 "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$tmp"/out/tunelark_*.deb 2>/dev/null | head -n 1)
[[ -n $deb ]] || fail "no .deb made"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tunelark ./usr/bin/tunelark-cli ./usr/share/applications/tunelark.desktop \
    ./usr/share/metainfo/tunelark.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/tunelark.svg \
    ./usr/share/icons/hicolor/48x48/apps/tunelark.png ./usr/share/icons/hicolor/256x256/apps/tunelark.png \
    ./usr/share/doc/tunelark/readme.txt ./usr/share/tunelark/installed.txt; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *xdg-utils* ]] || fail "Depends lacks xdg-utils: $depends"
for loaded in libsdl2-2.0-0 libfluidsynth3; do   # loaded at run time, so shlibdeps cannot see them
  [[ $depends == *$loaded* ]] || fail "Depends lacks $loaded: $depends"
done
[[ $depends == *libwxgtk3.2* ]] || fail "Depends lacks the toolkit (shlibdeps did not run): $depends"
if grep -qE -- '-dev( |,|$)' <<<"$depends"; then fail "Depends names a -dev package: $depends"; fi
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *speech-dispatcher* && $recommends == *yt-dlp* ]] || fail "Recommends: $recommends"

dpkg-deb -x "$deb" "$tmp/root"
version=$(DISPLAY= "$tmp/root/usr/bin/tunelark" --version | head -n 1)
[[ $version == "tunelark "* ]] || fail "--version of the unpacked program: $version"
echo "[e2e] package: $(basename "$deb"), $version"
