# Runs one QtTest program of the Windows build under the emulator (Wine) with
# its log in a file, which it then prints: Wine does not pass QtTest's own
# console output on. Fails when the program fails.
#
#   cmake -DEMULATOR=... -DTEST=<exe> -DLOG=<file> -P run-qtest.cmake
file(REMOVE "${LOG}")
execute_process(COMMAND ${EMULATOR} "${TEST}" -o "Z:${LOG},txt" RESULT_VARIABLE status)
if(EXISTS "${LOG}")
    file(READ "${LOG}" log)
    message("${log}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TEST} failed (${status})")
endif()
