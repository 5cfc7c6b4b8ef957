# cmake -DBUILD_DIR=... -DPREFIX=... -DOBJDUMP=... -DCOMPONENT=plugin -DFOLDER=Camlift -DEXPECTED=a.dll;b.dll
#       -DSYSTEM=KERNEL32.dll;... -P check_plugin_folder.cmake
# Installs COMPONENT of the build into PREFIX, then fails unless PREFIX holds just FOLDER,
# FOLDER holds exactly the EXPECTED files, and every DLL that a DLL in FOLDER
# imports is in FOLDER too or is one of the SYSTEM DLLs of Windows.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_folder.cmake)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component ${COMPONENT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()

file(GLOB top RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT "${top}" STREQUAL "${FOLDER}")
  message(FATAL_ERROR "the install holds [${top}], expected only the folder ${FOLDER}")
endif()
set(dir ${PREFIX}/${FOLDER})
expect_folder(${dir} ${FOLDER} ${EXPECTED})

string(TOLOWER "${files};${SYSTEM}" known)
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.dll$")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${dir}/${file} OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${file}: ${err}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  if(NOT imports)
    message(FATAL_ERROR "${file} imports no DLL at all: not a DLL objdump can read?")
  endif()
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    if(NOT lower IN_LIST known)
      message(FATAL_ERROR "${file} imports ${name}, which is neither in ${FOLDER} nor a system DLL")
    endif()
  endforeach()
endforeach()
message(STATUS "${FOLDER}: ${files}; every import is in the folder or a system DLL")
