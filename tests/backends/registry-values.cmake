# Writes the values the registry test reads, with the system's own `reg`
# (under Wine through the emulator), or removes them again:
#
#   cmake -DEMULATOR=<wrapper or empty> -DKEY=HKCU\... -DACTION=add|delete -P registry-values.cmake

function(reg)
    execute_process(COMMAND ${EMULATOR} reg ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "reg ${ARGV0} ${ARGV2} ${ARGV3} failed: ${status}")
    endif()
endfunction()

if(ACTION STREQUAL "delete")
    reg(delete "${KEY}" /f)
    return()
endif()

# Start from an empty key: a value left by an older run must not be found.
execute_process(COMMAND ${EMULATOR} reg delete "${KEY}" /f OUTPUT_QUIET ERROR_QUIET)

string(REPEAT "a" 1023 fits)
string(REPEAT "a" 1024 full)
string(REPEAT "a" 2000 long)
reg(add "${KEY}" /v text /t REG_SZ /d "C:\\Program Files\\Velkor Tools\\msinfo32.exe" /f)
reg(add "${KEY}" /v number /t REG_DWORD /d 258 /f)
# Without /d, an empty string (the empty argument would not survive the list).
reg(add "${KEY}" /v empty /t REG_SZ /f)
reg(add "${KEY}" /v nodata /t REG_BINARY /f)
reg(add "${KEY}" /v fits /t REG_SZ /d "${fits}" /f)
reg(add "${KEY}" /v full /t REG_SZ /d "${full}" /f)
reg(add "${KEY}" /v long /t REG_SZ /d "${long}" /f)
