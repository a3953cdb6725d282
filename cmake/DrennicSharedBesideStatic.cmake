# The shared library beside the static one: a static build that installs on
# Linux builds the layer a second time as libdrennic_network.so, from the same
# sources, so that its packages give what a Debian system gives of a library
# (the run-time package with the SONAME, the -dev package with the static
# library and the link to the shared one). The build's own programs and tests
# keep the static library; the CMake package names this one
# Drennic::network_shared.
#
# Sets DRENNIC_HAS_SHARED_LIBRARY: whether an installed shared library exists
# (this one, or the layer itself in a shared build).
include_guard(GLOBAL)

set(drennic_shared_beside_default OFF)
if(DRENNIC_INSTALL AND PROJECT_IS_TOP_LEVEL AND NOT WIN32 AND NOT DRENNIC_SANITIZED
        AND DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    set(drennic_shared_beside_default ON)
endif()
option(DRENNIC_SHARED_BESIDE_STATIC "Build and install the shared library beside the static one (Linux)"
    ${drennic_shared_beside_default})

set(DRENNIC_HAS_SHARED_LIBRARY OFF)
if(NOT DRENNIC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
    set(DRENNIC_HAS_SHARED_LIBRARY ON)
elseif(DRENNIC_SHARED_BESIDE_STATIC AND NOT WIN32)
    set(DRENNIC_HAS_SHARED_LIBRARY ON)
    get_target_property(drennic_layer_sources drennic_network SOURCES)
    add_library(drennic_network_shared SHARED ${drennic_layer_sources})
    add_library(Drennic::network_shared ALIAS drennic_network_shared)
    # The static library's own definitions, but for the mark of a static build.
    get_target_property(drennic_layer_definitions drennic_network COMPILE_DEFINITIONS)
    if(drennic_layer_definitions)
        list(REMOVE_ITEM drennic_layer_definitions DRENNIC_NETWORK_STATIC)
        target_compile_definitions(drennic_network_shared PRIVATE ${drennic_layer_definitions})
    endif()
    target_compile_definitions(drennic_network_shared PRIVATE DRENNIC_NETWORK_BUILDING)
    target_include_directories(drennic_network_shared PRIVATE ${PROJECT_SOURCE_DIR})
    target_include_directories(drennic_network_shared PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${DRENNIC_GENERATED_INCLUDE_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(drennic_network_shared PUBLIC cxx_std_17)
    target_link_libraries(drennic_network_shared PRIVATE $<BUILD_INTERFACE:drennic_product_warnings>)
    # Linked as Debian's own libraries are: every symbol bound at start-up and
    # the relocated data read-only after it, with or without the rest of
    # Debian's hardening.
    target_link_options(drennic_network_shared PRIVATE LINKER:-z,relro LINKER:-z,now)
    drennic_export_layer_names(drennic_network_shared)
    drennic_harden(drennic_network_shared)
    set_target_properties(drennic_network_shared PROPERTIES
        OUTPUT_NAME drennic_network
        EXPORT_NAME network_shared
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        DEBUG_POSTFIX d
        VERSION ${PROJECT_VERSION}
        SOVERSION ${DRENNIC_SOVERSION})
endif()
