# cmake -DPYTHON=python3 -DSCRIPT=junit_counts.py -DFIXTURE=ctest_results.xml -DSCRATCH=dir -P check_junit_counts.cmake
# test-all's counts from a JUnit file as ctest writes it: a test ctest could
# not start counts as failed, not as skipped; a file that is not JUnit fails.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PYTHON} ${SCRIPT} ${FIXTURE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(expected "1 2 3\nfails (fail)\nnever_built (notrun: Unable to find executable)\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "junit_counts gave (exit ${rc}):\n${out}${err}\nexpected:\n${expected}")
endif()

file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/truncated.xml "<?xml version=\"1.0\"?>\n<testsuite tests=\"1\">\n\t<testcase name=\"a\"")
file(WRITE ${SCRATCH}/other.xml "<?xml version=\"1.0\"?>\n<results/>\n")
foreach(bad truncated.xml other.xml missing.xml)
  execute_process(COMMAND ${PYTHON} ${SCRIPT} ${SCRATCH}/${bad}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR NOT out STREQUAL "")
    message(FATAL_ERROR "junit_counts on ${bad}: exit ${rc}, output [${out}], expected exit 2 and no counts")
  endif()
endforeach()
message(STATUS "junit_counts: counts and refusals as expected")
