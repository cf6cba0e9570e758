#!/usr/bin/env bash
# Under a real X server, the viewer's main window names the desktop entry it belongs to (its
# class is the entry's StartupWMClass) and carries the program's icon, so a taskbar shows the
# right picture and groups it with its menu entry.
set -euo pipefail
build="$1"
work="$2"
source_dir="$3"
rm -rf "$work"
mkdir -p "$work/xdg"
fail() { echo "window identity: $*" >&2; exit 1; }
"$build/bin/korvane-sample-card" "$work/card" >/dev/null || fail "cannot make a sample card"
wmclass="$(sed -n 's/^StartupWMClass=//p' "$source_dir/resources/org.korvane.Viewer.desktop")"
[ -n "$wmclass" ] || fail "the desktop entry has no StartupWMClass"

cat >"$work/inside.sh" <<'INNER'
set -u
viewer="$1"; card="$2"; out="$3"
"$viewer" "$card" >"$out/viewer.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
# Waits for the window itself (bounded generously), never for a time the machine might need.
# The window is named before its class and icon are set, all of them before it is mapped: only
# a mapped window of that name is the one to read.
win=""
for _ in $(seq 1 600); do
  for id in $(xwininfo -root -tree | awk '/"Korvane Viewer"/ {print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      win="$id"
      break
    fi
  done
  [ -n "$win" ] && break
  kill -0 $pid 2>/dev/null || { echo "viewer ended"; exit 1; }
  sleep 0.1
done
[ -n "$win" ] || { echo "no window"; exit 1; }
xprop -id "$win" WM_CLASS >"$out/class.txt"
xprop -id "$win" -notype 32c _NET_WM_ICON | head -c 4096 >"$out/icon.txt"
INNER
# A folder of its own for the single-instance socket, so a viewer another test runs meanwhile
# does not take this one's start as a hand-over.
mkdir -m 700 "$work/run"
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/xdg" XDG_RUNTIME_DIR="$work/run"
[ "$(id -u)" != 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
# An X server of its own, which takes a free display number itself and then says which: a
# number looked for first and taken after could meanwhile go to a server another test or
# checkout starts, and the viewer would meet that server instead.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
# The number is written once the server takes connections (bounded generously).
for _ in $(seq 1 600); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "the X server did not start"; }
  sleep 0.1
done
grep -q . "$work/display" || fail "the X server gave no display"
DISPLAY=":$(head -n 1 "$work/display")" bash "$work/inside.sh" "$build/bin/korvane-viewer" \
  "$work/card" "$work" || { cat "$work/viewer.log" >&2; fail "the viewer's window did not show"; }
grep -qF "= \"korvane-viewer\", \"$wmclass\"" "$work/class.txt" ||
  fail "WM_CLASS is $(cat "$work/class.txt"), the entry says $wmclass"
# 32-bit cardinals: width, height, then the pixels.
grep -qE '_NET_WM_ICON = [1-9][0-9]*, [1-9][0-9]*, ' "$work/icon.txt" || fail "no icon on the window"
echo "window identity: class $wmclass and an icon"
