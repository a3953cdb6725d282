# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# The run-time package is "Multi-Arch: same", as Debian's library packages
# are, so that the library of each architecture installs beside the others:
# the library is in the multiarch folder, and its other files (the licence,
# the changelogs) are the same for every architecture of one version. CPack
# (3.25) writes no Multi-Arch field, so the package is made again with it.
#
# Inputs from CPack: CPACK_PACKAGE_FILES, CPACK_DRENNIC_RUNTIME_PACKAGE.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(file_name ${package} NAME)
    if(NOT file_name MATCHES "^${CPACK_DRENNIC_RUNTIME_PACKAGE}_.*\\.deb$")
        continue()
    endif()
    set(tree ${package}.multiarch)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    if(NOT control MATCHES "(^|\n)Multi-Arch: ")
        string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
        if(NOT control MATCHES "\nMulti-Arch: same\n")
            message(FATAL_ERROR "${file_name} has no Architecture field to put Multi-Arch after")
        endif()
        file(WRITE ${tree}/DEBIAN/control "${control}")
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
