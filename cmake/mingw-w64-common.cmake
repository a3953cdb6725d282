# What the MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and MINGW_PREFIX (the compilers' target triplet), includes this file, and
# names the Wine loader that runs its programs (CMAKE_CROSSCOMPILING_EMULATOR).
# The posix thread model is the one whose C++ runtime has std::thread, which
# the tests use.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${MINGW_PREFIX}-gcc-posix ${MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_PREFIX}-g++-posix ${MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_PREFIX}-windres)

# Search the MinGW-w64 tree rather than the host's, and the prefixes that the
# caller names too (-DCMAKE_PREFIX_PATH=<install prefix> finds a package
# installed there). A caller's own root paths and modes stand.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
foreach(kind IN ITEMS LIBRARY INCLUDE PACKAGE)
    if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_${kind})
        set(CMAKE_FIND_ROOT_PATH_MODE_${kind} ONLY)
    endif()
endforeach()
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PROGRAM)
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
endif()

# Every .exe carries its C and C++ runtime, so it runs under Wine with no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's Wine has no preloader, which would reserve the addresses a Windows
# process needs before anything else is mapped. Its loader sits at a fixed
# address below 2 GiB, so with address randomization a mapping of the loader's
# process now and then lands where Wine must put the shared user data
# (0x7ffe0000): the program then ends at once with status 1 and says nothing
# (WINEDEBUG=err+all shows "failed to map the shared user data: c0000018").
# Started with randomization off, its layout is the same every time.
find_program(DRENNIC_SETARCH_PROGRAM NAMES setarch DOC "Starts the Wine loader with address randomization off")
if(DRENNIC_SETARCH_PROGRAM)
    set(DRENNIC_WINE_LAUNCHER ${DRENNIC_SETARCH_PROGRAM} -R)
else()
    set(DRENNIC_WINE_LAUNCHER "")
endif()
