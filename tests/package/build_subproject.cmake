# Builds a parent project that adds the layer as a subdirectory with its
# console and install rules off, and checks that it got the library alone: no
# console, no tests or benchmark of the layer's, nothing of it installed.
#
# Inputs: SOURCE_DIR WORK_DIR GENERATOR and, for a cross build, TOOLCHAIN_FILE.
file(REMOVE_RECURSE ${WORK_DIR})
set(args -S ${SOURCE_DIR}/tests/package/subproject -B ${WORK_DIR}/build -G ${GENERATOR}
    -DDRENNIC_SOURCE_DIR=${SOURCE_DIR} -DDRENNIC_BUILD_CONSOLE=OFF -DDRENNIC_INSTALL=OFF)
if(TOOLCHAIN_FILE)
    list(APPEND args --toolchain ${TOOLCHAIN_FILE})
endif()
foreach(step IN ITEMS configure build install)
    if(step STREQUAL configure)
        set(command ${CMAKE_COMMAND} ${args})
    elseif(step STREQUAL build)
        set(command ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
    else()
        set(command ${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/prefix)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${step} of the parent project failed: ${status}")
    endif()
endforeach()

file(GLOB_RECURSE built LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/build/drennic ${WORK_DIR}/build/drennic/*)
list(FILTER built INCLUDE REGEX "(^|/)(test_console|transfer_bench|run_pair|[a-z_]+_test)(\\.exe)?$")
if(built)
    message(FATAL_ERROR "the layer built more than its library: ${built}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/*)
list(FILTER installed EXCLUDE REGEX "^bin/parent_app(\\.exe)?$")
if(installed)
    message(FATAL_ERROR "the layer installed itself with its parent: ${installed}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${WORK_DIR}/build
    OUTPUT_VARIABLE listing)
if(NOT listing MATCHES "Total Tests: 0")
    message(FATAL_ERROR "the layer's tests joined the parent's:\n${listing}")
endif()
message(STATUS "the parent project took the library alone")
