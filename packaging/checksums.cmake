# Run by CPack last, once it has made the downloads: prints the SHA-256 of
# each, and of the program they carry, so that anyone who builds the same
# commit can compare theirs with a download (README.md says how).
set(program)
if(CPACK_VELKOR_CHECKSUM_PROGRAM)
    set(program ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_VELKOR_CHECKSUM_PROGRAM})
endif()
foreach(file IN LISTS CPACK_PACKAGE_FILES program)
    if(file MATCHES "\\.(deb|zip|exe)$" AND EXISTS ${file})
        file(SHA256 ${file} sum)
        get_filename_component(name ${file} NAME)
        message(STATUS "SHA-256 ${sum}  ${name}")
    endif()
endforeach()
