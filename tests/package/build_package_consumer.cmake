# Installs BUILD_DIR into a fresh prefix under WORK_DIR (or takes PREFIX, an
# installed tree such as the Debian packages unpacked together), then builds
# and runs projects of a user's against that prefix alone: the example, the
# consumer checks, and (natively) the library guide's pkg-config recipes, as
# written, from the prefix moved elsewhere.
#
# Inputs: BUILD_DIR or PREFIX, WORK_DIR SOURCE_DIR GENERATOR LIBDIR CXX_FLAGS
# LINKER_FLAGS and, where they apply, TOOLCHAIN_FILE, EXE_SUFFIX, EMULATOR (runs
# a cross build's programs; its words quoted as a shell would), PKG_CONFIG and
# CXX_COMPILER (the pkg-config recipes), SHARED_LIBRARY (the prefix has the
# shared library beside the static one: `-ldrennic_network` links the shared);
# PYTHON, which runs the programs with a port that refuses connections.
file(REMOVE_RECURSE ${WORK_DIR})
if(PREFIX)
    set(prefix ${PREFIX})
else()
    set(prefix ${WORK_DIR}/prefix)
endif()

function(run_or_fail what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${status}")
    endif()
endfunction()

if(NOT PREFIX)
    run_or_fail("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()

foreach(unwanted IN ITEMS test_console support core sockets provider drennic_network/core/socket_ops.h)
    if(EXISTS ${prefix}/include/${unwanted})
        message(FATAL_ERROR "include/${unwanted} was installed")
    endif()
endforeach()

# A user's project names the prefix and nothing else, with or without a toolchain.
function(build_project name source)
    set(args -S ${source} -B ${WORK_DIR}/${name} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        # The library's instrumentation (sanitizers, say) must reach the consumer too.
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
        "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
    if(TOOLCHAIN_FILE)
        list(APPEND args --toolchain ${TOOLCHAIN_FILE})
    endif()
    run_or_fail("configuring ${name}" ${CMAKE_COMMAND} ${args})
    run_or_fail("building ${name}" ${CMAKE_COMMAND} --build ${WORK_DIR}/${name})
    # A Windows program finds a DLL beside itself; it gets the layer's, and no other.
    file(GLOB dlls ${prefix}/bin/*.dll)
    if(dlls)
        file(COPY ${dlls} DESTINATION ${WORK_DIR}/${name})
    endif()
endfunction()

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
# Runs a built program; its status must be `expected_status` and its output
# must hold `expected_text`.
# An argument REFUSED_PORT stands for a port that refuses connections while
# the program runs: bound by another program, which never listens on it.
function(expect_run program expected_status expected_text)
    execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tests/support/with_refused_port.py
            ${emulator} ${program}${EXE_SUFFIX} ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
    if(NOT status STREQUAL "${expected_status}")
        message(FATAL_ERROR "${program} ${ARGN}: status ${status}, expected ${expected_status}\n${output}${errors}")
    endif()
    string(FIND "${output}" "${expected_text}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${program} ${ARGN}: no \"${expected_text}\" in its output:\n${output}${errors}")
    endif()
    message(STATUS "${program}: ${expected_text}")
endfunction()

set(refused "Winsock Error: 10061 from TCPSocket::Connect")

build_project(send_message ${SOURCE_DIR}/examples/send_message)
expect_run(${WORK_DIR}/send_message/send_message 1 "${refused}" REFUSED_PORT)

build_project(consumer ${SOURCE_DIR}/tests/package/consumer)
file(READ ${SOURCE_DIR}/CMakeLists.txt top_level)
string(REGEX MATCH "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)" _ "${top_level}")

# Which versions a user's find_package accepts: this minor version, not the
# one before it, not the next, not a newer patch release than this one.
set(version ${CMAKE_MATCH_1})
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ "${version}")
set(this_minor ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
math(EXPR previous_minor "${CMAKE_MATCH_2} - 1")
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
foreach(wanted IN ITEMS ${this_minor} ${version} ${CMAKE_MATCH_1}.${previous_minor} ${CMAKE_MATCH_1}.${next_minor}
        ${this_minor}.${next_patch})
    if(wanted STREQUAL this_minor OR wanted STREQUAL version)
        set(expected "DrennicNetwork ${version} found for ${wanted}, needing cxx_std_17")
    else()
        set(expected "no DrennicNetwork found for ${wanted}")
    endif()
    # A project of the package's own system, with the toolchain as a user's has it.
    set(toolchain_args "")
    if(TOOLCHAIN_FILE)
        set(toolchain_args --toolchain ${TOOLCHAIN_FILE})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/version_check ${toolchain_args}
            -B ${WORK_DIR}/version_check_${wanted} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
            -DDRENNIC_WANTED_VERSION=${wanted}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    string(FIND "${output}" "${expected}" found)
    if(NOT status EQUAL 0 OR found EQUAL -1)
        message(FATAL_ERROR "find_package(DrennicNetwork ${wanted}): expected \"${expected}\"\n${output}${errors}")
    endif()
    message(STATUS "find_package(DrennicNetwork ${wanted}): ${expected}")
endforeach()
expect_run(${WORK_DIR}/consumer/own_headers 0 "${version} 4 0")
expect_run(${WORK_DIR}/consumer/plugin_host 0 "plugin started and stopped the network")
expect_run(${WORK_DIR}/consumer/own_names 0 "own names: the program's own socket, 2 5 2 1" REFUSED_PORT)
expect_run(${WORK_DIR}/consumer/macro_shims 0 "macro shims: -1 2 1 1 1 10061" REFUSED_PORT)

# A program of the shared library loads it by its SONAME.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${version}")
if(CMAKE_MATCH_1 EQUAL 0)
    set(soname libdrennic_network.so.${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
else()
    set(soname libdrennic_network.so.${CMAKE_MATCH_1})
endif()
function(expect_loads program)
    execute_process(COMMAND readelf --dynamic ${program} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
    string(FIND "${dynamic}" "(NEEDED)             Shared library: [${soname}]" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${program} does not load ${soname}:\n${dynamic}")
    endif()
endfunction()
if(SHARED_LIBRARY)
    expect_run(${WORK_DIR}/consumer/shared_layer 0 "shared layer ${version} started and stopped the network")
    expect_loads(${WORK_DIR}/consumer/shared_layer)
endif()

if(PKG_CONFIG)
    # Moved after installing: the .pc files must follow their tree.
    set(moved ${WORK_DIR}/moved/elsewhere)
    file(MAKE_DIRECTORY ${WORK_DIR}/moved)
    file(RENAME ${prefix} ${moved})
    # The library guide's pkg-config recipes (the ```sh blocks of
    # docs/library.md that ask pkg-config), run as written: with the prefix
    # they name, /opt/drennic, made this one, the port, 5000, one that
    # refuses connections, and this build's compiler and its instrumentation
    # (a sanitized layer needs its run-time in the program too).
    file(READ ${SOURCE_DIR}/docs/library.md guide)
    string(REGEX MATCHALL "```sh\n[^`]*```" recipes "${guide}")
    set(ran 0)
    foreach(recipe IN LISTS recipes)
        if(NOT recipe MATCHES "pkg-config --cflags --libs (drennic-network[a-z-]*)")
            continue()
        endif()
        set(package ${CMAKE_MATCH_1})
        if(NOT EXISTS ${moved}/${LIBDIR}/pkgconfig/${package}.pc)
            message(STATUS "pkg-config recipe of ${package}: no ${package}.pc in this build, not run")
            continue()
        endif()
        string(REGEX REPLACE "^```sh\n" "" recipe "${recipe}")
        string(REGEX REPLACE "```$" "" recipe "${recipe}")
        string(REPLACE "/opt/drennic" "${moved}" recipe "${recipe}")
        string(REPLACE " 5000" " \"$1\"" recipe "${recipe}")
        string(REPLACE "pkg-config " "${PKG_CONFIG} " recipe "${recipe}")
        string(REPLACE "c++ " "${CXX_COMPILER} ${CXX_FLAGS} ${LINKER_FLAGS} " recipe "${recipe}")
        set(dir ${WORK_DIR}/pkg_config_recipe_${package})
        file(MAKE_DIRECTORY ${dir})
        file(COPY ${SOURCE_DIR}/examples DESTINATION ${dir})
        file(WRITE ${dir}/recipe.sh "set -e\n${recipe}")
        execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tests/support/with_refused_port.py sh recipe.sh REFUSED_PORT
            WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
        string(FIND "${output}" "${refused}" found)
        if(NOT status EQUAL 1 OR found EQUAL -1)
            message(FATAL_ERROR "the guide's pkg-config recipe of ${package}: status ${status}, expected 1 and "
                "\"${refused}\"\n${recipe}\n${output}${errors}")
        endif()
        message(STATUS "the guide's pkg-config recipe of ${package}: ${refused}")
        # drennic-network links the shared library where there is one,
        # drennic-network-static never.
        execute_process(COMMAND readelf --dynamic ${dir}/send_message OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
        string(FIND "${dynamic}" "[${soname}]" loads)
        if(package STREQUAL "drennic-network-static" AND NOT loads EQUAL -1)
            message(FATAL_ERROR "${package} linked the shared library:\n${dynamic}")
        elseif(package STREQUAL "drennic-network" AND SHARED_LIBRARY AND loads EQUAL -1)
            message(FATAL_ERROR "${package} did not link the shared library:\n${dynamic}")
        endif()
        math(EXPR ran "${ran} + 1")
    endforeach()
    if(ran EQUAL 0)
        message(FATAL_ERROR "no pkg-config recipe of the library guide ran")
    endif()
endif()
