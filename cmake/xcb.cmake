# The X11 client libraries, looked up once for the whole tree (not on
# Windows), as imported targets:
#
#   velkor::xcb          libxcb
#   velkor::xcb_xinput   libxcb-xinput (XInput 2 raw key events) and libxcb-xkb
#                        (the auto-repeat settings) with libxcb
#
# The program does without xcb-xinput and xcb-xkb: the keypad backend then
# has no key source and keypad switching is unavailable. The tests and the benchmarks
# cannot do without what they use, so for them a missing library is a
# configure error.
if(WIN32)
    return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELKOR_XCB IMPORTED_TARGET GLOBAL xcb)
pkg_check_modules(VELKOR_XCB_XINPUT IMPORTED_TARGET GLOBAL xcb-xinput xcb-xkb xcb)
if(VELKOR_XCB_FOUND)
    add_library(velkor::xcb ALIAS PkgConfig::VELKOR_XCB)
endif()
if(VELKOR_XCB_XINPUT_FOUND)
    add_library(velkor::xcb_xinput ALIAS PkgConfig::VELKOR_XCB_XINPUT)
endif()

if((BUILD_TESTING OR VELKOR_BUILD_BENCH) AND NOT TARGET velkor::xcb)
    message(FATAL_ERROR "The tests and benchmarks need libxcb (Debian: libxcb1-dev); "
                        "scripts/deps.sh installs it")
endif()
if(BUILD_TESTING AND NOT TARGET velkor::xcb_xinput)
    message(FATAL_ERROR "The keypad tests need xcb-xinput and xcb-xkb (Debian: "
                        "libxcb-xinput-dev, libxcb-xkb-dev); "
                        "scripts/deps.sh installs them, or configure with "
                        "-DBUILD_TESTING=OFF")
endif()
