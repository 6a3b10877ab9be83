#!/usr/bin/env bash
# The push relay at scale on loopback: Redis, Release relays and bench_relay_loadgen (desktops,
# webhook deliveries and the marketplace stub, in a process of its own).
#   one:    one instance; DESKTOPS subscribe, then RATE frames/s for SECONDS (two desktops per
#           seller, so RATE/2 webhooks/s); subscription time, latency, RSS per connection, CPU.
#   two:    two instances over Redis, a seller's desktops on different instances; during the
#           deliveries instance A is restarted (SIGTERM: drain, 1001, started again) and then
#           Redis (SIGTERM, which writes its append-only file, and started again); lost and late.
#           FAULTS=0: the same without the restarts (and with both relays' RSS and CPU).
# Usage: bench/relay_scale.sh [build-dir] [one|two]   (targets quillo-relay, bench_relay_loadgen)
#   DESKTOPS (10000), RATE (20000), SECONDS (20; two: 30)
set -euo pipefail
BUILD="${1:-build-release}"
MODE="${2:-one}"
DESKTOPS="${DESKTOPS:-10000}"
RATE="${RATE:-20000}"
RUN_SECONDS="${SECONDS_OVERRIDE:-${RUN_SECONDS:-$([ "$MODE" = two ] && echo 30 || echo 20)}}"
RELAY="$BUILD/relay/quillo-relay"
GEN="$BUILD/bench/bench_relay_loadgen"
SECRET="scale-secret-0123456789abcdef-0123456789"
# Each desktop is a descriptor on both sides, on top of Redis links, webhooks and the stub.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt $((DESKTOPS + 1000)) ]; then
  echo "open files limit $(ulimit -n) is below $((DESKTOPS + 1000))" >&2
  exit 1
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

redis_port=$(free_port)
stub_port=$(free_port)
port_a=$(free_port)
port_b=$(free_port)
start_redis() {
  # Append-only, written each second (the package's setting is none at all); SIGTERM writes it
  # through before Redis exits.
  redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly yes --appendfsync everysec \
    --dir "$dir" >"$dir/redis.log" 2>&1 &
  redis_pid=$!
  pids+=("$redis_pid")
  for _ in $(seq 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && return; sleep 0.05; done
  echo "redis did not start" >&2
  exit 1
}
start_relay() { # name port
  QUILLO_RELAY_LISTEN="127.0.0.1:$2" QUILLO_RELAY_SECRET="$SECRET" QUILLO_RELAY_INSTANCE="$1" \
    QUILLO_RELAY_PUBLIC_BASE="http://127.0.0.1:$port_a" QUILLO_RELAY_REDIS="127.0.0.1:$redis_port" \
    QUILLO_RELAY_MARKETPLACE="http://127.0.0.1:$stub_port" QUILLO_RELAY_IDLE_TIMEOUT_MS=600000 \
    QUILLO_RELAY_DRAIN_MS=2000 QUILLO_RELAY_MAX_PENDING_CONNECTIONS=4000 \
    "$RELAY" >/dev/null 2>>"$dir/relay-$1.log" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    curl -fs "http://127.0.0.1:$2/healthz" >/dev/null 2>&1 && { eval "pid_$1=$pid"; return; }
    sleep 0.05
  done
  echo "relay $1 did not start" >&2
  exit 1
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
start_redis
start_relay a "$port_a"
relays="127.0.0.1:$port_a"
pid_list="$pid_a"
if [ "$MODE" = two ]; then
  start_relay b "$port_b"
  relays="$relays,127.0.0.1:$port_b"
  pid_list="$pid_a,$pid_b"
fi
FAULTS="${FAULTS:-1}"
if [ "$MODE" = two ] && [ "$FAULTS" = 1 ]; then pid_list=""; fi # A is restarted: its figures would mix two processes

"$GEN" --stub-port "$stub_port" --relays "$relays" --secret "$SECRET" --desktops "$DESKTOPS" \
  --rate "$RATE" --seconds "$RUN_SECONDS" --threads 2 --pids "$pid_list" >"$dir/gen.out" 2>&1 &
gen=$!
pids+=("$gen")
if [ "$MODE" = two ] && [ "$FAULTS" = 1 ]; then
  until grep -q '^delivering' "$dir/gen.out"; do
    kill -0 "$gen" 2>/dev/null || break
    sleep 0.1
  done
  began=$(date +%s.%N)
  since() { python3 -c "import sys; print('+%.1f s' % (float(sys.argv[2]) - float(sys.argv[1])))" "$began" "$(date +%s.%N)"; }
  sleep 5
  echo "$(since) rolling restart of A (SIGTERM, drain 2 s)"
  kill -TERM "$pid_a"
  while kill -0 "$pid_a" 2>/dev/null; do sleep 0.05; done
  start_relay a "$port_a"
  echo "$(since) A serves again"
  sleep 8
  echo "$(since) Redis restart (SIGTERM, started again on its files)"
  kill -TERM "$redis_pid"
  while kill -0 "$redis_pid" 2>/dev/null; do sleep 0.05; done
  start_redis
  echo "$(since) Redis serves again"
fi
status=0
wait "$gen" || status=$?
cat "$dir/gen.out"
redis-cli -p "$redis_port" info cpu | grep -E '^used_cpu_(user|sys):' | tr -d '\r' | sed 's/^/redis (since its last start) /'
echo "redis commands: $(redis-cli -p "$redis_port" info commandstats | grep -E '^cmdstat_(eval|xrange|xrevrange|publish):' | cut -d, -f1 | tr -d '\r' | tr '\n' ' ')"
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) after the run"
grep -c '"event":"slow_client"' "$dir"/relay-*.log 2>/dev/null | sed 's/^/slow clients cut: /' || true
exit "$status"
