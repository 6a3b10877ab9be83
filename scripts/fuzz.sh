#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in a build directory of their own and
# runs each for the given time, one after another, on its committed seed corpus. Exits
# non-zero when a target crashed or broke a check; the input is kept as crash-*.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   QUILLO_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   QUILLO_FUZZ_RUNS       run this many inputs per target with a fixed seed instead of a time,
#                          so a check run explores the same inputs every time
#   Exit 77 when clang or its libFuzzer runtime is missing (the test suite skips then).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_chats fuzz_messages fuzz_accounts fuzz_push fuzz_profile fuzz_relay fuzz_store_records)
fi
BUILD_DIR="${QUILLO_FUZZ_BUILD_DIR:-build-fuzz}"
SOURCE_DIR="$PWD"

CXX_BIN="$(command -v clang++ || true)"
if [ -z "$CXX_BIN" ]; then
  echo "fuzz: clang++ is not installed; skipped" >&2
  exit 77
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  probe="$(mktemp -d)"
  trap 'rm -rf "$probe"' EXIT
  printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
    >"$probe/p.cpp"
  if ! "$CXX_BIN" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "fuzz: clang has no libFuzzer runtime (libclang-rt-*-dev); skipped" >&2
    exit 77
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX_BIN" \
    -DQUILLO_FUZZ=ON
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${TARGETS[@]}"

# Leaks are checked too: each input's records must be freed before the next one.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
limit=(-max_total_time="$SECONDS_PER_TARGET")
if [ -n "${QUILLO_FUZZ_RUNS:-}" ]; then
  limit=(-runs="$QUILLO_FUZZ_RUNS" -seed=1)
fi
failed=()
for target in "${TARGETS[@]}"; do
  seeds="$SOURCE_DIR/fuzz/corpus/${target#fuzz_}"
  # New inputs go to the build directory's copy; the committed seeds are only read.
  work="$BUILD_DIR/corpus/${target#fuzz_}"
  artifacts="$BUILD_DIR/artifacts/${target#fuzz_}"
  mkdir -p "$work" "$artifacts"
  echo "== $target: ${limit[*]}"
  if ! "$BUILD_DIR/fuzz/$target" "${limit[@]}" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -dict="$SOURCE_DIR/fuzz/json.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "$seeds"; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $BUILD_DIR/artifacts/)" >&2
  exit 1
fi
