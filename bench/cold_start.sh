#!/usr/bin/env bash
# Cold start with a big stored inbox: ten accounts x 1,100 chats in the local store, the program
# started on the merged inbox, time to the first frame that shows its cards; next to it, the
# start to first frame of the same program with no accounts (the anchor, on its first screen).
# The marketplace address leads nowhere (a closed loopback port), so what is shown is what was
# stored. Runs alternate. QUILLO_BIN_BEFORE names another build of the program to run on the
# same stored folder in the same rounds (before / after a change).
# Usage: bench/cold_start.sh [build-dir] [runs] [accounts] [chats per account]
# QUILLO_TRACE_STARTUP=1 prints the start-up's steps of the first round's stored start.
set -euo pipefail
BUILD="${1:-build}"
RUNS="${2:-10}"
ACCOUNTS="${3:-10}"
CHATS="${4:-1100}"
BIN="$BUILD/src/quillo"
BEFORE="${QUILLO_BIN_BEFORE:-}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
# No session bus: the keys are the files in the data folder, as the seed wrote them.
unset DBUS_SESSION_BUS_ADDRESS
KEY="$XDG_DATA_HOME/Quillo/Quillo Desktop/local-store.key"
"$BUILD/bench/bench_seed_store" "$WORK/stored" "$KEY" "$ACCOUNTS" "$CHATS"
mkdir -p "$WORK/empty"
ARGS=(--api-base http://127.0.0.1:9 --relay-base http://127.0.0.1:9)

cards() { # binary -> ms to the first cards
  "$1" --settings-dir "$WORK/stored" "${ARGS[@]}" --route /all-chats --quit-after-first-cards \
    >"$WORK/stored.log" 2>&1 || true
  sed -n 's/^first cards after \([0-9]*\) ms.*/\1/p' "$WORK/stored.log"
}
frame() {
  "$BIN" --settings-dir "$WORK/empty" "${ARGS[@]}" --quit-after-first-frame 2>&1 |
    sed -n 's/^first frame after \([0-9]*\) ms.*/\1/p'
}
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "?" }'; }

# A first start of each, not counted: the account list is sealed, the caches made.
cards "$BIN" >/dev/null
frame >/dev/null

if [ -n "$BEFORE" ]; then
  printf '%-4s %-14s %-14s %-7s %-14s %s\n' run "empty: frame" "cards" ratio "before: cards" ratio
else
  printf '%-4s %-14s %-14s %s\n' run "empty: frame" "cards" ratio
fi
for i in $(seq "$RUNS"); do
  empty="$(frame)"
  ours="$(cards "$BIN")"
  if [ -n "${QUILLO_TRACE_STARTUP:-}" ] && [ "$i" = 1 ]; then grep -E '⏱|first' "$WORK/stored.log" || true; fi
  if [ -n "$BEFORE" ]; then
    old="$(cards "$BEFORE")"
    printf '%-4s %-14s %-14s %-7s %-14s %s\n' "$i" "${empty:-?} ms" "${ours:-?} ms" "$(ratio "$ours" "$empty")" \
      "${old:-?} ms" "$(ratio "$old" "$empty")"
  else
    printf '%-4s %-14s %-14s %s\n' "$i" "${empty:-?} ms" "${ours:-?} ms" "$(ratio "$ours" "$empty")"
  fi
done
