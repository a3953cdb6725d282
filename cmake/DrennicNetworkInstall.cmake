# `cmake --install` gives the library, its public headers, a CMake package and
# a pkg-config file, so that another project writes find_package(DrennicNetwork)
# and links Drennic::network (which brings ws2_32 with it on Windows), or asks
# `pkg-config --cflags --libs drennic-network`.
include(CMakePackageConfigHelpers)

set(DRENNIC_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DrennicNetwork)
set(DRENNIC_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What is installed falls into three parts, which the Debian packages follow
# (cmake/DrennicNetworkPackaging.cmake): `runtime`, the shared library that
# programs load; `dev`, what a program of one's own builds with; `tools`, the
# console (test_console/CMakeLists.txt). An archive holds all three.
set(drennic_installed_libraries drennic_network)
if(TARGET drennic_network_shared)
    list(APPEND drennic_installed_libraries drennic_network_shared)
endif()
install(TARGETS ${drennic_installed_libraries} EXPORT DrennicNetworkTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# A static library keeps its symbol table but not its debug information when
# installed stripped (`cmake --install --strip`, and every package), as
# Debian's tools leave one; CMake itself strips programs and shared
# libraries only.
if(DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY" AND CMAKE_STRIP)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:drennic_network>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT dev)
endif()

# A shared library on Linux loses its .comment sections too (the compiler's
# version strings), as Debian's tools strip one.
if(NOT WIN32 AND CMAKE_STRIP AND DRENNIC_HAS_SHARED_LIBRARY)
    set(drennic_shared_target drennic_network)
    if(TARGET drennic_network_shared)
        set(drennic_shared_target drennic_network_shared)
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${drennic_shared_target}>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT runtime)
endif()

foreach(header IN LISTS DRENNIC_PUBLIC_HEADERS)
    get_filename_component(header_dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/include/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_dir}
        COMPONENT dev)
endforeach()
install(FILES ${DRENNIC_GENERATED_INCLUDE_DIR}/drennic_network/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drennic_network COMPONENT dev)

install(EXPORT DrennicNetworkTargets NAMESPACE Drennic:: DESTINATION ${DRENNIC_CONFIG_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DrennicNetworkConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    INSTALL_DESTINATION ${DRENNIC_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    DESTINATION ${DRENNIC_CONFIG_DIR} COMPONENT dev)

# The pkg-config file finds the prefix from its own place (${pcfiledir}), so
# it stays right for `cmake --install --prefix` and for a tree moved later.
file(RELATIVE_PATH DRENNIC_PC_RELATIVE_PREFIX
    /prefix/${DRENNIC_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" DRENNIC_PC_RELATIVE_PREFIX "${DRENNIC_PC_RELATIVE_PREFIX}")
set(DRENNIC_PC_CFLAGS "")
set(DRENNIC_PC_LIBS "")
set(DRENNIC_PC_LIBS_PRIVATE "")
# drennic-network is what `-ldrennic_network` finds: with the shared library
# beside the static one, the shared one, as on any Debian system (on Linux
# the mark of a static build changes nothing for a user of the headers).
# drennic-network-static, wherever the static library is installed, names
# the archive itself, so that a linker cannot take the shared one instead,
# and carries the mark.
if(DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY" AND NOT TARGET drennic_network_shared)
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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/drennic-network.pc DESTINATION ${DRENNIC_PKGCONFIG_DIR} COMPONENT dev)
if(DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    set(DRENNIC_PC_STATIC_ARCHIVE "$<TARGET_FILE_NAME:drennic_network>")
    set(DRENNIC_PC_STATIC_LIBS "")
    if(WIN32)
        set(DRENNIC_PC_STATIC_LIBS " -lws2_32")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/drennic-network-static.pc.in
        ${CMAKE_CURRENT_BINARY_DIR}/drennic-network-static.pc.configured @ONLY)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/drennic-network-static.pc
        INPUT ${CMAKE_CURRENT_BINARY_DIR}/drennic-network-static.pc.configured)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/drennic-network-static.pc DESTINATION ${DRENNIC_PKGCONFIG_DIR}
        COMPONENT dev)
endif()

# The licence and the project's notes go with every install. On Windows,
# in share/doc/drennic-network/: the licence as LICENSE.txt. Elsewhere in
# each Debian package's own documentation folder, as Debian has them: the
# licence as `copyright` (where lintian looks), Debian's changelog as
# changelog.Debian.gz, CHANGELOG.md as the upstream changelog.gz, and the
# README (with the -dev package) as README.md.gz, compressed as Debian's
# tools compress them (gzip -9n; gzip is on every Debian system).
set(DRENNIC_PACKAGE_NAME drennic-network)
set(DRENNIC_RUNTIME_PACKAGE libdrennic-network${DRENNIC_SOVERSION})
set(DRENNIC_DEV_PACKAGE libdrennic-network-dev)
set(DRENNIC_TOOLS_PACKAGE drennic-console)
# The parts this build installs, each a package of its own: the run-time
# only where there is a shared library, the tools only with the console.
set(DRENNIC_COMPONENTS dev)
if(DRENNIC_HAS_SHARED_LIBRARY)
    list(PREPEND DRENNIC_COMPONENTS runtime)
endif()
if(TARGET test_console)
    list(APPEND DRENNIC_COMPONENTS tools)
endif()
# The Debian revision of this packaging: the packages are versioned
# ${PROJECT_VERSION}-${DRENNIC_DEBIAN_REVISION}.
set(DRENNIC_DEBIAN_REVISION 1)
set(DRENNIC_DEBIAN_VERSION ${PROJECT_VERSION}-${DRENNIC_DEBIAN_REVISION})
set(DRENNIC_PACKAGE_CONTACT "The Drennic Network authors <drennic-network@example.org>" CACHE STRING
    "Who the packages name as their maintainer: a name and a mail address")

set(DRENNIC_NOTES
    ${PROJECT_SOURCE_DIR}/docs/library.md
    ${PROJECT_SOURCE_DIR}/docs/design.md
    ${PROJECT_SOURCE_DIR}/docs/platforms.md
    ${PROJECT_SOURCE_DIR}/docs/performance.md
    ${PROJECT_SOURCE_DIR}/docs/streaming-performance.md
    ${PROJECT_SOURCE_DIR}/docs/testing.md
    ${PROJECT_SOURCE_DIR}/docs/packages.md)
if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/drennic-network
        RENAME LICENSE.txt COMPONENT dev)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/drennic-network COMPONENT dev)
    # The notes the README points to, in a docs/ folder beside it as in the
    # source tree, so that its links hold where it is installed.
    install(FILES ${DRENNIC_NOTES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/drennic-network/docs COMPONENT dev)
else()
    find_program(DRENNIC_GZIP gzip REQUIRED)
    set(drennic_doc_build_dir ${PROJECT_BINARY_DIR}/packaging)
    file(MAKE_DIRECTORY ${drennic_doc_build_dir})
    # Compressed at configure time: a change to a note configures again.
    function(drennic_compressed_doc source compressed)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        execute_process(COMMAND ${DRENNIC_GZIP} -9 -n -c INPUT_FILE ${source}
            OUTPUT_FILE ${drennic_doc_build_dir}/${compressed} COMMAND_ERROR_IS_FATAL ANY)
    endfunction()
    # The packaging's date is the tree's own (SOURCE_DATE_EPOCH, else the
    # last commit's time), not the build's, so that the packages of one
    # version are the same wherever they are built: a Multi-Arch: same
    # package's files must be, for each architecture's to install together.
    set(drennic_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        find_package(Git QUIET)
        if(GIT_FOUND)
            execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE drennic_commit_time RESULT_VARIABLE drennic_git_status
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(drennic_git_status EQUAL 0 AND drennic_commit_time MATCHES "^[0-9]+$")
                set(ENV{SOURCE_DATE_EPOCH} ${drennic_commit_time})
            endif()
        endif()
    endif()
    string(TIMESTAMP DRENNIC_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${drennic_saved_epoch}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${drennic_doc_build_dir}/changelog.Debian @ONLY)
    drennic_compressed_doc(${drennic_doc_build_dir}/changelog.Debian changelog.Debian.gz)
    drennic_compressed_doc(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog.gz)
    drennic_compressed_doc(${PROJECT_SOURCE_DIR}/README.md README.md.gz)
    set(drennic_compressed_notes "")
    foreach(note IN LISTS DRENNIC_NOTES)
        get_filename_component(note_name ${note} NAME)
        file(MAKE_DIRECTORY ${drennic_doc_build_dir}/docs)
        drennic_compressed_doc(${note} docs/${note_name}.gz)
        list(APPEND drennic_compressed_notes ${drennic_doc_build_dir}/docs/${note_name}.gz)
    endforeach()

    foreach(component IN LISTS DRENNIC_COMPONENTS)
        string(TOUPPER ${component} component_upper)
        set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DRENNIC_${component_upper}_PACKAGE})
        install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright COMPONENT ${component})
        install(FILES ${drennic_doc_build_dir}/changelog.Debian.gz ${drennic_doc_build_dir}/changelog.gz
            DESTINATION ${doc_dir} COMPONENT ${component})
    endforeach()
    install(FILES ${drennic_doc_build_dir}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DRENNIC_DEV_PACKAGE} COMPONENT dev)
    # The notes the README points to, in a docs/ folder beside it as in the
    # source tree, so that its links hold where it is installed.
    install(FILES ${drennic_compressed_notes}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DRENNIC_DEV_PACKAGE}/docs COMPONENT dev)
endif()

# Packages of what is installed, at the top level only: a parent project
# packages itself.
if(PROJECT_IS_TOP_LEVEL)
    include(${CMAKE_CURRENT_LIST_DIR}/DrennicNetworkPackaging.cmake)
endif()
