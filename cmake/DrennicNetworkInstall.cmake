# `cmake --install` gives the library, its public headers, a CMake package and
# a pkg-config file, so that another project writes find_package(DrennicNetwork)
# and links Drennic::network (which brings ws2_32 with it on Windows), or asks
# `pkg-config --cflags --libs drennic-network`.
include(CMakePackageConfigHelpers)

set(DRENNIC_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DrennicNetwork)
set(DRENNIC_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS drennic_network EXPORT DrennicNetworkTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(header IN LISTS DRENNIC_PUBLIC_HEADERS)
    get_filename_component(header_dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_dir})
endforeach()
install(FILES ${DRENNIC_GENERATED_INCLUDE_DIR}/drennic_network/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drennic_network)

install(EXPORT DrennicNetworkTargets NAMESPACE Drennic:: DESTINATION ${DRENNIC_CONFIG_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DrennicNetworkConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    INSTALL_DESTINATION ${DRENNIC_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    DESTINATION ${DRENNIC_CONFIG_DIR})

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so
# it stays right for `cmake --install --prefix` and for a tree moved later.
file(RELATIVE_PATH DRENNIC_PC_RELATIVE_PREFIX
    /prefix/${DRENNIC_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" DRENNIC_PC_RELATIVE_PREFIX "${DRENNIC_PC_RELATIVE_PREFIX}")
set(DRENNIC_PC_CFLAGS "")
set(DRENNIC_PC_LIBS "")
set(DRENNIC_PC_LIBS_PRIVATE "")
if(DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    set(DRENNIC_PC_CFLAGS " -DDRENNIC_NETWORK_STATIC")
    if(WIN32)
        # A static library's own dependencies go with it.
        set(DRENNIC_PC_LIBS " -lws2_32")
    endif()
elseif(WIN32)
    set(DRENNIC_PC_LIBS_PRIVATE " -lws2_32")
endif()
set(DRENNIC_PC_LIBRARY "drennic_network$<$<CONFIG:Debug>:d>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/drennic-network.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/drennic-network.pc.configured @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/drennic-network.pc
    INPUT ${CMAKE_CURRENT_BINARY_DIR}/drennic-network.pc.configured)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/drennic-network.pc DESTINATION ${DRENNIC_PKGCONFIG_DIR})

# The licence and the project's notes go with every install, in the
# package's own documentation folder: the licence under Debian's name for it
# (where lintian looks), or as LICENSE.txt on Windows.
set(DRENNIC_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/drennic-network)
if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${DRENNIC_DOC_DIR} RENAME LICENSE.txt)
else()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${DRENNIC_DOC_DIR} RENAME copyright)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${DRENNIC_DOC_DIR})
# The notes the README points to, in a docs/ folder beside it as in the
# source tree, so that its links hold where it is installed.
install(FILES
    ${PROJECT_SOURCE_DIR}/docs/library.md
    ${PROJECT_SOURCE_DIR}/docs/design.md
    ${PROJECT_SOURCE_DIR}/docs/platforms.md
    ${PROJECT_SOURCE_DIR}/docs/performance.md
    ${PROJECT_SOURCE_DIR}/docs/testing.md
    DESTINATION ${DRENNIC_DOC_DIR}/docs)

# Packages of what is installed, at the top level only: a parent project
# packages itself.
if(PROJECT_IS_TOP_LEVEL)
    include(${CMAKE_CURRENT_LIST_DIR}/DrennicNetworkPackaging.cmake)
endif()
