# Included by CPack before each generator. Both downloads carry the same
# velkor.exe: strip stamps the program it rewrites with the time it runs,
# unless SOURCE_DATE_EPOCH names one. The first generator fixes that time for
# the whole run (the environment lasts), and a time given from outside stays.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP now "%s" UTC)
    set(ENV{SOURCE_DATE_EPOCH} ${now})
endif()
