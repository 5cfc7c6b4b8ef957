# cmake -DNM=nm -DMODULE=camlift.so -DEXPECTED=GPMain_Camlift -P check_exports.cmake
# Fails unless the module's dynamic symbol table defines exactly EXPECTED.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT "${names}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${MODULE} exports [${names}], expected exactly [${EXPECTED}]")
endif()
message(STATUS "${MODULE} exports exactly ${EXPECTED}")
