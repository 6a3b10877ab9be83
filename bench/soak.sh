#!/usr/bin/env bash
# Soak: the program offscreen, at ten times its speed, for a while; its memory (RSS) is sampled
# as it goes. At the end it sets the buyer messages the sandbox's scripted buyer wrote during
# the run against the notifications the program announced for them, one by one.
# Usage: bench/soak.sh [minutes] [sample-seconds] [build-dir]    (defaults: 5, 10, build)
#   QUILLO_SOAK_EXTERNAL=1 runs the sandbox as a process of its own (quillo-sandbox
#     --scripted-buyer) and the program against it with the two demo sellers' accounts seeded
#     in the soak's own preferences, so the program's RSS holds none of the sandbox's store;
#     both processes' RSS are sampled. Otherwise the program runs in demo mode (--sandbox).
#   QUILLO_BIN / QUILLO_SANDBOX_BIN override the binaries; QUILLO_SOAK_SCALE the time scale
#   (default 0.1); QUILLO_SOAK_WARMUP the seconds left out of the RSS fit (default 180);
#   QUILLO_SOAK_LOG=file keeps the program's console (its lines stamped with the time),
#   QUILLO_SOAK_MESSAGES=file the buyer messages written (one JSON object a line).
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES="${1:-5}"
EVERY="${2:-10}"
BUILD_DIR="${3:-build}"
EXTERNAL="${QUILLO_SOAK_EXTERNAL:-0}"
WARMUP="${QUILLO_SOAK_WARMUP:-180}"
BIN="${QUILLO_BIN:-$PWD/$BUILD_DIR/src/quillo}"
SANDBOX_BIN="${QUILLO_SANDBOX_BIN:-$PWD/$BUILD_DIR/sandbox/quillo-sandbox}"
[ -x "$BIN" ] || bash scripts/build.sh "$BUILD_DIR"
[ "$EXTERNAL" != 1 ] || [ -x "$SANDBOX_BIN" ] || cmake --build "$BUILD_DIR" --target quillo-sandbox

WORK="$(mktemp -d)"
APP_PID=""
SANDBOX_PID=""
stop() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop "$APP_PID"
  stop "$SANDBOX_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

# Its own preferences and data folder, so the soak leaves nothing behind.
export XDG_DATA_HOME="$WORK/data"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$WORK/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" "$WORK/settings" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
export QUILLO_TIME_SCALE="${QUILLO_SOAK_SCALE:-0.1}"
LOG="$WORK/console.log"
SANDBOX_LOG="$WORK/sandbox.log"
START_EPOCH="$(date +%s)"

APP_ARGS=(--settings-dir "$WORK/settings")
if [ "$EXTERNAL" = 1 ]; then
  "$SANDBOX_BIN" --port 0 --scripted-buyer >"$SANDBOX_LOG" 2>&1 &
  SANDBOX_PID=$!
  for _ in $(seq 100); do
    grep -q demo_alexey_client "$SANDBOX_LOG" && break
    sleep 0.1
  done
  SANDBOX="$(awk '/Sandbox listening on/ { print $4 }' "$SANDBOX_LOG")"
  [ -n "$SANDBOX" ] || { echo "the sandbox did not start"; cat "$SANDBOX_LOG"; exit 1; }
  # The two sellers the buyer writes to, as demo mode adds them: a plain list of accounts in
  # the preferences (taken as written before protection existed; the program seals it on its
  # next save). The secrets go from the sandbox's log to the file, never through a console.
  python3 - "$SANDBOX_LOG" "$WORK/settings/quillo.ini" <<'PY'
import json, sys, time
log, ini = sys.argv[1], sys.argv[2]
records = []
for line in open(log, encoding="utf-8"):
    parts = line.split()
    if len(parts) >= 3 and parts[1] == "/" and parts[0] in ("demo_maria_client", "demo_alexey_client"):
        records.append({"clientId": parts[0], "clientSecret": parts[2], "accessToken": "",
                        "name": " ".join(parts[3:]), "id": "", "email": "", "phone": "",
                        "avatar": None, "authType": "clientCredentials", "isAuthorized": True,
                        "lastActive": time.strftime("%Y-%m-%d %H:%M:%S")})
if len(records) != 2:
    sys.exit("the sandbox's log names no demo sellers")
text = json.dumps(records, ensure_ascii=True)
with open(ini, "w", encoding="ascii") as f:
    f.write('[General]\nsaved_accounts="%s"\n' % text.replace("\\", "\\\\").replace('"', '\\"'))
PY
  APP_ARGS+=(--api-base "$SANDBOX" --relay-base "$SANDBOX")
else
  APP_ARGS+=(--sandbox)
fi

# A private session bus when one can be had, so notifications take their real path.
RUN=()
if command -v dbus-run-session >/dev/null && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  RUN=(dbus-run-session --)
fi
# Every console line stamped with the time it came, to tell a late announcement from none.
"${RUN[@]}" "$BIN" "${APP_ARGS[@]}" > >(python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write("%.3f %s" % (time.time(), line))
    sys.stdout.flush()' >"$LOG") 2>&1 &
LAUNCHER=$!
# The program itself (dbus-run-session runs it as a child).
for _ in $(seq 100); do
  APP_PID="$(pgrep -P "$LAUNCHER" -x quillo || true)"
  [ -z "$APP_PID" ] && [ "${#RUN[@]}" -eq 0 ] && APP_PID=$LAUNCHER
  [ -n "$APP_PID" ] && break
  sleep 0.1
done
[ -n "$APP_PID" ] || { echo "the program did not start"; cat "$LOG"; exit 1; }
[ -n "${SANDBOX:-}" ] || for _ in $(seq 100); do
  SANDBOX="$(grep -o 'песочница http://[0-9.:]*' "$LOG" | head -1 | sed 's/песочница //' || true)"
  [ -n "$SANDBOX" ] && break
  sleep 0.1
done

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

echo "soak: ${MINUTES} min, time scale ${QUILLO_TIME_SCALE}, RSS every ${EVERY} s" \
  "(program pid $APP_PID${SANDBOX_PID:+, sandbox pid $SANDBOX_PID})"
SAMPLES="$WORK/samples"
if [ -n "$SANDBOX_PID" ]; then
  printf '%8s %14s %14s\n' "seconds" "program (KiB)" "sandbox (KiB)"
else
  printf '%8s %14s\n' "seconds" "program (KiB)"
fi
END=$((START_EPOCH + $(awk -v m="$MINUTES" 'BEGIN { print int(m * 60) }')))
while :; do
  now="$(date +%s)"
  rss="$(rss_kb "$APP_PID")"
  [ -n "$rss" ] || { echo "the program ended early"; tail -20 "$LOG"; exit 1; }
  if [ -n "$SANDBOX_PID" ]; then
    srss="$(rss_kb "$SANDBOX_PID")"
    [ -n "$srss" ] || { echo "the sandbox ended early"; tail -20 "$SANDBOX_LOG"; exit 1; }
    printf '%8d %14d %14d\n' $((now - START_EPOCH)) "$rss" "$srss" | tee -a "$SAMPLES"
  else
    printf '%8d %14d\n' $((now - START_EPOCH)) "$rss" | tee -a "$SAMPLES"
  fi
  [ "$now" -ge "$END" ] && break
  sleep "$EVERY"
done

# First and last sample, and the least-squares slope over the samples after the warm-up (the
# first minutes hold start-up, Qt Quick's caches filling and the allocator settling).
awk -v warmup="$WARMUP" '
  function report(name, col,   n, sx, sy, sxx, sxy, i, slope) {
    n = 0; sx = sy = sxx = sxy = 0
    for (i = 1; i <= rows; i++) {
      if (t[i] < warmup) continue
      n++; sx += t[i]; sy += v[i, col]; sxx += t[i] * t[i]; sxy += t[i] * v[i, col]
    }
    printf "%s RSS: first %d KiB, last %d KiB", name, v[1, col], v[rows, col]
    if (n >= 3 && n * sxx - sx * sx > 0) {
      slope = (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60
      printf "; after %d s: %+.1f KiB/min (least squares over %d samples), %+d KiB in all", warmup, slope, n,
        v[rows, col] - v[rows - n + 1, col]
    }
    printf "\n"
  }
  { rows++; t[rows] = $1; for (c = 2; c <= NF; c++) v[rows, c] = $c; cols = NF }
  END { report("program", 2); if (cols >= 3) report("sandbox", 3) }' "$SAMPLES"

# The console as it stands now is set against the messages written up to now: the buyer
# goes on writing while the sandbox is asked.
CUT="$(python3 -c 'import time; print("%.3f" % time.time())')"
cp "$LOG" "$WORK/console-at-cut.log"
# Buyer messages written during the run, read from the sandbox like any client, each matched
# with the first announcement after it of its chat (listing title or buyer name) and text.
# A message written in the last few seconds before the cut may fairly not be shown yet: the
# count is of the messages written up to GRACE seconds before it.
python3 - "$SANDBOX" "$START_EPOCH" "$CUT" "$WORK/console-at-cut.log" "${SANDBOX_LOG}" <<'PY' || echo "messages: could not be counted"
import json, os, re, sys, urllib.parse, urllib.request
base, since, cut, console, sandbox_log = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
GRACE = 5
def call(path, token=None, data=None):
    req = urllib.request.Request(base + path, data=data)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.load(r)
secrets = {}
try:
    for line in open(sandbox_log, encoding="utf-8"):
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "/":
            secrets[parts[0]] = parts[2]
except OSError:
    pass
written = []
for seller in ("demo_maria_client", "demo_alexey_client"):
    secret = secrets.get(seller, seller.replace("_client", "_secret"))
    form = urllib.parse.urlencode({"grant_type": "client_credentials", "client_id": seller,
                                   "client_secret": secret}).encode()
    token = call("/token", data=form)["access_token"]
    me = call("/core/v1/accounts/self", token)["id"]
    # The buyer writes to recent chats; a chat written to comes first.
    chats = call(f"/messenger/v2/accounts/{me}/chats?limit=30&chat_types=u2i,u2u", token)["chats"]
    for chat in chats:
        titles = {(chat.get("context", {}).get("value", {}) or {}).get("title", "")}
        titles |= {u.get("name", "") for u in chat.get("users", []) if str(u.get("id")) != str(me)}
        titles.discard("")
        msgs = call(f"/messenger/v3/accounts/{me}/chats/{chat['id']}/messages?limit=100", token)["messages"]
        for m in msgs:
            created = int(m.get("created", 0))
            if m.get("direction") == "in" and since <= created and created < cut:
                written.append((created, titles, m.get("content", {}).get("text", ""), chat["id"]))
written.sort(key=lambda w: w[0])
if os.environ.get("QUILLO_SOAK_MESSAGES"):
    with open(os.environ["QUILLO_SOAK_MESSAGES"], "w", encoding="utf-8") as f:
        for created, titles, text, chat in written:
            f.write(json.dumps({"created": created, "chat": chat, "titles": sorted(titles), "text": text},
                               ensure_ascii=False) + "\n")
shown = []
for line in open(console, encoding="utf-8"):
    stamp, _, rest = line.rstrip("\n").partition(" ")
    m = re.match(r"🔔 Показываем уведомление: (.*) - (.*)$", rest)
    if m and float(stamp) <= cut:
        shown.append((float(stamp), m.group(1), m.group(2)))
polled = sum(1 for line in open(console, encoding="utf-8") if "🔔 Новое сообщение в" in line)
# Each announcement, in time order, goes to the newest message not yet announced that it can
# stand for (same text, a title of its chat, written by then): the push channel announces a
# message within a second of its writing, polling a chat's newest message.
matched = {}
for stamp, title, text in shown:
    best = None
    for i, (created, titles, wtext, chat) in enumerate(written):
        if i not in matched and wtext == text and title in titles and created <= stamp + 1:
            best = i
    if best is not None:
        matched[best] = stamp
counted = announced = folded = 0
lost, late, delays = [], [], []
for i, (created, titles, text, chat) in enumerate(written):
    if created >= cut - GRACE:
        if i not in matched:
            late.append(i)
        continue
    counted += 1
    if i in matched:
        announced += 1
        delays.append(matched[i] - created)
    elif any(j in matched for j in range(i + 1, len(written)) if written[j][3] == chat):
        # Two messages into one chat between two looks while the push channel was not
        # delivering (a token expired since subscribing): polling announces the chat once, with
        # its newest message.
        folded += 1
    else:
        lost.append(i)
print(f"buyer messages written: {len(written)}, of them {counted} more than {GRACE} s before the cut")
print(f"  announced one by one: {announced}; announced with a newer message of their chat: {folded}; "
      f"not announced: {len(lost)}")
print(f"  notification lines: {len(shown)} (found by polling: {polled}); "
      f"written in the last {GRACE} s and not shown yet: {len(late)}")
if delays:
    delays.sort()
    print("  announcement after writing: median %.1f s, 90th percentile %.1f s, max %.1f s "
          "(written in whole seconds)" % (delays[len(delays) // 2], delays[int(len(delays) * 0.9)], delays[-1]))
for i in lost:
    created, titles, text, chat = written[i]
    print(f"NOT ANNOUNCED: chat {chat} ({' / '.join(sorted(titles))}), written {cut - created:.0f} s "
          f"before the cut: {text}")
PY
stop "$APP_PID"
wait "$LAUNCHER" 2>/dev/null || true
APP_PID=""
stop "$SANDBOX_PID"
SANDBOX_PID=""

[ -n "${QUILLO_SOAK_LOG:-}" ] && cp "$LOG" "$QUILLO_SOAK_LOG"
RENEWED="$(grep -c '✅ Токен получен для' "$LOG" || true)"
ERRORS="$(grep -c '❌' "$LOG" || true)"
echo "tokens fetched: ${RENEWED}; console lines with ❌: ${ERRORS}"
if [ "$ERRORS" -gt 0 ]; then
  sed 's/^[0-9.]* //' "$LOG" | grep '❌' | sort | uniq -c | sort -rn | head -10
fi
