#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the demo and the tests need, and any packages named
# as arguments (scripts/package.sh adds lintian). --list prints the list instead.
# Idempotent: asks apt only for what is missing, so a second run is instant.
set -euo pipefail

PACKAGES=(
  # toolchain; ccache and lld only make builds faster (used when present)
  cmake ninja-build g++ pkg-config python3 clang-format ccache lld
  # fuzzing: clang and its libFuzzer runtime (scripts/fuzz.sh)
  clang libclang-rt-14-dev
  # Qt 6 and friends
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-websockets-dev qt6-httpserver-dev
  qt6-multimedia-dev qt6-svg-dev qt6-5compat-dev qt6-qpa-plugins qt6-l10n-tools
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qtquick-shapes qml6-module-qt5compat-graphicaleffects
  qml6-module-qttest qml6-module-qt-labs-platform qml6-module-qtqml-models
  # Qt Quick's own file dialog (used where the platform has none) is built on this one
  qml6-module-qt-labs-folderlistmodel
  libqt6svg6 libqt6sql6
  # libraries
  qcoro-qt6-dev qtkeychain-qt6-dev libsodium-dev libboost-json1.81-dev libbenchmark-dev
  # the local store: SQLCipher (SQLite 3.15 with FTS4, encrypted pages); sqlcipher is its shell,
  # for looking into a store by hand
  libsqlcipher-dev sqlcipher
  # bench_chats times a simdjson parse of the same answer next to ours (the program never uses it)
  libsimdjson-dev
  # desktop integration checks and the Debian package (scripts/package.sh)
  desktop-file-utils appstream dpkg-dev file
  # the push relay: Boost.Beast/Asio (headers), OpenSSL for https, hiredis and a Redis server
  libboost1.81-dev libboost-system1.81-dev libssl-dev libhiredis-dev redis-server
  # runtime: display, bus, keyring, GL, fonts
  xvfb xauth dbus gnome-keyring libgl1-mesa-dri libegl1 libglx-mesa0
  fonts-noto-core fonts-noto-color-emoji fonts-material-design-icons-iconfont fontconfig
)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
