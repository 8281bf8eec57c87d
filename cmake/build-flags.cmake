# The project's build flags as INTERFACE targets, linked by the targets that
# want them rather than set for the whole tree:
#
#   velkor::warnings    the warning set, for C and C++
#   velkor::sanitizers  AddressSanitizer and UndefinedBehaviorSanitizer with
#                       VELKOR_SANITIZE, nothing without
#
# A target that must build without one (the failing-disk shim, preloaded into
# processes that may not have the sanitizers' runtime) simply does not link it.

add_library(velkor_warnings INTERFACE)
add_library(velkor::warnings ALIAS velkor_warnings)
if(MSVC)
    target_compile_options(velkor_warnings INTERFACE /W4)
else()
    target_compile_options(velkor_warnings INTERFACE -Wall -Wextra -Wpedantic
                           $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endif()

add_library(velkor_sanitizers INTERFACE)
add_library(velkor::sanitizers ALIAS velkor_sanitizers)
if(VELKOR_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "VELKOR_SANITIZE needs GCC or Clang")
    endif()
    target_compile_options(velkor_sanitizers INTERFACE -fsanitize=address,undefined
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(velkor_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
