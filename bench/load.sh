#!/usr/bin/env bash
# The 1,300-chat seller's chat list as the program loads it, next to the same requests made by
# curl, against the external sandbox (quillo-sandbox on loopback), rounds interleaved.
#   first cards: the program's first page in the list model, against curl's one page
#                (the same request, over a fresh connection);
#   whole list:  the program's whole load (11 pages of 100: the peer's offset bound), against
#                curl asking the same 11 pages one after another over one keep-alive connection
#                (the sum of its transfers' times).
# Each bench_load run warms up first (token, profile, the sandbox building the seller's chats)
# and times one load after that, so both sides ask only for chat pages.
# ratio: whole list / curl's 11 pages. server_run/wait: the sandbox's time on a core and
# runnable but waiting for one, in ms, while curl's 11 pages and while ours were asked.
# busy_ours: the share of our whole-list time the sandbox was busy (on a core or waiting for
# one): near 1, the load waits on the sandbox and nothing else. QUILLO_SANDBOX_BIN runs another sandbox build (to set
# one against another, round after round).
# Usage: bench/load.sh [build-dir] [rounds]   (targets quillo-sandbox and bench_load built)
set -euo pipefail
BUILD="${1:-build-bench}"
ROUNDS="${2:-5}"
SANDBOX="${QUILLO_SANDBOX_BIN:-$BUILD/sandbox/quillo-sandbox}"
DRIVER="$BUILD/bench/bench_load"
SELLER=demo_alexey_client

log=$(mktemp)
# Qt asks for one; without it every driver run warns on the table's lines.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
"$SANDBOX" --port 0 >"$log" 2>&1 &
sandbox_pid=$!
trap 'kill "$sandbox_pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q "$SELLER" "$log" && break
  sleep 0.1
done
BASE=$(awk '/Sandbox listening on/ { print $4 }' "$log")
SECRET=$(awk -v id="$SELLER" '$1 == id { print $3 }' "$log")
[ -n "$BASE" ] && [ -n "$SECRET" ] || { echo "the sandbox did not start" >&2; cat "$log" >&2; exit 1; }

TOKEN=$(curl -s "$BASE/token" -d grant_type=client_credentials -d "client_id=$SELLER" \
  --data-urlencode "client_secret=$SECRET" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])')
USER_ID=$(curl -s -H "Authorization: Bearer $TOKEN" "$BASE/core/v1/accounts/self" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
page() { echo "$BASE/messenger/v2/accounts/$USER_ID/chats?limit=100&offset=$((($1 - 1) * 100))&chat_types=u2i,u2u"; }
pages=()
for p in $(seq 11); do pages+=(-o /dev/null "$(page "$p")"); done
# The sandbox builds the seller's chats on first use: not part of any round.
curl -s -o /dev/null -H "Authorization: Bearer $TOKEN" "$(page 1)"

# The sandbox's threads' time on a core and waiting for one (ns), from the kernel's account.
sched() { cat /proc/"$sandbox_pid"/task/*/schedstat | awk '{ r += $1; w += $2 } END { printf "%.0f %.0f", r, w }'; }
printf '%-6s %12s %12s %12s %12s %6s %6s %22s %22s %12s\n' round curl_page_ms first_cards curl_11_ms whole_list chats \
  ratio "server_run/wait_curl" "server_run/wait_ours" busy_ours
for r in $(seq "$ROUNDS"); do
  one=$(curl -s -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $TOKEN" "$(page 1)")
  before=$(sched)
  eleven=$(curl -s -w '%{time_total}\n' -H "Authorization: Bearer $TOKEN" "${pages[@]}" |
    awk '{ s += $1 } END { printf "%.2f", s * 1000 }')
  after=$(sched)
  ours=$("$DRIVER" --api-base "$BASE" --client-id "$SELLER" --client-secret "$SECRET" --rounds 1 \
    --server-pid "$sandbox_pid")
  echo "$before $after $ours" | awk -v r="$r" -v one="$one" -v eleven="$eleven" \
    '{ printf "%-6s %12.2f %12.2f %12s %12.2f %6s %6.2f %11.1f/%-10.1f %11.1f/%-10.1f %12.2f\n", r, one * 1000, $8, eleven,
       $10, $12, $10 / eleven, ($3 - $1) / 1e6, ($4 - $2) / 1e6, $14, $16,
       ($14 + $16) / $10 }'
done
