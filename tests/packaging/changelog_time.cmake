# The release day as the changelog's time: cmake -P changelog_time.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/changelog-time.cmake)

# date | the changelog's time
set(rows
    "2026-12-19|Sat, 19 Dec 2026 12:00:00 +0000"
    "1970-01-01|Thu, 01 Jan 1970 12:00:00 +0000"
    "2000-01-01|Sat, 01 Jan 2000 12:00:00 +0000"
    "2000-02-29|Tue, 29 Feb 2000 12:00:00 +0000"
    "2000-03-01|Wed, 01 Mar 2000 12:00:00 +0000"
    "2100-02-28|Sun, 28 Feb 2100 12:00:00 +0000"
    "2100-03-01|Mon, 01 Mar 2100 12:00:00 +0000"
    "2024-02-29|Thu, 29 Feb 2024 12:00:00 +0000"
    "2025-12-31|Wed, 31 Dec 2025 12:00:00 +0000"
    "2027-01-05|Tue, 05 Jan 2027 12:00:00 +0000"
    "2026-10-09|Fri, 09 Oct 2026 12:00:00 +0000"
    "2026-08-09|Sun, 09 Aug 2026 12:00:00 +0000")
set(failed 0)
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 date)
    list(GET row 1 expected)
    velkor_changelog_time(${date} actual)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${date}: \"${actual}\", expected \"${expected}\"")
        set(failed 1)
    endif()
endforeach()
if(NOT failed)
    message("changelog time: every row passed")
endif()
