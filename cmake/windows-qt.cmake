# The Windows Qt that velkor.exe links against: Debian's own qt6-base source,
# cross-built with MinGW-w64 as static libraries by scripts/qt-windows.sh,
# once per machine, into a folder of the user's cache named after what it is
# built from. This file is that one description; the toolchain file includes
# it to find the prefix, and the script runs it to learn what to build:
#
#   cmake -P cmake/windows-qt.cmake    prints version=, prefix= and option= lines

set(VELKOR_WINDOWS_QT_VERSION 6.4.2)

# Only what Velkor loads: Core, Gui, Widgets and Test, the windows platform
# plugin, the GIF reader and the Windows styles. Tablet support needs
# wintab.h, which Debian's source leaves out. OpenGL goes with its dynamic
# loader (the GDI raster backing store draws every window), and so do the
# Direct2D platform plugin with the DirectWrite 3 font database that only it
# builds, FreeType (Windows finds fonts through GDI and draws them with
# DirectWrite and GDI), PDF, and the ODF and Markdown writers and readers.
# Of the widgets, only those Velkor and its message boxes show are built: no
# graphics view, no file, font, colour, progress or wizard dialogs, no
# calendar, date, MDI, table or tree widgets and no undo framework; and no MIME
# database, file system model, shared memory or tray icon. (The Windows Vista
# style needs the input dialog and the table view.)
set(VELKOR_WINDOWS_QT_OPTIONS
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_icu=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_gif=ON
    -DFEATURE_testlib=ON
    -DFEATURE_tabletevent=OFF
    -DFEATURE_opengl=OFF
    -DFEATURE_dynamicgl=OFF
    -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite3=OFF
    -DFEATURE_freetype=OFF
    -DFEATURE_pdf=OFF
    -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_graphicsview=OFF
    -DFEATURE_calendarwidget=OFF
    -DFEATURE_datetimeedit=OFF
    -DFEATURE_mdiarea=OFF
    -DFEATURE_filedialog=OFF
    -DFEATURE_fontdialog=OFF
    -DFEATURE_colordialog=OFF
    -DFEATURE_wizard=OFF
    -DFEATURE_errormessage=OFF
    -DFEATURE_progressdialog=OFF
    -DFEATURE_toolbox=OFF
    -DFEATURE_keysequenceedit=OFF
    -DFEATURE_lcdnumber=OFF
    -DFEATURE_dial=OFF
    -DFEATURE_splashscreen=OFF
    -DFEATURE_textbrowser=OFF
    -DFEATURE_fontcombobox=OFF
    -DFEATURE_commandlinkbutton=OFF
    -DFEATURE_columnview=OFF
    -DFEATURE_tablewidget=OFF
    -DFEATURE_treewidget=OFF
    -DFEATURE_undoview=OFF
    -DFEATURE_undogroup=OFF
    -DFEATURE_undostack=OFF
    -DFEATURE_undocommand=OFF
    -DFEATURE_systemtrayicon=OFF
    -DFEATURE_mimetype=OFF
    -DFEATURE_filesystemmodel=OFF
    -DFEATURE_fscompleter=OFF
    -DFEATURE_sharedmemory=OFF
    -DFEATURE_systemsemaphore=OFF
)

# The compilers it is built with; a change of any of these is a new folder.
set(VELKOR_WINDOWS_QT_COMPILERS x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix
                                x86_64-w64-mingw32-windres static-runtime)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_velkor_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(_velkor_cache "$ENV{HOME}/.cache")
endif()
string(JOIN "\n" _velkor_qt_key_text ${VELKOR_WINDOWS_QT_VERSION} ${VELKOR_WINDOWS_QT_OPTIONS}
       ${VELKOR_WINDOWS_QT_COMPILERS})
string(SHA256 _velkor_qt_key "${_velkor_qt_key_text}")
string(SUBSTRING "${_velkor_qt_key}" 0 12 _velkor_qt_key)
set(VELKOR_WINDOWS_QT_PREFIX
    "${_velkor_cache}/velkor/qt-${VELKOR_WINDOWS_QT_VERSION}-mingw-static-${_velkor_qt_key}")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    message("version=${VELKOR_WINDOWS_QT_VERSION}")
    message("prefix=${VELKOR_WINDOWS_QT_PREFIX}")
    foreach(option IN LISTS VELKOR_WINDOWS_QT_OPTIONS)
        message("option=${option}")
    endforeach()
endif()
