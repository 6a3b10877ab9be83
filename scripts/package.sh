#!/usr/bin/env bash
# Builds the Debian package: a release build of the program alone in build-package (no demo
# sandbox, no automation options), with Debian's hardening flags, then CPack and lintian.
#   bash scripts/package.sh            -> build-package/quillo_<version>_<arch>.deb
#   sudo apt install ./build-package/quillo_*.deb
# Exits non-zero when lintian reports an error or a warning not explained in
# packaging/lintian-overrides.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-package}"
bash scripts/install-deps.sh lintian

# The flags Debian's own packages are built with (fortified functions, stack protector, full
# RELRO, immediate binding); CMake does not read CPPFLAGS, so they join the compiler flags.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLO_WITH_SANDBOX=OFF -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quillo
# The product alone: no demo mode, no automation options; and it starts (still running after
# 10 s on a virtual display, with preferences of its own).
BIN="$BUILD_DIR/src/quillo"
"$BIN" --version
if "$BIN" --help | grep -E -- '--(sandbox|screenshot|tour|wait|quit-after-first-frame)'; then
  echo "package.sh: the packaged program offers demo or automation options" >&2
  exit 1
fi
scratch="$(mktemp -d)"
status=0
timeout 10 xvfb-run -a env QT_QPA_PLATFORM=xcb "$BIN" --settings-dir "$scratch" >/dev/null 2>&1 || status=$?
rm -rf "$scratch"
[ "$status" -eq 124 ] || { echo "package.sh: the program ended (status $status) instead of running" >&2; exit 1; }
rm -f "$BUILD_DIR"/quillo_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
DEB="$(ls -1 "$BUILD_DIR"/quillo_*.deb)"
echo "$DEB"
# Tags the package answers for (each with its reason) are in packaging/lintian-overrides.
lintian --info --fail-on error,warning --suppress-tags-from-file packaging/lintian-overrides "$DEB"
