# Checks that every C and C++ file git tracks is formatted with the
# repository's .clang-format; run by CTest as the test `format`:
#
#   cmake -DCLANG_FORMAT=<clang-format> -DGIT=<git> -DSOURCE_DIR=<tree> -P check-format.cmake
#
# clang-format names each place that differs; the script then fails.

execute_process(COMMAND ${GIT} ls-files -- *.c *.cpp *.h
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE tracked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}: ${status}")
endif()
string(REPLACE "\n" ";" tracked "${tracked}")

# A tracked file deleted in the working tree is not there to check.
set(files)
foreach(file IN LISTS tracked)
    if(NOT file STREQUAL "" AND EXISTS ${SOURCE_DIR}/${file})
        list(APPEND files ${file})
    endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "no tracked C or C++ files in ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Files named above (of ${count} checked) are not formatted as "
                        ".clang-format says; clang-format -i formats them")
endif()
message(STATUS "${count} files formatted as .clang-format says")
