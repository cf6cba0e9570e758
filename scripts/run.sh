#!/usr/bin/env bash
# Sets up the machine, builds everything, makes a demo card and runs the main job on it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
card="${CARD_DIR:-$root/card}"
bin="$build/bin"
if [ ! -d "$card/Blackbox" ]; then
  if [ -x "$bin/korvane-sample-card" ]; then
    "$bin/korvane-sample-card" --demo "$card"
  else
    mkdir -p "$card/Blackbox"
    "$bin/korvane-sample-recording" --demo --channel front "$card/Blackbox/demo_front.mp4"
  fi
fi
if [ -x "$bin/korvane-viewer" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/korvane-viewer" "$card"
  fi
  # No desktop here: play the card off screen and keep a picture of the window.
  shot="$build/viewer-screenshot.png"
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    "$bin/korvane-viewer" --screenshot "$shot" --screenshot-delay 3000 "$card"
  echo "No display: the viewer ran off screen; its window is in $shot"
  exit 0
fi
find "$card" -name '*.mp4' -o -name '*.MP4' -o -name '*.mov' | sort | xargs -r "$bin/korvane-probe"
