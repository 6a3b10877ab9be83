#!/bin/sh
# Runs a test with an unlocked Secret Service on the (private) session bus.
set -e
export XDG_DATA_HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# The empty password line makes the daemon create and unlock the login collection.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL
"$@"
status=$?
rm -rf "$XDG_DATA_HOME"
exit $status
