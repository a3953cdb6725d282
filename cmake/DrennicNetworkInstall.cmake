# `cmake --install` gives the library, its public headers and a package
# config, so that another project writes find_package(DrennicNetwork) and links
# Drennic::network (which brings ws2_32 with it on Windows).
include(CMakePackageConfigHelpers)

set(DRENNIC_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DrennicNetwork)

install(TARGETS drennic_network EXPORT DrennicNetworkTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(header IN LISTS DRENNIC_PUBLIC_HEADERS)
    get_filename_component(header_dir ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drennic_network/${header_dir})
endforeach()

install(EXPORT DrennicNetworkTargets NAMESPACE Drennic:: DESTINATION ${DRENNIC_CONFIG_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DrennicNetworkConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    INSTALL_DESTINATION ${DRENNIC_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/DrennicNetworkConfigVersion.cmake
    DESTINATION ${DRENNIC_CONFIG_DIR})
