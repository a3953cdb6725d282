# The packages a user installs, made by CPack from what `cmake --install`
# installs: natively a .deb (`cpack -G DEB`) and a .tar.gz (`cpack -G TGZ`),
# for Windows a .zip (`cpack -G ZIP`) whose test_console.exe runs from the
# unpacked tree alone. Each goes to packages/ in the build tree.
set(DRENNIC_PACKAGE_NAME drennic-network)

set(CPACK_PACKAGE_NAME ${DRENNIC_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Drennic Network authors")
set(DRENNIC_PACKAGE_CONTACT "The Drennic Network authors <drennic-network@example.org>" CACHE STRING
    "Who the packages name as their maintainer: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${DRENNIC_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description, in paragraphs; the .deb's control file gets it in
# Debian's form, after the summary.
set(CPACK_PACKAGE_DESCRIPTION "A thin C++ layer over Windows Sockets 2 for one-shot blocking transfers of
a block of bytes, over TCP or UDP. It builds for Windows and for Linux, where
it gives Winsock's behaviour and error numbers, so one failure prints the
same report line on both.

This package holds test_console, which sends or receives one message from
the command line or a menu, and the static library, its headers, a CMake
package and a pkg-config file for programs of one's own.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES TRUE)
# Paths in the archives start at the tree's top, not at a folder named after
# the package, so an unpacked archive is an install prefix.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

# The archive's name says what it runs on: the system and the width, and a
# DLL build says so too.
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(drennic_package_system windows-x64)
    else()
        set(drennic_package_system windows-x86)
    endif()
    set(CPACK_GENERATOR ZIP)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" drennic_package_system)
    find_program(DRENNIC_DPKG_DEB dpkg-deb)
    set(CPACK_GENERATOR TGZ)
    if(DRENNIC_DPKG_DEB)
        list(PREPEND CPACK_GENERATOR DEB)
    endif()
endif()
if(NOT DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    string(APPEND drennic_package_system -shared)
endif()
set(CPACK_PACKAGE_FILE_NAME ${DRENNIC_PACKAGE_NAME}-${PROJECT_VERSION}-${drennic_package_system})

# Debian: one package with the console, its man page, the headers, the
# library, the CMake package and the pkg-config file. Its dependencies are
# read from the programs (dpkg-shlibdeps): none for the -static-pie console.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# A Debian package whose version has no Debian revision is a native one, and
# carries a changelog of Debian's form, compressed as Debian's tools do; it
# points to CHANGELOG.md beside it. Installed on Linux only, for the .deb's
# sake; gzip is on every Debian system.
if(NOT WIN32)
    find_program(DRENNIC_GZIP gzip)
    if(DRENNIC_GZIP)
        string(TIMESTAMP DRENNIC_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
        set(debian_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
        configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${debian_changelog} @ONLY)
        execute_process(COMMAND ${DRENNIC_GZIP} -9 -n -c INPUT_FILE ${debian_changelog}
            OUTPUT_FILE ${debian_changelog}.gz COMMAND_ERROR_IS_FATAL ANY)
        install(FILES ${debian_changelog}.gz DESTINATION ${DRENNIC_DOC_DIR})
    endif()
endif()

include(CPack)
