# Debian's hardening flags, as `dpkg-buildflags` gives them to a package's
# build (Debian 12, DEB_BUILD_MAINT_OPTIONS=hardening=+all): the stack
# protector on every function with an array or an address taken
# (-fstack-protector-strong), the C library's checked copies of the calls
# that write or read a buffer of known size (_FORTIFY_SOURCE=2, which needs
# an optimized build), format strings checked (-Wformat
# -Werror=format-security), and for a program or shared library its
# relocated data made read-only once every symbol is bound at start-up
# (RELRO and BIND_NOW). Position-independent programs are the compiler's
# default there.
#
#   drennic_harden(target)   those flags on one target of the layer or the console
#
# On by default on Linux with GCC or Clang: the layer, the console and their
# packages are built with them. Off under the sanitizers, whose run-times
# check the same calls their own way.
include_guard(GLOBAL)

set(drennic_hardening_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT DRENNIC_SANITIZED)
    set(drennic_hardening_default ON)
endif()
option(DRENNIC_HARDENING "Build the layer and the console with Debian's hardening flags (Linux)"
    ${drennic_hardening_default})

function(drennic_harden target)
    if(NOT DRENNIC_HARDENING)
        return()
    endif()
    target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat -Werror=format-security)
    # Flags that already ask for it (a Debian build's CPPFLAGS) keep theirs.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}" MATCHES "_FORTIFY_SOURCE")
        target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
    endif()
endfunction()
