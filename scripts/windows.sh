#!/usr/bin/env bash
# Builds velkor.exe for 64-bit Windows with MinGW-w64 against the Windows Qt
# that scripts/qt-windows.sh builds once per machine (static: the exe needs
# no Qt DLLs), then the download:
#
#   scripts/windows.sh [BUILD_DIR]    (default: build-windows-release/)
#
# dist/velkor-<version>-windows-x86_64.zip holds velkor.exe, the demo maps and
# notes, README.txt with Windows line ends, and the licence texts (Velkor's
# and Qt's). Its path is printed last.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows-release}

"$root/scripts/deps.sh" windows qt-windows
qt=$("$root/scripts/qt-windows.sh" | tail -n 1)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DVELKOR_WINDOWS_QT="$qt" \
    -DVELKOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target velkor

version=$(sed -n 's/^project(velkor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="velkor-$version-windows-x86_64"
stage="$build/dist/$name"
rm -rf "$stage"
mkdir -p "$stage/licences"
x86_64-w64-mingw32-strip -o "$stage/velkor.exe" "$build/app/velkor.exe"
# The demo folder's maps and notes sit beside the exe: started by a double
# click, Velkor reads them from its folder.
cp "$root"/demo/*.gif "$root"/demo/*.txt "$stage/"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/licences/LICENSE-Velkor.txt"
for licence in "$qt"/licences/*; do
    sed 's/$/\r/' "$licence" >"$stage/licences/Qt-$(basename "$licence")"
done

mkdir -p "$root/dist"
zip_path="$root/dist/$name.zip"
rm -f "$zip_path"
(cd "$build/dist" && zip -q -r -X "$zip_path" "$name")
echo "$zip_path"
