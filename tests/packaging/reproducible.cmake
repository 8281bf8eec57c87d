# Builds downloads a second time and compares them, byte for byte, with the
# ones already built: the same source, copied into another folder (another
# name and length, fresh file times), built later, under another time zone,
# locale and umask, must give the same bytes. On a difference diffoscope
# says what differs, and where.
#
#   cmake -DSOURCE=<source folder> -DFIRST=<build folder of the downloads>
#         -DPRESET=<workflow preset that builds them> -DFILES=<paths in it>
#         -DSECOND=<an empty folder to build in> -P reproducible.cmake
#
# The copy is a repository of its own whose one commit has the time the
# first build took (SOURCE_DATE_EPOCH, from the first tree's CPack
# configuration), so that the second build takes it from git as the first
# did, and not from the environment.

foreach(variable IN ITEMS SOURCE FIRST PRESET FILES SECOND)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "reproducible.cmake needs -D${variable}=")
    endif()
endforeach()
string(REPLACE "," ";" FILES "${FILES}")

set(first_config ${FIRST}/CPackConfig.cmake)
if(NOT EXISTS ${first_config})
    message(FATAL_ERROR "No downloads built in ${FIRST}: run `cmake --workflow --preset ${PRESET}` "
                        "first (make test does)")
endif()
include(${first_config})
if(NOT CPACK_VELKOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${first_config} gives no SOURCE_DATE_EPOCH")
endif()
foreach(file IN LISTS FILES)
    if(NOT EXISTS ${FIRST}/${file})
        message(FATAL_ERROR "${FIRST}/${file} is missing: run `cmake --workflow --preset ${PRESET}` "
                            "first (make test does)")
    endif()
endforeach()

# The copy: the source as it is, without its builds and its history.
file(REMOVE_RECURSE ${SECOND})
file(MAKE_DIRECTORY ${SECOND})
execute_process(
    COMMAND tar -C ${SOURCE} --exclude=./build --exclude=./.git -cf - .
    COMMAND tar -C ${SECOND} -xmf -
    COMMAND_ERROR_IS_FATAL ANY)

find_program(GIT git REQUIRED)
execute_process(COMMAND ${GIT} init -q WORKING_DIRECTORY ${SECOND} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GIT} add -A WORKING_DIRECTORY ${SECOND} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "GIT_COMMITTER_DATE=${CPACK_VELKOR_SOURCE_DATE_EPOCH} +0000"
            ${GIT} -c user.name=Velkor -c user.email=velkor@invalid -c commit.gpgsign=false
                    commit -q --no-verify -m copy
    WORKING_DIRECTORY ${SECOND} COMMAND_ERROR_IS_FATAL ANY)

# The second build. Its output goes to a log, shown when it fails.
string(TIMESTAMP started "%s" UTC)
set(log ${SECOND}.log)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH TZ=XST-14 LC_ALL=C.UTF-8 LANG=C.UTF-8
            sh -c "umask 002 && exec \"$0\" --workflow --preset \"$1\"" ${CMAKE_COMMAND} ${PRESET}
    WORKING_DIRECTORY ${SECOND}
    OUTPUT_FILE ${log}
    ERROR_FILE ${log}
    RESULT_VARIABLE status)
string(TIMESTAMP ended "%s" UTC)
math(EXPR took "${ended} - ${started}")
if(NOT status EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "The second build in ${SECOND} failed (${status}):\n${output}")
endif()
message(STATUS "Built again in ${SECOND} in ${took} s")

find_program(DIFFOSCOPE diffoscope)
set(differ)
foreach(file IN LISTS FILES)
    file(SHA256 ${FIRST}/${file} first_sum)
    file(SHA256 ${SECOND}/build/${PRESET}/${file} second_sum)
    if(first_sum STREQUAL second_sum)
        message(STATUS "Same: ${file} (SHA-256 ${first_sum})")
        continue()
    endif()
    list(APPEND differ ${file})
    message(STATUS "DIFFERENT: ${file}\n  ${first_sum}  ${FIRST}/${file}\n"
                   "  ${second_sum}  ${SECOND}/build/${PRESET}/${file}")
    if(DIFFOSCOPE)
        execute_process(COMMAND ${DIFFOSCOPE} --no-progress --max-text-report-size 200000
                                ${FIRST}/${file} ${SECOND}/build/${PRESET}/${file}
                        OUTPUT_VARIABLE report ERROR_VARIABLE report)
        message(STATUS "diffoscope ${file}:\n${report}")
    else()
        message(STATUS "diffoscope is not installed (scripts/deps.sh package installs it)")
    endif()
endforeach()
if(differ)
    message(FATAL_ERROR "Not the same bytes from the same source: ${differ} "
                        "(the second build stays in ${SECOND})")
endif()
file(REMOVE_RECURSE ${SECOND})
