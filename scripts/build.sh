#!/usr/bin/env bash
# Configures (once) and builds incrementally. Usage: scripts/build.sh [build-dir] [extra cmake args...]
#   QUILLO_BUILD_TYPE  the build type of a new build folder (default RelWithDebInfo)
#   QUILLO_TARGETS     build only these targets (blank-separated; default everything)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
shift || true
bash scripts/install-deps.sh
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${QUILLO_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
targets=()
for t in ${QUILLO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
