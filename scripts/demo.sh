#!/usr/bin/env bash
# Builds and starts Quillo Desktop in demo mode against its built-in sandbox.
# Without a display it starts a virtual one, lets the program show its first screens,
# saves screenshots and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
BIN="$PWD/build/src/quillo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" --sandbox "$@"
fi

OUT="${QUILLO_SCREENSHOTS:-$PWD/screenshots/demo}"
mkdir -p "$OUT"
echo "No display found: starting a virtual one (Xvfb)."
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  env QT_QPA_PLATFORM=xcb dbus-run-session -- "$BIN" --sandbox --tour "$OUT" "$@"
