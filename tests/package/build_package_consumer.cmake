# Installs BUILD_DIR into a fresh prefix under WORK_DIR, then configures and
# builds EXAMPLE_DIR against that prefix only.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "install failed: ${status}")
endif()

if(EXISTS ${prefix}/include/drennic_network/test_console OR EXISTS ${prefix}/include/drennic_network/support)
    message(FATAL_ERROR "the console's or the tests' headers were installed")
endif()

set(configure_args -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    # The library's instrumentation (sanitizers, say) must reach the consumer too.
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(TOOLCHAIN_FILE)
    # A cross toolchain searches only under its own root; point at the package directly.
    list(APPEND configure_args --toolchain ${TOOLCHAIN_FILE}
        -DDrennicNetwork_DIR=${prefix}/${LIBDIR}/cmake/DrennicNetwork)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${configure_args} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the example failed: ${status}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the example failed: ${status}")
endif()
