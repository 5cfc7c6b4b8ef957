# Fuzz targets. With CAMLIFT_FUZZ (clang) each target is a libFuzzer binary;
# in every build a replay driver runs the same entry over the committed corpus
# and regression inputs as a CTest test.
set(CAMLIFT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(CAMLIFT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "CAMLIFT_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()

# camlift_fuzz_target(NAME SOURCES ... LIBS ...): camlift_fuzz_NAME (fuzz
# builds) and camlift_fuzz_NAME_replay with its test fuzz.NAME_replay over
# corpus/NAME and regressions/NAME.
function(camlift_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  if(CAMLIFT_FUZZ)
    add_executable(camlift_fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(camlift_fuzz_${name} PRIVATE ${ARG_LIBS})
    target_include_directories(camlift_fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(camlift_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(camlift_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    camlift_warnings(camlift_fuzz_${name})
  endif()
  add_executable(camlift_fuzz_${name}_replay ${ARG_SOURCES} ${CAMLIFT_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(camlift_fuzz_${name}_replay PRIVATE ${ARG_LIBS})
  # Shared helpers of the tests: "support/open_files.h".
  target_include_directories(camlift_fuzz_${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  camlift_warnings(camlift_fuzz_${name}_replay)
  if(CAMLIFT_TESTS)
    add_test(NAME fuzz.${name}_replay
             COMMAND camlift_fuzz_${name}_replay corpus/${name} regressions/${name}
             WORKING_DIRECTORY ${CAMLIFT_FUZZ_DIR})
  endif()
endfunction()

camlift_fuzz_target(reader
  SOURCES ${CAMLIFT_FUZZ_DIR}/reader_fuzzer.cpp ${CAMLIFT_FUZZ_DIR}/input_file.cpp
  LIBS camlift_code camlift_standin_host)
camlift_fuzz_target(property_list
  SOURCES ${CAMLIFT_FUZZ_DIR}/property_list_fuzzer.cpp
  LIBS camlift_standin_host)
camlift_fuzz_target(rpf_decoder
  SOURCES ${CAMLIFT_FUZZ_DIR}/rpf_decoder_fuzzer.cpp
  LIBS camlift_rpfwriter)
# The whole command: the module's code with its entry, linked in, so that
# libFuzzer sees its coverage.
camlift_fuzz_target(command
  SOURCES ${CAMLIFT_FUZZ_DIR}/command_fuzzer.cpp ${CMAKE_SOURCE_DIR}/module/plugin/entry.cpp
  LIBS camlift_code camlift_standin_host camlift_rpfwriter)
# The command's replay once more with the plain loop: the readers are the
# default, here started at the first frame (local files are never slow enough).
if(CAMLIFT_TESTS)
  set_tests_properties(fuzz.command_replay PROPERTIES ENVIRONMENT CAMLIFT_READ_AHEAD_US=0)
  add_test(NAME fuzz.command_replay_one_reader
           COMMAND camlift_fuzz_command_replay corpus/command regressions/command
           WORKING_DIRECTORY ${CAMLIFT_FUZZ_DIR})
  set_tests_properties(fuzz.command_replay_one_reader PROPERTIES ENVIRONMENT CAMLIFT_READERS=1)
  # Both replays of the command are among the module's tests (the tsan preset's).
  set_tests_properties(fuzz.command_replay fuzz.command_replay_one_reader PROPERTIES LABELS module)
endif()

# The seed generators (native builds only; their output is committed).
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(camlift_fuzz_reader_seeds ${CAMLIFT_FUZZ_DIR}/make_reader_seeds.cpp)
  target_link_libraries(camlift_fuzz_reader_seeds PRIVATE camlift_rpfwriter)
  camlift_warnings(camlift_fuzz_reader_seeds)
  add_executable(camlift_fuzz_seeds ${CAMLIFT_FUZZ_DIR}/make_seeds.cpp)
  target_link_libraries(camlift_fuzz_seeds PRIVATE camlift_rpfwriter)
  camlift_warnings(camlift_fuzz_seeds)
endif()
