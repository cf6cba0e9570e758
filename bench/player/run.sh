#!/bin/bash
# Plays a generated 1920x1080 front + 1280x720 rear pair (30 fps) at 1x, 2x and 4x, the
# switch into a next pair at 1x and 4x, and
# measures seeks, each against ffmpeg decoding the same files in the same run; then all of it
# again pinned to two cores (both sides under the same taskset).
#   bench/player/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
length=${2:-20}
bin=$build/bin
data=$build/bench-data/player
mkdir -p "$data"
front=$data/front-1080p-${length}s.mp4
rear=$data/rear-720p-${length}s.mp4
# The pair is made again whenever the generator is newer than it.
for channel in front rear; do
  file=$front
  [ "$channel" = rear ] && file=$rear
  if [ ! -f "$file" ] || [ "$bin/korvane-sample-recording" -nt "$file" ]; then
    "$bin/korvane-sample-recording" --demo --channel "$channel" --seconds "$length" "$file"
  fi
done
# Two consecutive pairs for the switch into the next recording.
for part in a:10 b:6; do
  for channel in front rear; do
    file=$data/trip-${part%%:*}-$channel.mp4
    if [ ! -f "$file" ] || [ "$bin/korvane-sample-recording" -nt "$file" ]; then
      "$bin/korvane-sample-recording" --demo --channel "$channel" --seconds "${part##*:}" "$file"
    fi
  done
done
for pin in "" "taskset -c 0,1"; do
  echo "=== cores: ${pin:-all}"
  for speed in 1 2 4; do
    echo "== ${speed}x"
    $pin "$bin/korvane-bench-playback" "$front" "$rear" --speed "$speed" 2>/dev/null | grep -v 'hr = '
  done
  for speed in 1 4; do
    echo "== ${speed}x across a switch"
    $pin "$bin/korvane-bench-playback" "$data/trip-a-front.mp4" "$data/trip-a-rear.mp4" \
      --next "$data/trip-b-front.mp4" --next "$data/trip-b-rear.mp4" --speed "$speed" 2>/dev/null |
      grep -v 'hr = '
  done
  echo "== seek"
  $pin "$bin/korvane-bench-playback" "$front" "$rear" --speed 1 --seconds 2 --seeks 5 2>/dev/null |
    grep -v 'hr = '
done
