#!/usr/bin/env bash
# Builds and starts Quillo Desktop in demo mode against its built-in sandbox.
# Without a display it starts a virtual one, lets the program show its first screens,
# saves screenshots and prints where they are. Builds the program alone (tests and benchmarks are
# the test command's), in the folder scripts/test.sh uses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dev-build.sh quillo
BIN="$PWD/${QUILLO_TEST_BUILD_DIR:-build-tests}/src/quillo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" --sandbox "$@"
fi

OUT="${QUILLO_SCREENSHOTS:-$PWD/screenshots/demo}"
mkdir -p "$OUT"
echo "No display found: starting a virtual one (Xvfb)."
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  env QT_QPA_PLATFORM=xcb dbus-run-session -- "$BIN" --sandbox --tour "$OUT" "$@"
