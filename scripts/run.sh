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
  exec "$bin/korvane-viewer" "$card"
fi
find "$card" -name '*.mp4' -o -name '*.MP4' -o -name '*.mov' | sort | xargs -r "$bin/korvane-probe"
