#!/usr/bin/env bash
# The sanitizer stage: builds a clang configuration with AddressSanitizer, UndefinedBehavior-
# Sanitizer and float-cast-overflow into build-san/ (SAN_BUILD_DIR overrides), runs the whole test
# suite in it, replays the kept fuzz inputs (part of the suite), then runs every fuzz target for
# FUZZ_SECONDS (default 30) on its seed corpus. Any finding fails the stage.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SAN_BUILD_DIR:-$root/build-san}"
seconds="${FUZZ_SECONDS:-30}"
jobs="${KV_JOBS:-$(nproc)}"

# The same options the build gives its tests (see KV_ASAN_OPTIONS), for the tests, the programs
# the build runs (fixtures and seeds are made by instrumented tools) and the fuzz targets.
export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:abort_on_error=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKV_FUZZ=ON -DKV_BENCH=OFF -DKV_WERROR=ON "$@" >/dev/null
cmake --build "$build" --parallel "$jobs"

(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 900 --repeat until-pass:3)

corpus="$build/fuzz-corpus"
failed=()
for target in $(cat "$build/fuzz-targets.txt"); do
  mkdir -p "$corpus/$target" "$build/fuzz-findings/$target"
  seeds="$build/fuzz-seeds/$target"
  [ -d "$seeds" ] || seeds=""
  echo "sanitize: fuzzing $target for ${seconds}s"
  if ! (cd "$build/fuzz-findings/$target" &&
        "$build/bin/fuzz-$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
          -print_final_stats=1 "$corpus/$target" $seeds 2>"$build/fuzz-findings/$target/log" ); then
    tail -40 "$build/fuzz-findings/$target/log" >&2
    failed+=("$target")
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' \
    "$build/fuzz-findings/$target/log" | tr '\n' ' ' || true
  echo
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize: findings in ${failed[*]} (inputs in $build/fuzz-findings/); keep each one in" \
       "fuzz/regressions/<target>/ once fixed" >&2
  exit 1
fi
echo "sanitize: suite and fuzzing clean"
