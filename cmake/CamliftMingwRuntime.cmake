# The module, the stand-in library DLL and every executable share one C++
# runtime: exceptions and allocator-backed strings cross the DLL boundaries, so
# a private static copy of libstdc++ in each binary will not do. The mingw
# runtime DLLs are copied into the output folder, where Windows (and wine)
# look first, so the build tree runs as it is.
if(NOT MINGW)
  return()
endif()

set(_camlift_runtime_outputs)
set(CAMLIFT_MINGW_RUNTIME_DLLS)  # their paths, for the install rules
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "mingw runtime ${_dll} not found by ${CMAKE_CXX_COMPILER}")
  endif()
  set(_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dll})
  add_custom_command(OUTPUT ${_out}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_path} ${_out}
                     DEPENDS ${_path}
                     COMMENT "Copying ${_dll}")
  list(APPEND _camlift_runtime_outputs ${_out})
  list(APPEND CAMLIFT_MINGW_RUNTIME_DLLS ${_path})
endforeach()
add_custom_target(camlift_mingw_runtime ALL DEPENDS ${_camlift_runtime_outputs})
