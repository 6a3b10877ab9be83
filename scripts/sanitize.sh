#!/usr/bin/env bash
# Builds the program and the test suite with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build directory of its own and runs the suite there. Any report fails the run.
# Usage: scripts/sanitize.sh [ctest args...]   (QUILLO_SANITIZE_BUILD_DIR, QUILLO_JOBS override)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUILLO_SANITIZE_BUILD_DIR:-build-asan}"
JOBS="${QUILLO_JOBS:-$(nproc)}"
bash scripts/install-deps.sh

# -O1 keeps the instrumented suite fast enough for its timers; frame pointers give whole stacks.
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# GCC 12's flow analysis under the sanitizers' instrumentation reports "may be used
# uninitialized" in Qt's own inline code compiled into the QML cache (QJSPrimitiveValue);
# it stays a warning here, every other warning is still an error.
WARN_FLAGS="-Wno-error=maybe-uninitialized"
# Configured every time: a build folder made with older flags takes the current ones (the same
# flags again change nothing and rebuild nothing).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 $SAN_FLAGS $WARN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN_FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$SAN_FLAGS" \
  -DQUILLO_WERROR=ON -DQUILLO_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j"$JOBS"

SUPP="$PWD/scripts/sanitizers"
export ASAN_OPTIONS="detect_stack_use_after_return=0:strict_init_order=1:abort_on_error=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# fuzz_smoke is left out: its targets are built with both sanitizers anyway (scripts/fuzz.sh).
START=$SECONDS
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" -E '^fuzz_smoke$' "$@" || status=$?
echo "sanitized suite: $((SECONDS - START)) s with -j$JOBS"
exit "$status"
