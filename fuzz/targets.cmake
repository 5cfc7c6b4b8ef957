# Fuzz targets. With CAMLIFT_FUZZ (clang) each target is a libFuzzer binary;
# in every build a replay driver runs the same entry over the committed corpus
# and regression inputs as a CTest test.
set(CAMLIFT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

set(_reader_sources ${CAMLIFT_FUZZ_DIR}/reader_fuzzer.cpp ${CAMLIFT_FUZZ_DIR}/input_file.cpp)

if(CAMLIFT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CAMLIFT_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  add_executable(camlift_fuzz_reader ${_reader_sources})
  target_link_libraries(camlift_fuzz_reader PRIVATE camlift_code camlift_standin_host)
  target_compile_options(camlift_fuzz_reader PRIVATE -fsanitize=fuzzer)
  target_link_options(camlift_fuzz_reader PRIVATE -fsanitize=fuzzer)
  camlift_warnings(camlift_fuzz_reader)
endif()

add_executable(camlift_fuzz_reader_replay ${_reader_sources} ${CAMLIFT_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(camlift_fuzz_reader_replay PRIVATE camlift_code camlift_standin_host)
camlift_warnings(camlift_fuzz_reader_replay)
if(CAMLIFT_TESTS)
  add_test(NAME fuzz.reader_replay
           COMMAND camlift_fuzz_reader_replay corpus/reader regressions/reader
           WORKING_DIRECTORY ${CAMLIFT_FUZZ_DIR})
endif()

# The seed generator (native builds only; its output is committed).
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(camlift_fuzz_reader_seeds ${CAMLIFT_FUZZ_DIR}/make_reader_seeds.cpp)
  target_link_libraries(camlift_fuzz_reader_seeds PRIVATE camlift_rpfwriter)
  camlift_warnings(camlift_fuzz_reader_seeds)
endif()
