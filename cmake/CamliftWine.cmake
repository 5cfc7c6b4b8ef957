# Under wine, ctest itself gets the wine session ready before it discovers any
# test: a wine service first started from inside a test inherits ctest's output
# pipe, and ctest then waits for it for ever. scripts/test-all does the same
# (and stops the server afterwards); this covers a plain `ctest --preset windows`.
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  return()
endif()
find_program(CAMLIFT_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(CAMLIFT_WINEBOOT NAMES wineboot NO_CMAKE_FIND_ROOT_PATH)
if(NOT CAMLIFT_WINESERVER OR NOT CAMLIFT_WINEBOOT)
  message(FATAL_ERROR "wineserver and wineboot are needed to run the tests under wine")
endif()
set(CAMLIFT_WINE_DEFAULT_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CamliftWineSession.cmake.in
               ${CMAKE_BINARY_DIR}/CamliftWineSession.cmake @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/CamliftWineSession.cmake)
