#!/usr/bin/env bash
# Makes the Debian package from a configured build (its CPack configuration, the program as
# built there) and checks what it holds: the files in place, the launcher entry and AppStream
# data valid where they land, the libraries' packages among the dependencies, and that every QML
# module and plug-in the program loads at run time comes from a package the package declares and
# scripts/install-deps.sh installs (the program on a virtual display, then every screen and file
# dialog through tst_dialogs, both traced).
# Usage: check_package.sh BUILD_DIR. Exit 77: dpkg-deb or cpack is missing.
set -euo pipefail
BUILD_DIR="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log"; exit 1; }
DEB="$(ls "$WORK"/out/quillo_*.deb)"
echo "package: $(basename "$DEB")"
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's#^\./#/#' >"$WORK/files"

fail=0
need() {
  if ! grep -qx "$1" "$WORK/files"; then echo "missing in package: $1"; fail=1; fi
}
need /usr/bin/quillo
need /usr/share/applications/app.quillo.Quillo.desktop
need /usr/share/metainfo/app.quillo.Quillo.metainfo.xml
for size in 16 22 24 32 48 64 128 256 512; do
  need "/usr/share/icons/hicolor/${size}x${size}/apps/app.quillo.Quillo.png"
done
need /usr/share/icons/hicolor/scalable/apps/app.quillo.Quillo.svg
need /usr/share/man/man1/quillo.1.gz
need /usr/share/doc/quillo/copyright
need /usr/share/doc/quillo/changelog.gz
# Nothing but the program's own files: no build tree, no test or static library.
if grep -E '\.(a|h|cmake)$|/tests?/|sandbox' "$WORK/files"; then echo "unexpected files above"; fail=1; fi

depends="$(dpkg-deb -f "$DEB" Depends)"
echo "Depends: $depends"
for dep in libqt6quick6 libqt6widgets6 libqt6dbus6 libsodium23 libqt6keychain1 qml6-module-qtquick-controls qt6-qpa-plugins; do
  if ! grep -q "\b$dep\b" <<<"$depends"; then echo "missing dependency: $dep"; fail=1; fi
done

# Unpacked into a temporary root: the entry starts an executable that is there, with an icon
# that is there, and both validators accept what was installed.
dpkg-deb -x "$DEB" "$WORK/root"
entry="$WORK/root/usr/share/applications/app.quillo.Quillo.desktop"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[ -x "$WORK/root/usr/bin/$exec_name" ] || { echo "Exec=$exec_name is not in /usr/bin"; fail=1; }
grep -qx 'Icon=app.quillo.Quillo' "$entry" || { echo "icon name differs"; fail=1; }
"$WORK/root/usr/bin/quillo" --version | grep -q '^Quillo Desktop ' || { echo "the packaged program does not run"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$WORK/root/usr/share/metainfo/app.quillo.Quillo.metainfo.xml" || fail=1
fi

# The manual page names every option the program's help lists.
# (Options of a build with the sandbox, listed after "Demo mode", are not the package's.)
for option in $("$WORK/root/usr/bin/quillo" --help | sed '/^Demo mode/,$d' | grep -o -- '^ *-[-a-z]*\(, --[-a-z]*\)\?' | tr ',' ' '); do
  zcat "$WORK/root/usr/share/man/man1/quillo.1.gz" | sed 's/\\-/-/g' | grep -q -- "$option" \
    || { echo "the manual page does not describe $option"; fail=1; }
done

# What is loaded at run time. LD_DEBUG and the import trace are set on the traced program alone.
SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
DIALOGS="$BUILD_DIR/tests/ui/tst_dialogs"
PROGRAM="$BUILD_DIR/src/quillo"
TRACE="$WORK/trace"
mkdir -p "$TRACE"
trace_env=(env LD_DEBUG=files QML_IMPORT_TRACE=1 QUILLO_TIME_SCALE=0.1)
[ -x "$DIALOGS" ] || { echo "missing $DIALOGS (built with the suite)"; exit 1; }
if command -v xvfb-run >/dev/null && "$PROGRAM" --help | grep -q -- --tour; then
  # As a user starts it: the xcb platform, OpenGL, the first screens.
  timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "${trace_env[@]}" LD_DEBUG_OUTPUT="$TRACE/ld-program" \
    QT_QPA_PLATFORM=xcb "$PROGRAM" --sandbox --settings-dir "$WORK/settings" --tour "$WORK/tour" \
    >/dev/null 2>"$TRACE/qml-program.log" || { echo "the traced program failed"; tail -20 "$TRACE/qml-program.log"; fail=1; }
fi
"${trace_env[@]}" LD_DEBUG_OUTPUT="$TRACE/ld-dialogs" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  QUILLO_TIME_SCALE=0.01 "$DIALOGS" >"$TRACE/qml-dialogs.log" 2>&1 \
  || { echo "tst_dialogs failed under the trace"; grep -E "FAIL|not installed" "$TRACE/qml-dialogs.log"; fail=1; }
python3 "$SOURCE_DIR/tests/packaging/runtime_deps.py" --program "$PROGRAM" --program "$DIALOGS" \
  --provides "the package=$depends" --provides "scripts/install-deps.sh=$(bash "$SOURCE_DIR/scripts/install-deps.sh" --list)" \
  "$TRACE"/* || fail=1
exit $fail
