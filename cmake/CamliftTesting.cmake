# camlift_add_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...]): a GoogleTest
# executable registered with CTest, its tests carrying the labels. Tests are discovered when ctest runs, not at build
# time, so discovery works through CMAKE_CROSSCOMPILING_EMULATOR (wine).
include(GoogleTest)
function(camlift_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # The tests' shared helpers are named from tests/: "support/scratch_dir.h".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  camlift_warnings(${name})
  if(TARGET camlift_mingw_runtime)
    add_dependencies(${name} camlift_mingw_runtime)
  endif()
  # NO_PRETTY_VALUES: a parameter printed as raw bytes holds pointers, which
  # would give a test a new name on every run.
  set(labels)
  if(ARG_LABELS)
    set(labels PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin ${labels})
endfunction()
