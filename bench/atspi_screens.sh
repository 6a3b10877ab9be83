#!/bin/sh
# The program's screens as a screen reader finds them: each screen opened in the demo under a
# virtual display with the accessibility bus running, then walked over AT-SPI (atspi_walk.py).
# Needs xvfb, dbus, at-spi2-core and python3-pyatspi (the system Python, which has pyatspi).
# Usage: bench/atspi_screens.sh BUILD_DIR [route ...]
set -eu
build=${1:?build folder}
shift
[ $# -gt 0 ] || set -- /accounts /chats /all-chats /items /settings
here=$(cd "$(dirname "$0")" && pwd)
for route in "$@"; do
  dir=$(mktemp -d)
  printf '%-12s ' "$route"
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- sh -c "
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    sleep 1
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb '$build/src/quillo' --sandbox --settings-dir '$dir' --route '$route' >/dev/null 2>&1 &
    sleep \${ATSPI_WAIT:-8}
    /usr/bin/python3 '$here/atspi_walk.py' quillo \${ATSPI_LIST:-}
    kill \$! 2>/dev/null || true"
  rm -rf "$dir"
done
