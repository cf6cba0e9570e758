#!/usr/bin/env bash
# Configures and builds the project into build/ (BUILD_DIR overrides). Extra args go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel "${KV_JOBS:-$(nproc)}"
