#!/usr/bin/env bash
# Builds the Windows backends, their tests and the version record with
# Debian's MinGW-w64 and runs the tests under Wine. The Wine prefix is made
# once in build-windows/wine-prefix (the first time takes about ten seconds
# more).
#
#   scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows

build=build-windows
cmake -G Ninja -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DVELKOR_BACKENDS_ONLY=ON -DVELKOR_BUILD_TESTS=ON \
    -DVELKOR_SANITIZE=OFF
cmake --build "$build" -j "${JOBS:-2}"
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "${JOBS:-2}" "$@"
