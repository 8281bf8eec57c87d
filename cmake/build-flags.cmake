# The project's build flags as INTERFACE targets, linked by the targets that
# want them rather than set for the whole tree:
#
#   velkor::warnings    the warning set, for C and C++
#   velkor::sanitizers  AddressSanitizer and UndefinedBehaviorSanitizer with
#                       VELKOR_SANITIZE, ThreadSanitizer with
#                       VELKOR_SANITIZE_THREAD (the two do not mix), nothing
#                       without
#   velkor::hardening   Debian's hardening flags with VELKOR_DEBIAN_FLAGS,
#                       nothing without
#   velkor::qt_strings  Qt's strict string handling, for Qt code
#
# velkor_flags() links them to one of the program's targets. A target that
# must build without one (the failing-disk shim, preloaded into processes that
# may not have the sanitizers' runtime) simply does not link it.

add_library(velkor_warnings INTERFACE)
add_library(velkor::warnings ALIAS velkor_warnings)
if(MSVC)
    target_compile_options(velkor_warnings INTERFACE /W4)
else()
    target_compile_options(velkor_warnings INTERFACE -Wall -Wextra -Wpedantic
                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endif()

add_library(velkor_sanitizers INTERFACE)
add_library(velkor::sanitizers ALIAS velkor_sanitizers)
if(VELKOR_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "VELKOR_SANITIZE needs GCC or Clang")
    endif()
    target_compile_options(velkor_sanitizers INTERFACE -fsanitize=address,undefined
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(velkor_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(VELKOR_SANITIZE_THREAD)
    if(MSVC OR VELKOR_SANITIZE)
        message(FATAL_ERROR "VELKOR_SANITIZE_THREAD needs GCC or Clang, and no VELKOR_SANITIZE")
    endif()
    target_compile_options(velkor_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(velkor_sanitizers INTERFACE -fsanitize=thread)
endif()

# Debian's hardening flags (stack protector, _FORTIFY_SOURCE, read-only
# relocations, immediate binding) with VELKOR_DEBIAN_FLAGS, as dpkg-buildflags
# gives them in the source folder, whose paths it maps out of the binary; no
# -g, since the package's binary is stripped anyway.
add_library(velkor_hardening INTERFACE)
add_library(velkor::hardening ALIAS velkor_hardening)
if(VELKOR_DEBIAN_FLAGS)
    find_program(VELKOR_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    DEB_CXXFLAGS_MAINT_STRIP=-g ${VELKOR_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        if(kind STREQUAL LDFLAGS)
            target_link_options(velkor_hardening INTERFACE ${flags})
        else()
            target_compile_options(velkor_hardening INTERFACE ${flags})
        endif()
    endforeach()
endif()

# Qt's strict string handling: no silent conversions from or to char*, string
# building through QStringBuilder, no Qt keywords.
add_library(velkor_qt_strings INTERFACE)
add_library(velkor::qt_strings ALIAS velkor_qt_strings)
target_compile_definitions(velkor_qt_strings INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                                                       QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)

# The program's own flags for one of its targets: warnings, sanitizers,
# hardening and, for Qt code (all but NO_QT), the string rules and moc.
function(velkor_flags target)
    target_link_libraries(${target} PRIVATE velkor::warnings velkor::sanitizers velkor::hardening)
    if(NOT ARGV1 STREQUAL "NO_QT")
        target_link_libraries(${target} PRIVATE velkor::qt_strings)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
endfunction()

# A library's headers are included by their path from the source root
# ("platform/error.h"). Each library makes only its own folder's headers
# visible, from a folder of the build that holds nothing else, so that a
# lower layer cannot include a higher one: the core sees platform/ but not
# ui/. The headers are linked one by one, not the folder, so that a folder
# inside another one stays apart: linking platform gives no access to
# platform/backends.
function(velkor_library_headers target folder)
    set(scope PUBLIC)
    if(ARGC GREATER 2)
        set(scope ${ARGV2})
    endif()
    string(REPLACE "/" "_" root_name "${folder}")
    set(root "${PROJECT_BINARY_DIR}/include-roots/${root_name}")
    set(linked "${root}/${folder}")
    # Build folders of older trees link the whole folder.
    if(IS_SYMLINK "${linked}")
        file(REMOVE "${linked}")
    endif()
    file(MAKE_DIRECTORY "${linked}")
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}/${folder}"
         "${PROJECT_SOURCE_DIR}/${folder}/*.h")
    foreach(header IN LISTS headers)
        if(NOT EXISTS "${linked}/${header}")
            file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}/${header}" "${linked}/${header}"
                 SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} ${scope} "${root}")
endfunction()
