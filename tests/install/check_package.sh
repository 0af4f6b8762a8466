#!/bin/sh
# Builds the Debian packages of the build with cpack and checks what each holds and depends on:
# the program's package holds the program, the versioned library in the multiarch folder and
# drivesim, and depends on what the program loads by path or at run time; the -dev package holds
# the header, the CMake package, the pkg-config file and the unversioned link.
# Usage: check_package.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d /tmp/trelm-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }

fail() { echo "check_package: $*" >&2; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=$(ls "$out"/trelmtorvane_*.deb 2>/dev/null) || fail "no program package"
dev=$(ls "$out"/trelmtorvane-dev_*.deb 2>/dev/null) || fail "no -dev package"
dpkg-deb -c "$runtime" | awk '{print $6}' | sed 's|^\./|/|' >"$out/runtime.txt"
dpkg-deb -c "$dev" | awk '{print $6}' | sed 's|^\./|/|' >"$out/dev.txt"

has() { grep -qx "$2" "$out/$1.txt" || fail "$1 package lacks $2"; }
lacks() { ! grep -q "$2" "$out/$1.txt" || fail "$1 package holds $(grep "$2" "$out/$1.txt" | head -n 1)"; }

for f in /usr/bin/TrelmTorvane /usr/bin/drivesim "/usr/lib/$arch/libNvkMotionSdk.so.1" \
         /usr/share/applications/trelmtorvane.desktop \
         /usr/share/icons/hicolor/scalable/apps/trelmtorvane.svg; do
    has runtime "$f"
done
lacks runtime '^/usr/include/'
lacks runtime '/cmake/'
lacks runtime '/pkgconfig/'
lacks runtime 'libNvkMotionSdk\.so$'
lacks runtime '^/usr/lib/[^/][^/]*$'

for f in /usr/include/NvkMotionSdk.h "/usr/lib/$arch/libNvkMotionSdk.so" \
         "/usr/lib/$arch/pkgconfig/NvkMotionSdk.pc" \
         "/usr/lib/$arch/cmake/NvkMotionSdk/NvkMotionSdkConfig.cmake"; do
    has dev "$f"
done
lacks dev '^/usr/bin/'
lacks dev 'libNvkMotionSdk\.so\.'

depends=$(dpkg-deb -f "$runtime" Depends)
for p in fonts-dejavu-core qt6-qpa-plugins libqt6widgets6; do
    echo "$depends" | grep -q "\\b$p\\b" || fail "the program package does not depend on $p: $depends"
done
version=$(dpkg-deb -f "$runtime" Version)
dpkg-deb -f "$dev" Depends | grep -qF "trelmtorvane (= $version)" ||
    fail "the -dev package does not depend on its program package: $(dpkg-deb -f "$dev" Depends)"
# The fonts the charts load by path come from the package depended on.
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
    owner=$(dpkg-query -S "/usr/share/fonts/truetype/dejavu/$font" 2>/dev/null | cut -d: -f1)
    [ "$owner" = fonts-dejavu-core ] || fail "$font comes from '$owner', not fonts-dejavu-core"
done
