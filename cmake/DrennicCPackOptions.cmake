# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).

# Each Debian package carries a summary of its own, the first line of its
# description; CPack would put the project's summary before it.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
