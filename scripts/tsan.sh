#!/usr/bin/env bash
# The thread-sanitizer run: builds a clang ThreadSanitizer configuration of the player tests and
# the viewer tests that play (main view, panels, repair) into build-tsan/ (TSAN_BUILD_DIR
# overrides) and runs them with scripts/tsan.supp. Any report fails the run. Not part of the test
# command: too slow for CI. Extra args go to ctest (e.g. -R Playback).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${KV_JOBS:-$(nproc)}"
targets=(player_queue_test player_playback_test player_ending_test player_audio_test renderer_test
         views_viewer_test app_view_test app_repair_test korvane-sample-recording)

# halt_on_error makes a report fail its test (or the build tool that runs under it: the skin
# builder, the language file maker); second_deadlock_stack names both lock sites of an inversion.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKV_TSAN=ON -DKV_BENCH=OFF -DKV_WERROR=ON ${TSAN_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# The tests of the programs built above, picked by their label (the program's name). Two tests
# are left out: they start a program while the map page's engine runs its threads, and clang 14's
# ThreadSanitizer then fails its own check in the child ("!thr->slot" after fork).
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 1800 \
  -L '^(player_[a-z]+_test|renderer_test|views_viewer_test|app_view_test|app_repair_test)$' \
  -E 'LaterStartHandsOverARelativeNameThatIsNotUtf8|MapShowsTheTrackAndAMarkerClickSeeks' "$@")
echo "tsan: clean"
