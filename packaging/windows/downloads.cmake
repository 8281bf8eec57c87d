# Run by CPack's External generator once it has installed the Windows tree
# into its staging folder and packaging/stamp.cmake has given every file the
# build's time: the two Windows downloads, made from that tree.
#
# The zip: one folder named after the download, holding the tree. Its
# members go in by name, with the files' time and permissions and nothing of
# the one who builds (-X: no owner, no extra time fields); the time a zip
# keeps is local time, here UTC.
set(zip ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
set(root ${CPACK_TOPLEVEL_DIRECTORY}/zip-root)
file(REMOVE_RECURSE ${root} ${zip})
file(MAKE_DIRECTORY ${root})
file(CREATE_LINK ${CPACK_TEMPORARY_DIRECTORY} ${root}/${CPACK_PACKAGE_FILE_NAME} SYMBOLIC)
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${root}
     ${root}/${CPACK_PACKAGE_FILE_NAME}/*)
list(SORT members)
list(JOIN members "\n" listed)
file(WRITE ${root}.txt "${listed}\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_VELKOR_ZIP} -X -D -9 -q ${zip} -@
    WORKING_DIRECTORY ${root}
    INPUT_FILE ${root}.txt
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
    message(FATAL_ERROR "zip failed (${status}):\n${output}")
endif()
file(REMOVE_RECURSE ${root} ${root}.txt)

# The installer: makensis with the script configured from velkor.nsi.in.
# Warnings fail the build.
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
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip} ${installer})
