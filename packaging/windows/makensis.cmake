# Run by CPack's External generator once it has installed the Windows tree
# into its staging folder: makensis builds the installer from that tree, with
# the script configured from velkor.nsi.in. Warnings fail the build.
set(installer ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_VELKOR_INSTALLER})
execute_process(
    COMMAND ${CPACK_VELKOR_MAKENSIS} -V2 -WX -DSTAGE=${CPACK_TEMPORARY_DIRECTORY}
            -DOUTFILE=${installer} ${CPACK_VELKOR_NSIS_SCRIPT}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${installer})
    message(FATAL_ERROR "makensis failed (${status}):\n${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${installer})
