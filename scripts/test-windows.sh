#!/usr/bin/env bash
# Cross-builds Velkor and its Windows tests with Debian's MinGW-w64 against
# the Windows Qt (built once per machine by scripts/qt-windows.sh, which this
# runs first) and runs the tests under Wine through CTest. The Wine prefix is
# made once in the build folder. `ctest` in the Linux test build runs this as
# its test "windows"; by hand:
#
#   scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows qt-windows
qt=$(scripts/qt-windows.sh | tail -n 1)

build=build-windows
cmake -G Ninja -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DVELKOR_WINDOWS_QT="$qt" -DVELKOR_BUILD_TESTS=ON \
    -DVELKOR_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}"
# Wine shows the windows of the widget tests in an X server of their own.
export VELKOR_WINE_DISPLAY=1
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "${JOBS:-2}" "$@"
