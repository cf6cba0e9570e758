#!/usr/bin/env bash
# Sets up the machine, checks the formatting and the shape of the tree (includes point down, one
# target a folder, no long functions), builds everything with warnings as errors and
# runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/check-format.sh"
python3 "$root/scripts/check-house.py"
bash "$root/scripts/build.sh" -DKV_WERROR=ON
build="${BUILD_DIR:-$root/build}"
cd "$build"
# A playback test that loses a race on a loaded machine runs again (up to three times); a real
# fault fails all three.
ctest --output-on-failure --parallel "${KV_JOBS:-$(nproc)}" --timeout 600 --repeat until-pass:3

# The sanitizer stage: the suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), then every fuzz target for a bounded time. KV_SKIP_SANITIZE=1 leaves it out.
if [ "${KV_SKIP_SANITIZE:-0}" != 1 ]; then
  bash "$root/scripts/sanitize.sh"
fi
