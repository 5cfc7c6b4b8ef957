# `cmake --install` and `cpack`: the plug-in folder a user copies into the
# host's plug-ins folder, as one ZIP. It holds the module, the maker library
# it links when that is the stand-in built here (the maker's own libraries
# belong to the host), the C++ runtime DLLs of a mingw build, and a README.
set(_folder Camlift)
set(_files "$<TARGET_FILE_NAME:camlift>")
install(TARGETS camlift LIBRARY DESTINATION ${_folder} COMPONENT plugin)
if(NOT CAMLIFT_MODULE_ONLY)
  install(TARGETS ${CAMLIFT_STANDIN_MAKER}
          RUNTIME DESTINATION ${_folder} COMPONENT plugin
          LIBRARY DESTINATION ${_folder} COMPONENT plugin
          ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
  list(APPEND _files "$<TARGET_FILE_NAME:${CAMLIFT_STANDIN_MAKER}>")
endif()
if(CAMLIFT_MINGW_RUNTIME_DLLS)
  install(FILES ${CAMLIFT_MINGW_RUNTIME_DLLS} DESTINATION ${_folder} COMPONENT plugin)
  foreach(_dll IN LISTS CAMLIFT_MINGW_RUNTIME_DLLS)
    get_filename_component(_name ${_dll} NAME)
    list(APPEND _files ${_name})
  endforeach()
endif()

if(NOT CAMLIFT_MODULE_ONLY)
  set(CAMLIFT_README_MAKER "the project's stand-in for the maker's libraries, in this folder")
else()
  set(_names)
  foreach(_library IN LISTS CAMLIFT_MAKER_LIBRARIES)
    get_filename_component(_name "${_library}" NAME)
    list(APPEND _names ${_name})
  endforeach()
  list(JOIN _names ", " _names)
  set(CAMLIFT_README_MAKER "the maker's libraries (${_names}), which come with the host")
endif()
list(JOIN _files "\n  " CAMLIFT_README_FILES)
configure_file(${PROJECT_SOURCE_DIR}/package/README.txt.in ${CMAKE_BINARY_DIR}/plugin_readme/README.txt.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/plugin_readme/README.txt INPUT ${CMAKE_BINARY_DIR}/plugin_readme/README.txt.in)
install(FILES ${CMAKE_BINARY_DIR}/plugin_readme/README.txt DESTINATION ${_folder} COMPONENT plugin)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME camlift)
set(CPACK_PACKAGE_VENDOR Camlift)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RPF Camera Import: a camera layer from the camera of an RPF sequence")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The ZIP holds the plug-in folder itself, nothing around it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
