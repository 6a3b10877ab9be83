#!/usr/bin/env bash
# Start-up to first frame, measured by the program itself, over several runs.
# Usage: bench/first_frame.sh [build-dir] [runs]
set -euo pipefail
BIN="${1:-build}/src/quillo"
RUNS="${2:-10}"
for _ in $(seq "$RUNS"); do
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BIN" --quit-after-first-frame | grep -o '[0-9]* ms'
done
