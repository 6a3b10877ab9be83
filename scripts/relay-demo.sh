#!/usr/bin/env bash
# The push relay end to end on this machine: a Redis server, two relay instances (A and B) and the
# demo desktop connected to A, while the demo's marketplace (the sandbox inside the desktop) delivers
# its scripted buyer's webhooks to B. Alerts arrive through the relay within a second of the buyer
# writing; the relays' log lines show each step. Every RELAY_DEMO_RESTART_AFTER seconds (default 90;
# 0: never) relay A is restarted the way a rolling deploy does it (SIGTERM: it drains, then tells the
# desktop "going away"); the desktop comes back, names the last event it saw, and the alerts the
# buyer wrote meanwhile arrive, none missed. Ctrl-C stops everything.
# QUILLO_BUILD_DIR picks the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUILLO_BUILD_DIR:-build}"
bash scripts/build.sh "$BUILD_DIR"
BUILD="$PWD/$BUILD_DIR"
WORK="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for file in "$WORK"/relay-*.pid; do [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 100); do
    if (echo >/dev/tcp/127.0.0.1/"$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "relay-demo: nothing listens on port $1" >&2
  return 1
}

REDIS_PORT=$(free_port); RELAY_A=$(free_port); RELAY_B=$(free_port); SANDBOX_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save "" --appendonly yes --dir "$WORK" >"$WORK/redis.log" 2>&1 &
pids+=($!)
wait_port "$REDIS_PORT"

# A fresh secret for this run; both instances share it.
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$WORK/secret"
start_relay() { # name port
  QUILLO_RELAY_INSTANCE="relay-$1" QUILLO_RELAY_LISTEN="127.0.0.1:$2" \
  QUILLO_RELAY_PUBLIC_BASE="http://127.0.0.1:$RELAY_B" QUILLO_RELAY_SECRET_FILE="$WORK/secret" \
  QUILLO_RELAY_REDIS="127.0.0.1:$REDIS_PORT" QUILLO_RELAY_MARKETPLACE="http://127.0.0.1:$SANDBOX_PORT" \
  QUILLO_RELAY_DRAIN_MS=3000 \
    "$BUILD/relay/quillo-relay" > >(sed -u "s/^/[relay-$1] /") 2>&1 &
  echo $! >"$WORK/relay-$1.pid"
  wait_port "$2"
}
start_relay a "$RELAY_A"
start_relay b "$RELAY_B"

RESTART_AFTER="${RELAY_DEMO_RESTART_AFTER:-90}"
if [ "$RESTART_AFTER" -gt 0 ]; then
  (
    while sleep "$RESTART_AFTER"; do
      echo "[demo] rolling restart of relay A: SIGTERM, drain, \"going away\"; the desktop resumes after its last event"
      pid=$(cat "$WORK/relay-a.pid")
      kill -TERM "$pid" 2>/dev/null || true
      while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
      start_relay a "$RELAY_A"
      echo "[demo] relay A is back"
    done
  ) &
  pids+=($!)
fi

echo "Redis :$REDIS_PORT, relay A :$RELAY_A (desktop), relay B :$RELAY_B (webhooks), marketplace :$SANDBOX_PORT"
echo "The demo buyer writes every 20-40 s; each alert comes through B -> Redis -> A."
export QUILLO_SANDBOX_PORT="$SANDBOX_PORT" QUILLO_RELAY_BASE="http://127.0.0.1:$RELAY_A"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$BUILD/src/quillo" --sandbox "$@"
else
  echo "No display found: the desktop runs on a virtual one (Xvfb); its console shows the alerts."
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb dbus-run-session -- "$BUILD/src/quillo" --sandbox "$@"
fi
