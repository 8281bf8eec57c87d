#!/usr/bin/env bash
# Builds Velkor's Debian package from an optimised tree of its own and prints
# the path of the .deb on standard output:
#
#   scripts/package.sh [BUILD_DIR]      (default: build-package/)
#
# Library dependencies come from dpkg-shlibdeps. The Debian packages the build
# needs are installed first (scripts/deps.sh), unless VELKOR_SKIP_DEPS=1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}

if [[ ${VELKOR_SKIP_DEPS:-0} != 1 ]]; then
    "$root/scripts/deps.sh" build package >&2
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=OFF \
    -DVELKOR_BUILD_BENCH=OFF -DVELKOR_SANITIZE=OFF >&2
cmake --build "$build" -j "${JOBS:-2}" >&2
rm -f "$build"/velkor_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/velkor_*.deb
