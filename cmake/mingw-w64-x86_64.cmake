# 64-bit Windows (x64), cross-built with MinGW-w64. SOCKET is 64 bits wide here.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The 64-bit loader runs a program in its own process, so a test that holds
# the pid (to stop or end the program) holds the program. Debian's `wine`
# starts the 32-bit loader, which runs a 64-bit program through start.exe,
# in a process of its own. Debian keeps wine64 off the PATH.
find_program(WINE64_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE64_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DRENNIC_WINE_LAUNCHER} ${WINE64_PROGRAM})
endif()
