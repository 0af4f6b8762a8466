#!/bin/sh
# Installs the build into a fresh prefix and checks what a user's system gets: the program with
# its desktop entry and icon, the library it finds from its own place, and drivesim.
# Usage: check_install.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d /tmp/trelm-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
for f in bin/TrelmTorvane bin/drivesim share/applications/trelmtorvane.desktop \
         share/icons/hicolor/scalable/apps/trelmtorvane.svg include/NvkMotionSdk.h; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
lib=$(find "$prefix" -name 'libNvkMotionSdk.so.*' | head -n 1)
[ -n "$lib" ] || fail "the library is not installed"

desktop="$prefix/share/applications/trelmtorvane.desktop"
grep -qx 'Exec=TrelmTorvane' "$desktop" || fail "the desktop entry does not start the program"
grep -qx 'Icon=trelmtorvane' "$desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop"
fi
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/trelmtorvane.svg" || fail "the icon is no SVG"

# The installed program takes the installed library, not the build tree's.
found=$(ldd "$prefix/bin/TrelmTorvane" | awk '/libNvkMotionSdk/ {print $3}')
case "$found" in
    "$prefix"/*) ;;
    *) fail "TrelmTorvane finds the library at '$found'" ;;
esac
"$prefix/bin/drivesim" --help >/dev/null || fail "the installed drivesim does not run"
