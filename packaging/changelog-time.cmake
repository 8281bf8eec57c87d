# velkor_changelog_time(<date> <variable>): a day given as YYYY-MM-DD, as
# the time a Debian changelog gives (RFC 5322), noon UTC of that day:
# 2026-12-19 is "Sat, 19 Dec 2026 12:00:00 +0000".
function(velkor_changelog_time date variable)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "Not a date (YYYY-MM-DD): ${date}")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "Not a date (YYYY-MM-DD): ${date}")
    endif()
    # The weekday, from the days since 1970-01-01 (a Thursday), counted in
    # years that begin on 1 March so that a leap day ends its year.
    set(march_year ${year})
    if(month LESS_EQUAL 2)
        math(EXPR march_year "${year} - 1")
    endif()
    math(EXPR days "${march_year} * 365 + ${march_year} / 4 - ${march_year} / 100
                    + ${march_year} / 400 + (153 * ((${month} + 9) % 12) + 2) / 5
                    + ${day} - 1 - 719468")
    math(EXPR weekday "(${days} + 4) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    list(GET weekdays ${weekday} weekday)
    math(EXPR month "${month} - 1")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET months ${month} month)
    set(${variable} "${weekday}, ${day} ${month} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()
