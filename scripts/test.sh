#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dev-build.sh
ctest --test-dir "${QUILLO_TEST_BUILD_DIR:-build-tests}" --output-on-failure -j"$(nproc)" "$@"
