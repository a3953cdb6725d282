# 64-bit Windows (x64), cross-built with MinGW-w64. SOCKET is 64 bits wide here.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
