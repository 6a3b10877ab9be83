#!/usr/bin/env bash
# Renders the README's screenshots under a virtual display (pixel-true: xcb + Mesa).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
OUT="docs/screenshots"
mkdir -p "$OUT"
shot() { # file route [extra options]
  local file="$1" route="$2"; shift 2
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb \
    build/src/quillo --sandbox --settings-dir "$(mktemp -d)" --screenshot "$OUT/$file" --route "$route" "$@"
}
shot splash.png /splash --wait 800
shot accounts-light.png /accounts --wait 2500
shot accounts-dark.png /accounts --dark --wait 2500
# The chat list and a chat, as the demo tour opens them.
tour="$(mktemp -d)"
xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb \
  build/src/quillo --sandbox --settings-dir "$(mktemp -d)" --tour "$tour"
cp "$tour/03-chat-list.png" "$OUT/chat-list.png"
cp "$tour/04-chat.png" "$OUT/chat.png"
