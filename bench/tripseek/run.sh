#!/bin/bash
# Seeks on the trip's position slider of the running viewer (offscreen), inside the recording
# shown and into the next one, on a card of two consecutive demo pairs (1920x1080 front,
# 1280x720 rear, 30 fps, made again when the generator is newer); then pinned to two cores.
#   bench/tripseek/run.sh [BUILD_DIR] [SEEKS]
set -euo pipefail
build=${1:-build}
seeks=${2:-20}
bin=$build/bin
card=$build/bench-data/tripseek/card
mkdir -p "$card/Blackbox" "$card/Event"
for part in 094000:2026_01_15_09h_40m_00s 094020:2026_01_15_09h_40m_20s; do
  for channel in front rear; do
    letter=F
    [ "$channel" = rear ] && letter=R
    file=$card/Blackbox/${part##*:}_${letter}_norm.mp4
    if [ ! -f "$file" ] || [ "$bin/korvane-sample-recording" -nt "$file" ]; then
      "$bin/korvane-sample-recording" --demo --channel "$channel" --seconds 20 \
        --time "20260115${part%%:*}" "$file"
    fi
  done
done
for pin in "" "taskset -c 0,1"; do
  echo "=== cores: ${pin:-all}"
  $pin "$bin/korvane-bench-tripseek" "$card" --seeks "$seeks" 2>/dev/null || true
done
