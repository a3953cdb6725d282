# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack writes a postinst and a postrm that call ldconfig into a package with
# a library under /usr/lib, and cannot be told not to; Debian's library
# packages have neither, and dpkg runs ldconfig by the trigger that the
# run-time package activates (cmake/debian/triggers). The run-time package
# is made again without those two scripts.
#
# Inputs from CPack: CPACK_PACKAGE_FILES, CPACK_DRENNIC_RUNTIME_PACKAGE.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(file_name ${package} NAME)
    if(NOT file_name MATCHES "^${CPACK_DRENNIC_RUNTIME_PACKAGE}_.*\\.deb$")
        continue()
    endif()
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/triggers triggers)
    if(NOT triggers MATCHES "activate-noawait ldconfig")
        message(FATAL_ERROR "${file_name} activates no ldconfig trigger: its ldconfig calls stay")
    endif()
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
