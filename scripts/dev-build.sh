#!/usr/bin/env bash
# The build folder scripts/demo.sh and scripts/test.sh share (build-tests: Debug, warnings are
# errors), so the second command only adds what the first did not build. Usage:
#   scripts/dev-build.sh [target...]    (no target: everything, tests and benchmarks included)
# QUILLO_TEST_BUILD_DIR picks another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
QUILLO_TARGETS="$*" QUILLO_BUILD_TYPE=Debug \
  bash scripts/build.sh "${QUILLO_TEST_BUILD_DIR:-build-tests}" -DQUILLO_WERROR=ON
