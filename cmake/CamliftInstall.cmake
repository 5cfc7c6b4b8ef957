# `cmake --install` and `cpack`, in two components:
#   plugin  the plug-in folder a user copies into the host's plug-ins folder,
#           as one ZIP. It holds the module, the maker library it links when
#           that is the stand-in built here (the maker's own libraries belong
#           to the host), the C++ runtime DLLs of a mingw build, and a README.
#           Linux has no host to take it: there it is installed only when
#           asked for (--component plugin).
#   host    camlift-host as a program, with the module and the libraries it
#           loads beside it (it loads the module from its own folder): on
#           Windows the folder camlift-host/ (a ZIP), on Linux lib/camlift/
#           with bin/camlift-host a link into it (a Debian package); and the
#           Blender add-on (in the folder, or share/camlift/blender/).
set(_folder Camlift)
set(_files "$<TARGET_FILE_NAME:camlift>")
if(WIN32)
  set(_plugin_default)
else()
  set(_plugin_default EXCLUDE_FROM_ALL)
endif()
install(TARGETS camlift LIBRARY DESTINATION ${_folder} COMPONENT plugin ${_plugin_default})
if(NOT CAMLIFT_MODULE_ONLY)
  install(TARGETS ${CAMLIFT_STANDIN_MAKER}
          RUNTIME DESTINATION ${_folder} COMPONENT plugin ${_plugin_default}
          LIBRARY DESTINATION ${_folder} COMPONENT plugin ${_plugin_default}
          ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
  list(APPEND _files "$<TARGET_FILE_NAME:${CAMLIFT_STANDIN_MAKER}>")
endif()
if(CAMLIFT_MINGW_RUNTIME_DLLS)
  install(FILES ${CAMLIFT_MINGW_RUNTIME_DLLS} DESTINATION ${_folder} COMPONENT plugin ${_plugin_default})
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
install(FILES ${CMAKE_BINARY_DIR}/plugin_readme/README.txt DESTINATION ${_folder} COMPONENT plugin ${_plugin_default})

if(NOT CAMLIFT_MODULE_ONLY)
  if(WIN32)
    set(CAMLIFT_HOST_INSTALL_DIR camlift-host)
  else()
    set(CAMLIFT_HOST_INSTALL_DIR lib/camlift)
    set_target_properties(camlift-host PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  install(TARGETS camlift-host RUNTIME DESTINATION ${CAMLIFT_HOST_INSTALL_DIR} COMPONENT host)
  install(TARGETS camlift LIBRARY DESTINATION ${CAMLIFT_HOST_INSTALL_DIR} COMPONENT host)
  install(TARGETS ${CAMLIFT_STANDIN_MAKER}
          RUNTIME DESTINATION ${CAMLIFT_HOST_INSTALL_DIR} COMPONENT host
          LIBRARY DESTINATION ${CAMLIFT_HOST_INSTALL_DIR} COMPONENT host
          ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
  if(CAMLIFT_MINGW_RUNTIME_DLLS)
    install(FILES ${CAMLIFT_MINGW_RUNTIME_DLLS} DESTINATION ${CAMLIFT_HOST_INSTALL_DIR} COMPONENT host)
  endif()
  # The Blender add-on that runs it, for Preferences > Add-ons > Install.
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/blender/camlift_import.py DESTINATION ${CAMLIFT_HOST_INSTALL_DIR}
            COMPONENT host)
  else()
    install(FILES ${PROJECT_SOURCE_DIR}/blender/camlift_import.py DESTINATION share/camlift/blender COMPONENT host)
    # A relative link, so the tree works wherever it is unpacked; the program
    # finds its folder through the link.
    set(_link ${CMAKE_BINARY_DIR}/install_links/camlift-host)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install_links)
    file(CREATE_LINK ../${CAMLIFT_HOST_INSTALL_DIR}/camlift-host ${_link} SYMBOLIC)
    install(FILES ${_link} DESTINATION bin COMPONENT host)
  endif()
endif()

if(WIN32 OR CAMLIFT_MODULE_ONLY)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME camlift)
set(CPACK_PACKAGE_VENDOR Camlift)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RPF Camera Import: a camera layer from the camera of an RPF sequence")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Each ZIP holds its folder itself, nothing around it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
if(CAMLIFT_MODULE_ONLY)
  set(CPACK_COMPONENTS_ALL plugin)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
elseif(WIN32)
  # Two ZIPs: the plug-in folder, and camlift-host with its DLLs.
  set(CPACK_COMPONENTS_ALL plugin host)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_PLUGIN_FILE_NAME camlift-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_HOST_FILE_NAME camlift-host-${PROJECT_VERSION}-win64)
else()
  # camlift-host for Linux users: /usr/bin/camlift-host, its files in
  # /usr/lib/camlift.
  set(CPACK_COMPONENTS_ALL host)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME camlift-host)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Camlift developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "the camera of RPF render sequences, for other programs")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "camlift-host runs the Camlift module on RPF frames from disk as its host
application does, and prints or exports the camera it builds (glTF 2.0,
Nuke .chan).")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The module and the stand-in library are camlift-host's own, found beside it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
endif()
include(CPack)
