# GoogleTest and GoogleMock as GTest::gtest, GTest::gmock and GTest::gtest_main.
# Natively they come from find_package; a cross build compiles them from the
# sources that Debian's googletest package ships, with the same target names.
if(CMAKE_CROSSCOMPILING)
  set(CAMLIFT_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  if(NOT EXISTS ${CAMLIFT_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${CAMLIFT_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CAMLIFT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
