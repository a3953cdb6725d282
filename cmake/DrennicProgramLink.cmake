# How this project's own programs link on Linux: the console fully static
# and position-independent where it can, and otherwise, like run_pair, dynamically with a static C++ run-time; the
# console that the packages install as Debian links a program.
#
#   drennic_link_console(target)   the console's link; says at configure time
#                                  which form it took, and records it on the
#                                  target (DRENNIC_STATIC_PIE)
#   drennic_link_lean(target)      a program the dynamic loader starts
#   drennic_link_packaged(target)  a program as a Debian package has one
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/DrennicHardening.cmake)

# The console lives for one transfer, so its start-up is most of its run time.
# Loading and relocating the shared C++ run-time costs more than the rest of
# it together; a static C++ run-time, with the parts it does not use left out,
# keeps start-up and memory near a C program's.
option(DRENNIC_STATIC_CXX_RUNTIME "Link a dynamically linked console (and run_pair) with a static C++ run-time (GCC on Linux)" ON)
# Linked fully static and still position-independent (-static-pie, so address
# randomisation stays), the console maps one file and relocates itself: no
# loader, no shared C library to find and relocate. glibc resolves numeric
# addresses, the hosts file and DNS inside a static program; other name
# services (LDAP, mDNS, systemd's resolver) would need the same glibc's shared
# modules at run time.
option(DRENNIC_STATIC_CONSOLE "Link the Linux console fully static and position-independent (-static-pie)" ON)
# Packed relative relocations make the loader's table a few hundred bytes
# instead of tens of kilobytes that every start would read.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" DRENNIC_HAVE_PACKED_RELOCATIONS)
endif()

# A program that the dynamic loader starts, with a static C++ run-time.
function(drennic_link_lean target)
    if(DRENNIC_STATIC_CXX_RUNTIME AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
            $<$<BOOL:${DRENNIC_HAVE_PACKED_RELOCATIONS}>:-Wl,-z,pack-relative-relocs>)
    endif()
endfunction()

# A program as Debian's rules have it: started by the dynamic loader with
# the system's C and C++ libraries (a static one would carry a copy of each,
# and glibc's name services load shared modules that must match the glibc a
# program runs with), so that dpkg-shlibdeps finds the packages it needs;
# position-independent, hardened, and needing only the libraries it calls.
function(drennic_link_packaged target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_link_options(${target} PRIVATE -pie LINKER:--as-needed LINKER:--gc-sections)
    endif()
    drennic_harden(${target})
endfunction()

# Whether the Linux console can link with -static-pie (static_pie); if not,
# why not (reason).
function(drennic_console_link_form static_pie reason)
    set(can_static_pie OFF)
    set(why "")
    get_target_property(layer_type drennic_network TYPE)
    if(NOT DRENNIC_STATIC_CONSOLE)
        set(why "DRENNIC_STATIC_CONSOLE is off")
    elseif(NOT layer_type STREQUAL "STATIC_LIBRARY")
        set(why "the layer is a shared library, which the console then links")
    elseif(DRENNIC_SANITIZED)
        set(why "the sanitizers' run-times need the dynamic loader")
    elseif(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set(why "${CMAKE_CXX_COMPILER_ID} is not known to link -static-pie")
    else()
        # A try-link of what the console needs: the C++ streams and the
        # resolver, from static archives built position-independent.
        include(CheckCXXSourceCompiles)
        set(console_like_source [[
            #include <iostream>
            #include <netdb.h>
            int main() {
                addrinfo* found = nullptr;
                if (getaddrinfo("127.0.0.1", nullptr, nullptr, &found) == 0) { freeaddrinfo(found); }
                std::cout << "linked" << std::endl;
            }]])
        set(CMAKE_REQUIRED_QUIET ON)
        set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
        check_cxx_source_compiles("${console_like_source}" DRENNIC_HAVE_STATIC_PIE)
        if(DRENNIC_HAVE_STATIC_PIE)
            set(can_static_pie ON)
        else()
            set(why "the toolchain cannot link a C++ program with -static-pie (static libc and libstdc++ built position-independent are needed)")
        endif()
    endif()
    set(${static_pie} ${can_static_pie} PARENT_SCOPE)
    set(${reason} "${why}" PARENT_SCOPE)
endfunction()

# The console's own link: -static-pie where it can, else the lean dynamic one.
function(drennic_link_console target)
    set(static_pie OFF)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        drennic_console_link_form(static_pie reason)
        if(static_pie)
            message(STATUS "The console links fully static and position-independent (-static-pie)")
        else()
            message(STATUS "The console links as a dynamic program: ${reason}")
        endif()
    endif()
    set_target_properties(${target} PROPERTIES DRENNIC_STATIC_PIE ${static_pie})

    if(static_pie)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_options(${target} PRIVATE -static-pie -Wl,--gc-sections
            $<$<BOOL:${DRENNIC_HAVE_PACKED_RELOCATIONS}>:-Wl,-z,pack-relative-relocs>)
    else()
        drennic_link_lean(${target})
    endif()
endfunction()
