# The README's first command where GoogleTest is not installed (hidden from
# find_package): the native preset configures with a message that the tests
# are left out, and the console builds and runs; under CI=true the same
# configure fails, so that CI cannot pass without its tests.
#
# Inputs: SOURCE_DIR WORK_DIR VERSION
file(REMOVE_RECURSE ${WORK_DIR})
set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE)
set(left_out "GoogleTest was not found (Debian: apt-get install libgtest-dev googletest): the tests are left out")

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CI
        ${CMAKE_COMMAND} --preset native -S ${SOURCE_DIR} -B ${WORK_DIR}/first ${hidden}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "${left_out}" found)
if(NOT status EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "configuring without GoogleTest: status ${status}, no \"${left_out}\"\n${output}${errors}")
endif()
message(STATUS "configured without GoogleTest: ${left_out}")

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/first --target test_console --parallel 4
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the console without GoogleTest: status ${status}\n${output}${errors}")
endif()
execute_process(COMMAND ${WORK_DIR}/first/test_console --version
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT output STREQUAL "test_console ${VERSION}\n")
    message(FATAL_ERROR "test_console --version: status ${status}, \"${output}\"${errors}")
endif()
message(STATUS "the console built without GoogleTest runs: ${output}")

execute_process(COMMAND ${CMAKE_COMMAND} -E env CI=true
        ${CMAKE_COMMAND} --preset native -S ${SOURCE_DIR} -B ${WORK_DIR}/ci ${hidden}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${errors}" "and CI runs the tests" found)
if(status EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "under CI=true a missing GoogleTest must fail the configure: status ${status}\n${output}${errors}")
endif()
message(STATUS "under CI=true the configure fails without GoogleTest")
