#!/usr/bin/env bash
# The figures of README.md, "What the commands cost": a clean clone of a commit (default HEAD)
# built as the two commands build it, with ccache off, niced, wall and CPU seconds with the load
# average beside each. Packages are installed first and not counted.
#   scripts/build-times.sh [commit] [work-dir]
# Prints: configure, the demo's build (the program alone), then the rest of the test build.
set -euo pipefail
cd "$(dirname "$0")/.."
COMMIT="${1:-HEAD}"
WORK="${2:-$(mktemp -d)}"
bash scripts/install-deps.sh
git clone -q . "$WORK/clone"
git -C "$WORK/clone" checkout -q "$COMMIT"
cd "$WORK/clone"
export CCACHE_DISABLE=1
load() { cut -d' ' -f1-3 /proc/loadavg; }
step() { # label command...
  local label="$1"; shift
  local before; before="$(load)"
  /usr/bin/time -f "$label: %e s wall, %U s user + %S s sys" -o "$WORK/time" nice -n 10 "$@" >"$WORK/$label.log" 2>&1
  echo "$(cat "$WORK/time")   load before $before, after $(load)"
}
BUILD=build-tests
step configure cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLO_WERROR=ON
step demo-build cmake --build "$BUILD" -j"$(nproc)" --target quillo
step test-build cmake --build "$BUILD" -j"$(nproc)"
echo "steps: $(wc -l <"$BUILD/.ninja_log") ninja log lines; logs in $WORK"
