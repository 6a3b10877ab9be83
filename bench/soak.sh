#!/usr/bin/env bash
# Soak: the program in demo mode, offscreen, at ten times its speed, for a while; its memory
# (RSS) is sampled as it goes. At the end it counts the buyer messages the sandbox's scripted
# buyer wrote during the run and the notifications the program announced for them.
# Usage: bench/soak.sh [minutes] [sample-seconds] [build-dir]    (defaults: 5, 10, build)
#   QUILLO_BIN=path overrides the program; QUILLO_SOAK_SCALE the time scale (default 0.1);
#   QUILLO_SOAK_LOG=file keeps the program's console.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES="${1:-5}"
EVERY="${2:-10}"
BUILD_DIR="${3:-build}"
BIN="${QUILLO_BIN:-$PWD/$BUILD_DIR/src/quillo}"
[ -x "$BIN" ] || bash scripts/build.sh "$BUILD_DIR"

WORK="$(mktemp -d)"
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Its own preferences and data folder, so the soak leaves nothing behind.
export XDG_DATA_HOME="$WORK/data"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
export QUILLO_TIME_SCALE="${QUILLO_SOAK_SCALE:-0.1}"
LOG="$WORK/console.log"
START_EPOCH="$(date +%s)"
# A private session bus when one can be had, so notifications take their real path.
RUN=()
if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  RUN=(dbus-run-session --)
fi
"${RUN[@]}" "$BIN" --sandbox --settings-dir "$WORK/settings" >"$LOG" 2>&1 &
LAUNCHER=$!
# The program itself (dbus-run-session runs it as a child).
for _ in $(seq 100); do
  APP_PID="$(pgrep -P "$LAUNCHER" -x quillo || true)"
  [ -z "$APP_PID" ] && [ "${#RUN[@]}" -eq 0 ] && APP_PID=$LAUNCHER
  [ -n "$APP_PID" ] && break
  sleep 0.1
done
[ -n "$APP_PID" ] || { echo "the program did not start"; cat "$LOG"; exit 1; }

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$APP_PID/status" 2>/dev/null; }

echo "soak: ${MINUTES} min, time scale ${QUILLO_TIME_SCALE}, RSS every ${EVERY} s (pid $APP_PID)"
printf '%8s %10s\n' "seconds" "RSS (KiB)"
SAMPLES=()
END=$((START_EPOCH + $(awk -v m="$MINUTES" 'BEGIN { print int(m * 60) }')))
while :; do
  now="$(date +%s)"
  rss="$(rss_kb)"
  [ -n "$rss" ] || { echo "the program ended early"; tail -20 "$LOG"; exit 1; }
  SAMPLES+=("$rss")
  printf '%8d %10d\n' $((now - START_EPOCH)) "$rss"
  [ "$now" -ge "$END" ] && break
  sleep "$EVERY"
done

FIRST="${SAMPLES[0]}"
LAST="${SAMPLES[${#SAMPLES[@]} - 1]}"
# The first samples include start-up; the growth after the first minute tells more.
SETTLED_INDEX=$((60 / EVERY < ${#SAMPLES[@]} ? 60 / EVERY : 0))
SETTLED="${SAMPLES[$SETTLED_INDEX]}"
echo "RSS first ${FIRST} KiB, last ${LAST} KiB, difference $((LAST - FIRST)) KiB"
echo "RSS after the first minute ${SETTLED} KiB, difference to last $((LAST - SETTLED)) KiB"

# The console as it stands now is compared with the messages written up to now: the buyer
# goes on writing while the sandbox is asked.
CUT_EPOCH="$(date +%s)"
cp "$LOG" "$WORK/console-at-cut.log"
# Buyer messages written during the run, read from the sandbox like any client.
SANDBOX="$(grep -o 'песочница http://[0-9.:]*' "$LOG" | head -1 | sed 's/песочница //' || true)"
WRITTEN="?"
if [ -n "$SANDBOX" ]; then
  WRITTEN="$(python3 - "$SANDBOX" "$START_EPOCH" "$CUT_EPOCH" <<'PY'
import json, sys, urllib.parse, urllib.request
base, since, until = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def call(path, token=None, data=None):
    req = urllib.request.Request(base + path, data=data)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.load(r)
total = 0
for seller in ("demo_maria", "demo_alexey"):
    form = urllib.parse.urlencode({"grant_type": "client_credentials", "client_id": seller + "_client",
                                   "client_secret": seller + "_secret"}).encode()
    token = call("/token", data=form)["access_token"]
    me = call("/core/v1/accounts/self", token)["id"]
    # The buyer writes to recent chats; a chat written to comes first.
    chats = call(f"/messenger/v2/accounts/{me}/chats?limit=30&chat_types=u2i,u2u", token)["chats"]
    for chat in chats:
        msgs = call(f"/messenger/v3/accounts/{me}/chats/{chat['id']}/messages?limit=100", token)["messages"]
        total += sum(1 for m in msgs
                     if m.get("direction") == "in" and since <= int(m.get("created", 0)) < until)
print(total)
PY
)" || WRITTEN="?"
fi
kill "$APP_PID" 2>/dev/null || true
wait "$LAUNCHER" 2>/dev/null || true
APP_PID=""

[ -n "${QUILLO_SOAK_LOG:-}" ] && cp "$LOG" "$QUILLO_SOAK_LOG"
ANNOUNCED="$(grep -c '🔔 Показываем уведомление' "$WORK/console-at-cut.log" || true)"
POLLED="$(grep -c '🔔 Новое сообщение в' "$WORK/console-at-cut.log" || true)"
RENEWED="$(grep -c '✅ Токен получен для' "$LOG" || true)"
ERRORS="$(grep -c '❌' "$LOG" || true)"
# A message written in the last second or two before the cut may not be shown yet.
echo "buyer messages written: ${WRITTEN}; notifications shown: ${ANNOUNCED} (of them found by polling: ${POLLED})"
echo "tokens fetched: ${RENEWED}; console lines with ❌: ${ERRORS}"
if [ "$ERRORS" -gt 0 ]; then
  grep '❌' "$LOG" | sort | uniq -c | sort -rn | head -10
fi
