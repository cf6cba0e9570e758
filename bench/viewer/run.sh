#!/bin/bash
# The viewer as a user runs it against mpv playing the same demo pair in two windows with its
# software X11 output: both under one Xvfb, side by side over the same window of time, CPU time
# of each whole process tree (the viewer's web engine processes included) from /proc. Once on
# all cores, once with each side pinned to two cores of its own. The viewer has its playlist,
# map and sensor panels open, on screen.
#   bench/viewer/run.sh [BUILD_DIR] [SECONDS] [RUNS]
# Fails (status 1) when the median ratio of either set of runs is above the goal, 1.25.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-30}
runs=${3:-3}
warmup=6
bin=$build/bin
data=$build/bench-data/viewer
mkdir -p "$data"

if ! command -v mpv >/dev/null; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends mpv >/dev/null
fi
card=$data/card
if [ ! -d "$card" ] || [ "$bin/korvane-sample-card" -nt "$card" ]; then
  rm -rf "$card"
  "$bin/korvane-sample-card" --demo "$card" >/dev/null
fi
# Offline tiles around the demo track, so the map draws a real map without a connection.
tiles=$data/demo.mbtiles
if [ ! -f "$tiles" ] || [ "$bin/korvane-sample-tiles" -nt "$tiles" ]; then
  "$bin/korvane-sample-tiles" "$tiles" 47.30 8.45 47.42 8.62 10 15 >/dev/null
fi
front=$card/Blackbox/2026_01_15_09h_30m_00s_F_norm.mp4
rear=$card/Blackbox/2026_01_15_09h_30m_00s_R_norm.mp4

if [ -z "${KV_BENCH_INSIDE:-}" ]; then
  export KV_BENCH_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$build" "$seconds" "$runs"
fi

tick=$(getconf CLK_TCK)
# utime + stime of a process and all its descendants, in clock ticks.
tree_ticks() {
  local total=0 pid kids
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
    kids=$(cat /proc/"$pid"/task/*/children 2>/dev/null | tr '\n' ' ')
    [ -n "$kids" ] && total=$((total + $(tree_ticks $kids)))
  done
  echo "$total"
}

config=$(mktemp -d)
ratios=$config/ratios
trap 'rm -rf "$config"' EXIT
# The window at the top left with every panel open below and beside it, all on the screen.
mkdir -p "$config/Korvane Viewer"
{
  printf '[SOFTWARE]\nKorvane%%20Viewer\\window\\LastScreen=screen\n'
  printf 'Korvane%%20Viewer\\window\\Screen%%20screen=40 40 1000 540 0 1 1 1\n'
  printf 'Korvane%%20Viewer\\conf\\MapMBTiles=%s\n' "$tiles"
} >"$config/Korvane Viewer/registry.ini"

one_run() { # $1 $2: the viewer's and mpv's taskset prefixes
  local vpin=$1 mpin=$2
  XDG_CONFIG_HOME=$config SDL_AUDIODRIVER=dummy $vpin "$bin/korvane-viewer" \
    --screenshot "$data/last.png" --screenshot-delay $(((warmup + seconds + 2) * 1000)) \
    -- "$front" "$rear" >/dev/null 2>&1 &
  local viewer=$!
  local mpv_args=(--no-config --vo=x11 --hwdec=no --ao=null --loop=inf --really-quiet)
  $mpin mpv "${mpv_args[@]}" --geometry=492x400+1000+40 "$front" >/dev/null 2>&1 &
  local m1=$!
  $mpin mpv "${mpv_args[@]}" --geometry=492x400+1000+460 "$rear" >/dev/null 2>&1 &
  local m2=$!
  sleep "$warmup"
  # What both showed, to look at after the run.
  command -v import >/dev/null && import -window root "$data/screen.png" 2>/dev/null || true
  local v0 p0 v1 p1
  v0=$(tree_ticks $viewer)
  p0=$(tree_ticks $m1 $m2)
  sleep "$seconds"
  v1=$(tree_ticks $viewer)
  p1=$(tree_ticks $m1 $m2)
  kill $m1 $m2 2>/dev/null || true
  wait $viewer $m1 $m2 2>/dev/null || true
  awk -v v=$((v1 - v0)) -v p=$((p1 - p0)) -v t="$tick" -v s="$seconds" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
      printf "viewer %.2f s CPU (%.2f cores)  mpv %.2f s (%.2f cores)  ratio %.2f  load %s\n",
             v / t, v / t / s, p / t, p / t / s, (p > 0 ? v / p : 0), load }' | tee -a "$ratios"
}

goal=1.25
failed=0
# The median of the ratios written since the set began.
judge() {
  local median
  median=$(sed 's/.*ratio \([0-9.]*\).*/\1/' "$ratios" | sort -n |
    awk '{ r[NR] = $1 } END { print (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }')
  echo "median ratio $median (goal <= $goal)"
  awk -v m="$median" -v g="$goal" 'BEGIN { exit !(m > g) }' && failed=1
  : >"$ratios"
}

cores=$(nproc)
echo "viewer and mpv side by side, ${seconds} s each run, ${runs} runs"
echo "=== cores: all"
for _ in $(seq "$runs"); do one_run "" ""; done
judge
if [ "$cores" -ge 4 ]; then
  echo "=== cores: two each (viewer 0,1; mpv 2,3)"
  for _ in $(seq "$runs"); do one_run "taskset -c 0,1" "taskset -c 2,3"; done
  judge
fi
exit "$failed"
