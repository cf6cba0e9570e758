#!/usr/bin/env bash
# Every program the project makes answers --help on standard output with exit status 0, names
# its options there, and refuses an unknown option with exit status 2.
set -uo pipefail
bin="$1"
failed=0
for program in korvane-viewer korvane-probe korvane-repair korvane-export korvane-sample-recording \
               korvane-sample-card korvane-sample-tiles korvane-skin-gallery; do
  help="$(QT_QPA_PLATFORM=offscreen "$bin/$program" --help 2>/dev/null)"
  status=$?
  if [ $status -ne 0 ]; then echo "$program --help: exit $status"; failed=1; fi
  if ! grep -q -- '--' <<<"$help"; then echo "$program --help lists no option"; failed=1; fi
  QT_QPA_PLATFORM=offscreen "$bin/$program" --no-such-option >/dev/null 2>&1
  status=$?
  if [ $status -ne 2 ]; then echo "$program --no-such-option: exit $status, not 2"; failed=1; fi
done
exit $failed
