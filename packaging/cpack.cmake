# The downloads, made by CPack from the install rules (the package presets):
# on Linux the Debian package, on Windows the zip and the installer. Every
# tool CPack runs takes the build's time (cpack-project.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/contact.cmake)

set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkor")
set(CPACK_PACKAGE_CONTACT "${VELKOR_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map pictures and tactics notes for Battlefield 1942")
set(CPACK_STRIP_FILES ON)
set(CPACK_VELKOR_SOURCE_DATE_EPOCH ${VELKOR_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake)

if(WIN32)
    # Two downloads from one installed tree, both made by
    # packaging/windows/downloads.cmake, which CPack's External generator
    # runs on the tree it has installed. The portable zip: one folder
    # holding velkor.exe (stripped), the demo maps and notes beside it,
    # README.txt and the licences. The installer: makensis, from the same
    # files. (External also leaves its description of the tree,
    # <download>.json.) Before, every staged file gets the build's time
    # (stamp.cmake); after, the build prints the SHA-256 of each download
    # and of velkor.exe in them (checksums.cmake).
    set(CPACK_GENERATOR External)
    set(CPACK_PACKAGE_FILE_NAME ${VELKOR_WINDOWS_DOWNLOAD})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows/downloads.cmake)
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/stamp.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/checksums.cmake)
    set(CPACK_VELKOR_CHECKSUM_PROGRAM velkor.exe)
    set(CPACK_VELKOR_ZIP ${VELKOR_ZIP})
    set(CPACK_VELKOR_MAKENSIS ${VELKOR_MAKENSIS})
    set(CPACK_VELKOR_NSIS_SCRIPT ${PROJECT_BINARY_DIR}/packaging/windows/velkor.nsi)
    set(CPACK_VELKOR_INSTALLER ${VELKOR_WINDOWS_DOWNLOAD}-setup.exe)
    include(CPack)
    return()
endif()

# The Debian package. Dependencies come from dpkg-shlibdeps alone: on Debian
# 12 the plugins loaded at run time (X11 platform, GIF reader) ship in
# libqt6gui6, which the binary links anyway; qt6-qpa-plugins holds only VNC
# and TUIO.
set(CPACK_GENERATOR DEB)
# The extended description: lines of at most 80 characters, as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Velkor runs beside Battlefield 1942 and shows, for each of its sixteen\n\
maps, an annotated map picture and editable tactics notes for the Axis and\n\
the Allied side. The numeric-keypad keys switch maps and views while the\n\
game has the keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_VELKOR_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-members.cmake
                             ${CMAKE_CURRENT_LIST_DIR}/checksums.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Velkor plays nothing itself and installs no program in
# /usr/games, which Debian keeps for games. Nor is it a system utility
# ("utils"): it is a viewer and notebook for a game, which is "misc". The
# desktop entry still lists it under Game, where a player looks for it.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
