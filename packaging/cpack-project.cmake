# Included by CPack before each generator. Every tool CPack runs stamps the
# build's time (cmake/reproducible.cmake) rather than the time it runs: the
# archives' members, and the programs strip rewrites (strip stamps a Windows
# program's header).
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VELKOR_SOURCE_DATE_EPOCH})
