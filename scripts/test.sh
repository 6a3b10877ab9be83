#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUILLO_TEST_BUILD_DIR:-build-tests}"
QUILLO_BUILD_TYPE=Debug bash scripts/build.sh "$BUILD_DIR" -DQUILLO_WERROR=ON
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
