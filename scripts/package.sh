#!/usr/bin/env bash
# Builds Velkor's Debian package from an optimised tree of its own and prints
# the path of the .deb on standard output:
#
#   scripts/package.sh [BUILD_DIR]      (default: build-package/)
#
# Library dependencies come from dpkg-shlibdeps. The program is compiled with
# the hardening flags Debian builds its own packages with. The Debian packages
# the build needs are installed first (scripts/deps.sh), unless
# VELKOR_SKIP_DEPS=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}

if [[ ${VELKOR_SKIP_DEPS:-0} != 1 ]]; then
    "$root/scripts/deps.sh" build package >&2
fi

# Stack protector, _FORTIFY_SOURCE, read-only relocations and immediate
# binding, from dpkg-buildflags run in the source folder (it maps that folder's
# paths out of the binary). No -g: CPack strips the binary anyway.
flags() {
    (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --get "$1")
}
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=OFF \
    -DVELKOR_BUILD_BENCH=OFF -DVELKOR_SANITIZE=OFF -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j "${JOBS:-2}" >&2
rm -f "$build"/velkor_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/velkor_*.deb
