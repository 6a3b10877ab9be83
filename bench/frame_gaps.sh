#!/usr/bin/env bash
# The largest gap between two frames while the demo opens the 1300-chat seller's chat list
# (the sandbox builds that seller's chats on first use), over several runs.
# The scene graph's own frame log, time-stamped, gives when each frame was drawn; the loading
# view's spinner keeps frames coming while the list loads, so a gap is time the interface
# thread could not draw. Left out: the gaps before the third frame (the empty window's
# first frame, then the interface loading) and before the last one (the screenshot's,
# after the idle wait).
# Usage: bench/frame_gaps.sh [build-dir] [runs]
set -euo pipefail
BIN="${1:-build}/src/quillo"
RUNS="${2:-5}"
for _ in $(seq "$RUNS"); do
  dir=$(mktemp -d)
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}" \
    QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true" QT_MESSAGE_PATTERN="frame %{time process}" \
    "$BIN" --sandbox --settings-dir "$dir" --route "/chats?account=demo_alexey_client" \
    --screenshot "$dir/shot.png" --wait 4000 2>&1 >/dev/null |
    awk '$1 == "frame" { t[n++] = $2 * 1000 }
         END { for (i = 3; i < n - 1; i++) if (t[i] - t[i - 1] > max) max = t[i] - t[i - 1]
               printf "largest frame gap %.0f ms over %d frames\n", max, n }'
  rm -rf "$dir"
done
