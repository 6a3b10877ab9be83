#!/usr/bin/env bash
# Builds the Debian package: a release build of the program in build-package, then CPack.
#   bash scripts/package.sh            -> build-package/quillo_<version>_<arch>.deb
#   sudo apt install ./build-package/quillo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-package}"
bash scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quillo
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/quillo_*.deb
