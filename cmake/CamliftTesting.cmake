# camlift_add_gtest(NAME SOURCES ... [LIBS ...]): a GoogleTest executable
# registered with CTest. Tests are discovered when ctest runs, not at build
# time, so discovery works through CMAKE_CROSSCOMPILING_EMULATOR (wine).
include(GoogleTest)
function(camlift_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  camlift_warnings(${name})
  if(TARGET camlift_mingw_runtime)
    add_dependencies(${name} camlift_mingw_runtime)
  endif()
  # NO_PRETTY_VALUES: a parameter printed as raw bytes holds pointers, which
  # would give a test a new name on every run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
