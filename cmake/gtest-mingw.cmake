# GoogleTest for the cross build: the machine's installed GTest is built for the build host, so the
# Windows test binaries get one compiled from the distribution's sources (Debian: googletest).
# Gives the targets GTest::gtest and GTest::gtest_main.
# PRICEEXPORT_GTEST_SOURCE_DIR (CMakeLists.txt) names the sources.
if(NOT EXISTS ${PRICEEXPORT_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${PRICEEXPORT_GTEST_SOURCE_DIR} "
                      "(install the googletest package or set PRICEEXPORT_GTEST_SOURCE_DIR)")
endif()

set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)

# GoogleTest is third-party code: it is built with its own warning flags, not the project's strict
# set (and never with -Werror), so a new compiler warning there cannot break the build. Directory
# compile options pass to a subdirectory when it is added, so they are cleared for that moment.
get_directory_property(PRICEEXPORT_SAVED_COMPILE_OPTIONS COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${PRICEEXPORT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${PRICEEXPORT_SAVED_COMPILE_OPTIONS}")
