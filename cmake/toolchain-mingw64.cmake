# Cross build for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64), against the
# Windows Qt of cmake/windows-qt.cmake, with the host's own Qt tools (moc,
# rcc, uic) doing the generating; tests run under Wine through
# scripts/wine-run. The presets "windows" and "windows-test" use it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKOR_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: the default (win32) thread model of Debian's MinGW GCC
# has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${VELKOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKOR_MINGW_TRIPLE}-windres)

# The MinGW runtime, and the Windows Qt once scripts/qt-windows.sh has built it.
include(${CMAKE_CURRENT_LIST_DIR}/windows-qt.cmake)
set(CMAKE_FIND_ROOT_PATH /usr/${VELKOR_MINGW_TRIPLE} ${VELKOR_WINDOWS_QT_PREFIX})
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables then stand alone, and Wine need not find
# libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and try_run start the built executables through Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run"
                       ABSOLUTE)
