#!/usr/bin/env bash
# Installs the build into a scratch prefix and the Debian package into a scratch root, and starts
# each installed viewer off screen on a sample card: it must find its data files in
# share/korvane-viewer/ and show its window. Also validates the desktop entry and the metainfo.
set -euo pipefail
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/xdg"
fail() { echo "install test: $*" >&2; exit 1; }

"$build/bin/korvane-sample-card" "$work/card" >/dev/null || fail "cannot make a sample card"

# Starts an installed viewer on the card and checks that its window was drawn.
start_viewer() {
  local bin="$1" name="$2"
  [ ! -e "$(dirname "$bin")/ResStorage.dat" ] || fail "$name: data file beside the program"
  local shot="$work/$name.png"
  timeout 120 "$bin" --screenshot "$shot" --screenshot-delay 1500 "$work/card" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; fail "$name: viewer exited with $?"; }
  [ -s "$shot" ] || fail "$name: no window picture"
  [[ "$("$bin" --version)" == "korvane-viewer "* ]] || fail "$name: --version"
}

# A staged install, as cmake --install lays it out.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/korvane-viewer bin/korvane-probe bin/korvane-repair share/korvane-viewer/ResStorage.dat \
         share/korvane-viewer/KorvaneViewerRes.dat share/applications/org.korvane.Viewer.desktop \
         share/metainfo/org.korvane.Viewer.metainfo.xml \
         share/icons/hicolor/256x256/apps/korvane-viewer.png \
         share/icons/hicolor/16x16/apps/korvane-viewer.png; do
  [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done
start_viewer "$work/prefix/bin/korvane-viewer" prefix

desktop-file-validate "$work/prefix/share/applications/org.korvane.Viewer.desktop" ||
  fail "desktop entry does not validate"
appstreamcli validate --no-net --pedantic "$work/prefix/share/metainfo/org.korvane.Viewer.metainfo.xml" ||
  fail "metainfo does not validate"

# The Debian package, unpacked into a scratch root.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) ||
  fail "cpack failed"
deb="$(ls "$work"/package/korvane-viewer_*.deb)"
info="$(dpkg-deb --info "$deb")"
grep -q '^ Depends: .*libqt6widgets6' <<<"$info" || fail "package lacks computed dependencies"
grep -q '^ Maintainer: ' <<<"$info" || fail "package lacks a maintainer"
dpkg -x "$deb" "$work/root"
start_viewer "$work/root/usr/bin/korvane-viewer" package
echo "install test: staged install and package both start"
