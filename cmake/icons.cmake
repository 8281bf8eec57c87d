# Velkor's icon is one drawing, resources/icons/velkor.svg, which the target
# velkor_icons renders at build time into the folder VELKOR_ICON_DIR:
#
#   velkor-<N>.png  one for each size N of VELKOR_ICON_SIZES (the hicolor
#                   theme's sizes): the window icon compiled into the
#                   program (icons.qrc, VELKOR_ICON_QRC) and the desktop
#                   menu's icons
#   velkor.ico      on Windows (VELKOR_WINDOWS_ICON): the icon group of
#                   velkor.exe and of its installer
#
# rsvg-convert (Debian package librsvg2-bin) draws the pictures; on Windows
# ImageMagick's convert and icotool (icoutils) make the icon.

set(VELKOR_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/icons/velkor.svg)
set(VELKOR_ICON_SIZES 16 32 48 64 128 256)
set(VELKOR_ICON_DIR ${PROJECT_BINARY_DIR}/icons)

find_program(VELKOR_RSVG_CONVERT rsvg-convert)
if(NOT VELKOR_RSVG_CONVERT)
    message(FATAL_ERROR "The icon is drawn with rsvg-convert (Debian package librsvg2-bin): "
                        "scripts/deps.sh build installs it")
endif()

set(pictures)
set(resources)
foreach(size IN LISTS VELKOR_ICON_SIZES)
    set(picture ${VELKOR_ICON_DIR}/velkor-${size}.png)
    add_custom_command(
        OUTPUT ${picture}
        COMMAND ${VELKOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${picture} ${VELKOR_ICON_SVG}
        DEPENDS ${VELKOR_ICON_SVG} VERBATIM)
    list(APPEND pictures ${picture})
    string(APPEND resources "        <file alias=\"${size}.png\">velkor-${size}.png</file>\n")
endforeach()

# The window icon's pictures as Qt resources, :/velkor/icons/<N>.png.
set(VELKOR_ICON_QRC ${VELKOR_ICON_DIR}/icons.qrc)
file(CONFIGURE OUTPUT ${VELKOR_ICON_QRC} CONTENT "<!DOCTYPE RCC>
<RCC version=\"1.0\">
    <qresource prefix=\"/velkor/icons\">
${resources}    </qresource>
</RCC>
")

# Windows wants three pictures in the icon group: 32 x 32 in two colours and
# 32 x 32 and 16 x 16 in the standard 16 colours. The drawing keeps to those
# 16 colours and to whole pixels, so its 32 and 16 pixel pictures go in as
# they are; the two-colour one makes each pixel black or white by its
# brightness. icotool packs them with a palette of the colours they use.
if(WIN32)
    find_program(VELKOR_CONVERT convert)
    find_program(VELKOR_ICOTOOL icotool)
    if(NOT VELKOR_CONVERT OR NOT VELKOR_ICOTOOL)
        message(FATAL_ERROR "The Windows icon is made with convert and icotool (Debian packages "
                            "imagemagick and icoutils): scripts/deps.sh windows installs them")
    endif()
    set(VELKOR_WINDOWS_ICON ${VELKOR_ICON_DIR}/velkor.ico)
    set(two_colours ${VELKOR_ICON_DIR}/velkor-32-two-colours.png)
    add_custom_command(
        OUTPUT ${VELKOR_WINDOWS_ICON} ${two_colours}
        COMMAND ${VELKOR_CONVERT} ${VELKOR_ICON_DIR}/velkor-32.png -channel RGB -grayscale
                Rec601Luma -threshold 50% +channel ${two_colours}
        COMMAND ${VELKOR_ICOTOOL} --create -o ${VELKOR_WINDOWS_ICON} --bit-depth=1 ${two_colours}
                --bit-depth=4 ${VELKOR_ICON_DIR}/velkor-32.png ${VELKOR_ICON_DIR}/velkor-16.png
        DEPENDS ${VELKOR_ICON_DIR}/velkor-32.png ${VELKOR_ICON_DIR}/velkor-16.png VERBATIM)
    list(APPEND pictures ${VELKOR_WINDOWS_ICON})
endif()

add_custom_target(velkor_icons ALL DEPENDS ${pictures})
