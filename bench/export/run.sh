#!/bin/bash
# The composed export of a generated 60 s demo-size pair (1920x1080 front, 1280x720 rear) side
# by side at 1080p with the facts burned in, against the ffmpeg command doing the same
# composition (scale + hstack + pad + drawtext, libx264 at the same preset and CRF, the sound
# copied), process against process in the same run: on all cores and on 2 pinned cores. Then
# the time the automatic privacy blur adds per picture.
#   bench/export/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
bin=$build/bin
data=$build/bench-data/export
mkdir -p "$data"
front=$data/2026_01_15_09h_30m_00s_F_norm.mp4
rear=$data/2026_01_15_09h_30m_00s_R_norm.mp4
for channel in front rear; do
  file=$front; [ $channel = rear ] && file=$rear
  if [ ! -f "$file" ] || [ "$bin/korvane-sample-recording" -nt "$file" ]; then
    "$bin/korvane-sample-recording" --demo --channel $channel "$file"
  fi
done
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# The camera clock of the recording's first picture, for drawtext's time.
start=$(date -u -d '2026-01-15 09:30:00' +%s)
ours=(--quiet --layout side --size 1080p --crf 23 --burn time,speed,gforce,position,map
      "$front" "$data/ours.mp4")
theirs=(-nostdin -v error -y -i "$front" -i "$rear" -filter_complex
  "[0:v]scale=958:538[f];[1:v]scale=958:538[r];[f][r]hstack,pad=1920:1080:2:271,drawtext=fontfile=$font:text='%{pts\\:gmtime\\:$start\\:%Y-%m-%d %H\\\\\\:%M\\\\\\:%S}':x=22:y=960:fontsize=31:fontcolor=white:box=1:boxcolor=black@0.66,drawtext=fontfile=$font:text='42 km/h':x=22:y=1005:fontsize=31:fontcolor=white:box=1:boxcolor=black@0.66[v]"
  -map "[v]" -map 0:a -c:a copy -c:v libx264 -preset veryfast -crf 23 "$data/theirs.mp4")

# Median wall seconds of `runs` runs of a command, the two commands taken in turn.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
compare() {
  local label=$1; shift
  local a=() b=()
  for ((i = 0; i < runs; i++)); do
    a+=("$(seconds "$@" "$bin/korvane-export" "${ours[@]}")")
    b+=("$(seconds "$@" ffmpeg "${theirs[@]}")")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  printf '%-14s korvane-export %6.2f s   ffmpeg %6.2f s   ratio %.2f (goal <= 1.10)\n' \
    "$label" "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)"
  echo "$ma / $mb <= 1.10" | bc -l | grep -q 1
}
status=0
echo "== composed export, 1800 pictures side by side at 1080p with the facts burned in"
echo "   (median of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg))"
compare "all cores" || status=1
compare "2 cores" taskset -c 0,1 || status=1
ffprobe -v error -show_entries stream=codec_name,width,height,nb_frames -of compact "$data/ours.mp4"
plain=$(seconds "$bin/korvane-export" "${ours[@]}")
blurred=$(seconds "$bin/korvane-export" --blur faces,plates "${ours[@]}")
printf 'automatic blur (faces, plates) adds %.1f ms a picture (%.2f s against %.2f s)\n' \
  "$(echo "($blurred - $plain) * 1000 / 1800" | bc -l)" "$blurred" "$plain"
[ $status = 0 ] || echo "A GOAL WAS MISSED"
exit $status
