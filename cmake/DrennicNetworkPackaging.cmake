# The packages a user installs, made by CPack from what `cmake --install`
# installs: natively three Debian packages (`cpack -G DEB`) and a .tar.gz
# (`cpack -G TGZ`), for Windows a .zip (`cpack -G ZIP`) whose
# drennic-console.exe runs from the unpacked tree alone. Each goes to
# packages/ in the build tree. DRENNIC_*_PACKAGE, DRENNIC_COMPONENTS,
# DRENNIC_DEBIAN_VERSION and DRENNIC_PACKAGE_CONTACT come from
# cmake/DrennicNetworkInstall.cmake.


set(CPACK_PACKAGE_NAME ${DRENNIC_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The Drennic Network authors")
set(CPACK_PACKAGE_CONTACT "${DRENNIC_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DrennicCPackOptions.cmake)
# An archive unpacks into one folder named for the package, its version and
# what it runs on (the archive's own name without its suffix), never into
# the folder where it is unpacked.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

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

# Debian: a package for each part, as Debian splits a library, each of
# version DRENNIC_DEBIAN_VERSION with DRENNIC_PACKAGE_CONTACT its maintainer:
#   libdrennic-network0.2     the shared library, named for its SONAME
#   libdrennic-network-dev    headers, the static library, the link to the
#                             shared one, the CMake package, the pkg-config
#                             file; it depends on the run-time of its version
#   drennic-console           the console and its man page
# The dependencies on the system's libraries are read from the programs
# (dpkg-shlibdeps): the console's on the C and C++ libraries it is linked
# with (drennic_link_packaged), and a console linked to the shared layer's
# on the run-time package of its version.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DRENNIC_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DRENNIC_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${DRENNIC_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${DRENNIC_DEV_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${DRENNIC_TOOLS_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
# The run-time package tells dpkg-shlibdeps what a program linked to its
# SONAME needs: this version or a later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig once after all packages are in, by its trigger; the
# ldconfig calls that CPack writes into postinst and postrm are taken out
# again once the packages are made.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DRENNIC_RUNTIME_PACKAGE ${DRENNIC_RUNTIME_PACKAGE})
# The run-time package is Multi-Arch: same, which CPack cannot write
# either; cmake/DrennicDebianMultiArch.cmake adds it.
if(DRENNIC_DPKG_DEB)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DrennicDebianLdconfig.cmake
        ${CMAKE_CURRENT_LIST_DIR}/DrennicDebianMultiArch.cmake)
endif()
set(drennic_runtime_dependency "${DRENNIC_RUNTIME_PACKAGE} (= ${DRENNIC_DEBIAN_VERSION})")
if(DRENNIC_HAS_SHARED_LIBRARY)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${drennic_runtime_dependency}")
endif()
if(TARGET test_console AND NOT DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${drennic_runtime_dependency}")
    # dpkg-shlibdeps, run in the console's staging folder, finds the layer in
    # the run-time package's beside it.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})
endif()

# Each package's description in Debian's form: the summary, then paragraphs.
set(drennic_layer_text "Drennic Network is a thin C++ layer over Windows Sockets 2 for one-shot
blocking transfers of a block of bytes, over TCP or UDP. It builds for
Windows and for Linux, where it gives Winsock's behaviour and error numbers,
so one failure prints the same report line on both.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "one-shot blocking TCP and UDP transfers over Winsock - run-time
${drennic_layer_text}

This package holds the shared library that programs linked to the layer
load.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "one-shot blocking TCP and UDP transfers over Winsock - development
${drennic_layer_text}

This package holds what a program of one's own builds with: the headers,
the static library, the link to the shared library, a CMake package
(find_package(DrennicNetwork)) and a pkg-config file (drennic-network).")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "send or receive one message over TCP or UDP from the command line
${drennic_layer_text}

This package holds drennic-console, which sends or receives one message
from the command line, in the habits of netcat, or from a menu, and reports
each failure with Winsock's error number.")

include(CPack)
