#!/usr/bin/env bash
# The largest gap between two frames while the demo opens the 1300-chat seller's chat list
# (the sandbox builds that seller's chats on first use), over several runs.
# The scene graph's own frame log, time-stamped, gives when each frame was drawn; the loading
# view's spinner keeps frames coming while the list loads, so a gap is time the interface
# thread could not draw. Left out: the gaps before the third frame (the empty window's
# first frame, then the interface loading) and before the last one (the screenshot's,
# after the idle wait).
# Across the largest gap the interface thread's time is split three ways, from the kernel's
# own account of it (/proc/PID/task/PID/schedstat, read every 2 ms): on a core (its CPU
# time: working), runnable but waiting for a core (the machine's load), and neither
# (sleeping: waiting for an event, a lock or I/O). Both clocks are CLOCK_MONOTONIC.
# Usage: bench/frame_gaps.sh [build-dir] [runs]
set -euo pipefail
BIN="${1:-build}/src/quillo"
RUNS="${2:-5}"
PY=/usr/bin/python3
for _ in $(seq "$RUNS"); do
  dir=$(mktemp -d)
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}" \
    QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" QT_MESSAGE_PATTERN="%{category} %{time boot} %{message}" \
    "$BIN" --sandbox --settings-dir "$dir" --route "/chats?account=demo_alexey_client" \
    --screenshot "$dir/shot.png" --wait 4000 2>"$dir/frames" >/dev/null &
  pid=$!
  # Samples: monotonic seconds, ns on a core, ns runnable waiting for one (until the exit).
  "$PY" - "$pid" >"$dir/cpu" <<'EOF'
import sys, time
path = f"/proc/{sys.argv[1]}/task/{sys.argv[1]}/schedstat"
out = []
while True:
    try:
        with open(path) as f:
            run, wait, _ = f.read().split()
    except (OSError, ValueError):
        break
    out.append(f"{time.monotonic():.6f} {run} {wait}")
    time.sleep(0.002)
print("\n".join(out))
EOF
  wait "$pid" || true
  "$PY" - "$dir/frames" "$dir/cpu" <<'EOF'
import bisect, sys
frames = [float(l.split()[1]) for l in open(sys.argv[1]) if l.startswith("qt.scenegraph.time.renderloop ")]
samples = [tuple(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
gaps = [(frames[i] - frames[i - 1], i) for i in range(3, len(frames) - 1)]
if not gaps:
    print(f"no frame gaps over {len(frames)} frames")
    sys.exit(0)
gap, i = max(gaps)
times = [s[0] for s in samples]
def at(t, k):
    # the counter at time t, interpolated between the samples around it
    j = bisect.bisect_left(times, t)
    if j <= 0:
        return samples[0][k]
    if j >= len(samples):
        return samples[-1][k]
    (t0, *a), (t1, *b) = samples[j - 1], samples[j]
    return a[k - 1] + (b[k - 1] - a[k - 1]) * (t - t0) / (t1 - t0)
start, end = frames[i - 1], frames[i]
run = (at(end, 1) - at(start, 1)) / 1e6
wait = (at(end, 2) - at(start, 2)) / 1e6
ms = gap * 1000
# The most the thread worked between two frames, whichever gap that was.
busiest, k = max(((at(frames[j], 1) - at(frames[j - 1], 1)) / 1e6, j) for _, j in gaps)
print(f"largest frame gap {ms:.0f} ms over {len(frames)} frames (at {start - frames[0]:.2f} s): "
      f"interface thread on a core {run:.0f} ms, waiting for one {wait:.0f} ms, "
      f"neither {max(0.0, ms - run - wait):.0f} ms; most on a core between two frames "
      f"{busiest:.0f} ms (gap {(frames[k] - frames[k - 1]) * 1000:.0f} ms)")
EOF
  rm -rf "$dir"
done
