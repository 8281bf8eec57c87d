# Run by CPack once it has made the Debian package. Its three members
# (debian-binary, control.tar.gz, data.tar.gz) are files CPack writes just
# before, and it gives each, in the package's ar header, the mode those
# files got from the umask of whoever builds: 664 under a umask of 002.
# Debian's own packages say 644, as dpkg-deb writes; so does this one,
# whatever the umask. Each member's header is 60 characters: its mode is the
# 8 at 40, its size the 10 at 48, and its data follows, padded to an even
# length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(READ ${package} magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${package} is not an ar archive")
    endif()
    file(SIZE ${package} length)
    set(mode_file ${package}.member-mode)
    file(WRITE ${mode_file} "100644  ")
    set(header 8)
    while(header LESS length)
        file(READ ${package} fields OFFSET ${header} LIMIT 60)
        string(SUBSTRING "${fields}" 40 8 mode)
        string(SUBSTRING "${fields}" 48 10 size)
        string(STRIP "${size}" size)
        if(NOT mode MATCHES "^100[0-7][0-7][0-7] *$" OR NOT size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${package}: no ar member header at ${header}")
        endif()
        if(NOT mode STREQUAL "100644  ")
            math(EXPR at "${header} + 40")
            execute_process(COMMAND dd of=${package} bs=1 seek=${at} count=8 conv=notrunc
                                    status=none
                            INPUT_FILE ${mode_file} COMMAND_ERROR_IS_FATAL ANY)
        endif()
        math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
    endwhile()
    file(REMOVE ${mode_file})
endforeach()
