#!/bin/bash
# Repairs a generated 60 s demo-size pair (1920x1080 front, 1280x720 rear) broken both ways
# (no index; cut inside the media data), each against cp of the same file in the same run.
#   bench/repair/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin=$build/bin
data=$build/bench-data/repair
mkdir -p "$data"
# Files are made again whenever the generator is newer than them. The reference is another
# drive (seed) of the same camera; "intact" is the broken files before the break.
make() {
  local file=$data/$1; shift
  if [ ! -f "$file" ] || [ "$bin/korvane-sample-recording" -nt "$file" ]; then
    "$bin/korvane-sample-recording" --demo "$@" "$file"
  fi
}
for channel in front rear; do
  make "$channel-reference.mp4" --channel "$channel" --seed 1
  make "$channel-intact.mp4" --channel "$channel" --seed 2
  make "$channel-no-moov.mp4" --channel "$channel" --seed 2 --broken no-moov
  make "$channel-truncated.mp4" --channel "$channel" --seed 2 --broken truncated
done
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
for channel in front rear; do
  for kind in no-moov truncated; do
    "$bin/korvane-bench-repair" "$bin/korvane-repair" "$data/$channel-reference.mp4" \
      "$data/$channel-$kind.mp4" "$data/$channel-intact.mp4" "$runs" >>"$report" || status=1
  done
done
echo "== repair (goals: every held picture and audio frame back, a clean decode, at least 0.5x"
echo "   the speed of cp + sync, process against process; load average $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$report"
[ $status = 0 ] || echo "A GOAL WAS MISSED"
exit $status
