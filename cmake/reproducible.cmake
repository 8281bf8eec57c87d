# The same source builds the same bytes: the Debian package, velkor.exe and
# the Windows downloads come out identical from any clone of one commit, in
# any folder, at any time. Three things would otherwise differ between
# builds:
#
# - Time stamps. Every tool that stamps a time takes it from
#   SOURCE_DATE_EPOCH, here VELKOR_SOURCE_DATE_EPOCH: the one given in the
#   environment, else the time of the last commit, else (a tree without git)
#   VELKOR_SOURCE_DATE_FALLBACK. The build's custom commands run with it
#   (rcc gives each resource that time rather than its file's, and the icons
#   are files drawn at build time), and so does CPack
#   (packaging/cpack-project.cmake). Compilers and linkers do not, so that a
#   new commit compiles and links nothing anew: nothing compiled uses the
#   date (-Wdate-time says so where it would), and the MinGW linker leaves
#   velkor.exe's header without a time (--no-insert-timestamp; CPack's strip
#   gives the downloads' copy the commit's).
# - The build's own folder, which compilers write into debug information and
#   __FILE__: -ffile-prefix-map writes paths relative to the source folder.
# - The umask of the one who builds, for folders that installing creates.
#
# A new commit configures the tree again (the commit's time is the new
# stamp).

set(VELKOR_SOURCE_DATE_FALLBACK 1767225600) # 2026-01-01 00:00:00 UTC

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(VELKOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set(from "the environment")
else()
    set(VELKOR_SOURCE_DATE_EPOCH "")
    find_package(Git QUIET)
    if(Git_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE VELKOR_SOURCE_DATE_EPOCH
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE git_dir
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        # HEAD's log grows with every commit, checkout and reset.
        foreach(moves IN ITEMS "${git_dir}/HEAD" "${git_dir}/logs/HEAD")
            if(git_dir AND EXISTS "${moves}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${moves}")
            endif()
        endforeach()
    endif()
    if(VELKOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        set(from "the last commit")
    else()
        set(VELKOR_SOURCE_DATE_EPOCH ${VELKOR_SOURCE_DATE_FALLBACK})
        set(from "no commit: a fixed time")
    endif()
endif()
if(NOT VELKOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${VELKOR_SOURCE_DATE_EPOCH}")
endif()
message(STATUS "Time stamps: SOURCE_DATE_EPOCH=${VELKOR_SOURCE_DATE_EPOCH} (${from})")

set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
             "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VELKOR_SOURCE_DATE_EPOCH}")

# For the whole tree, Windows cross build included: a path in the source
# folder is written as ./<path>, and one in a build folder outside it as
# build/<path>.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -Wdate-time)
    file(RELATIVE_PATH binary_in_source ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    if(binary_in_source MATCHES "^\\.\\.")
        add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
    endif()
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-Wl,--no-insert-timestamp)
endif()

# Folders that installing creates get the same permissions whatever the
# umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
