# Run by CPack on the staged files, before it packs them. CPack's strip keeps
# the compiler's .comment and .note sections; Debian's own packages leave them
# out of their binaries, as dh_strip does.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(file ${staged})
    # Only compiled programs and libraries (ELF), not scripts or data.
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_VELKOR_STRIP} --remove-section=.comment
                                --remove-section=.note ${file}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
