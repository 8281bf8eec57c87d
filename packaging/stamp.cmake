# Run by CPack on the staged files, before it packs them: every file and
# folder gets the build's time (SOURCE_DATE_EPOCH), which the Windows zip
# keeps for each member and the installer gives each file it installs.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
execute_process(COMMAND touch --no-dereference --date=@${CPACK_VELKOR_SOURCE_DATE_EPOCH}
                        ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${staged}
                COMMAND_ERROR_IS_FATAL ANY)
