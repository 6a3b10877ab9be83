#!/usr/bin/env bash
# Renders the README's screenshots under a virtual display (pixel-true: xcb + Mesa), then walks
# every screen in both themes at the two review sizes (1600x1000 and 800x600) into
# screenshots/walk/<size>-<theme>/. Builds the program alone, in the folder the demo uses.
# Usage: scripts/screenshots.sh [--walk-only]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dev-build.sh quillo
BIN="$PWD/${QUILLO_TEST_BUILD_DIR:-build-tests}/src/quillo"

run() { # extra environment is passed as NAME=value before the options
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb "$@"
}

if [ "${1:-}" != "--walk-only" ]; then
  OUT="docs/screenshots"
  mkdir -p "$OUT"
  shot() { # file route [extra options]
    local file="$1" route="$2"; shift 2
    run "$BIN" --sandbox --settings-dir "$(mktemp -d)" --screenshot "$OUT/$file" --route "$route" "$@"
  }
  shot splash.png /splash --wait 800
  shot accounts-light.png /accounts --wait 2500
  shot accounts-dark.png /accounts --dark --wait 2500
  # The chat list and a chat, as the demo tour opens them.
  tour="$(mktemp -d)"
  run "$BIN" --sandbox --settings-dir "$(mktemp -d)" --tour "$tour"
  cp "$tour/03-chat-list.png" "$OUT/chat-list.png"
  cp "$tour/04-chat.png" "$OUT/chat.png"
fi

# The walk-through: one picture per screen, theme and size. Мария's account and her first
# listing stand for the one-account screens.
ACCOUNT="demo_maria_client"
ITEM="1001000"
ROUTES=(
  "accounts|/accounts"
  "chat-list|/chats?account=$ACCOUNT"
  "all-chats|/all-chats"
  "messages|/messages"
  "items|/items?account=$ACCOUNT"
  "item-stats|/item-stats/$ITEM?account=$ACCOUNT"
  "promotion|/promotion/$ITEM?account=$ACCOUNT"
  "create-item|/create-item?account=$ACCOUNT"
  "analytics|/analytics?account=$ACCOUNT"
  "statistics|/statistics?account=$ACCOUNT"
  "profile|/profile?account=$ACCOUNT"
  "settings|/settings"
)
WALK="screenshots/walk"
count=0
for size in 1600x1000 800x600; do
  for theme in light dark; do
    dir="$WALK/$size-$theme"
    mkdir -p "$dir"
    dark=()
    [ "$theme" = dark ] && dark=(--dark)
    for entry in "${ROUTES[@]}"; do
      name="${entry%%|*}" route="${entry#*|}"
      run QUILLO_WINDOW_SIZE="$size" "$BIN" --sandbox --settings-dir "$(mktemp -d)" \
        --screenshot "$dir/$name.png" --route "$route" --wait 3000 "${dark[@]}" >/dev/null
      count=$((count + 1))
    done
  done
done
echo "walk-through: $count screenshots in $WALK/"
