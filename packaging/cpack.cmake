# The Debian package, built by `cpack -G DEB` (or the package target) from the
# install rules. Dependencies come from dpkg-shlibdeps alone: on Debian 12 the
# plugins loaded at run time (X11 platform, GIF reader) ship in libqt6gui6,
# which the binary links anyway; qt6-qpa-plugins holds only VNC and TUIO.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkor")
set(CPACK_PACKAGE_CONTACT "Velkor developers <velkor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map pictures and tactics notes for Battlefield 1942")
set(CPACK_PACKAGE_DESCRIPTION
    "Velkor runs beside Battlefield 1942 and shows, for each of its sixteen maps, an annotated\n\
map picture and editable tactics notes for the Axis and the Allied side. The\n\
numeric-keypad keys switch maps and views while the game has the keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
