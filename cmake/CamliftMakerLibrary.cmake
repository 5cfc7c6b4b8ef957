# The maker's utility and core libraries the module links against. The default
# is the stand-in built here. A DLL for the host itself must link the maker's
# own import libraries, built with the compiler they were built with: the
# module hands C++ types (std::exception, STLAllocator strings) across that
# boundary.
#
#   CAMLIFT_MAKER_LIBRARIES     a CMake target, or the library files (on
#                               Windows the import libraries) to link
#   CAMLIFT_MAKER_INCLUDE_DIRS  include folders that go with them (none for
#                               the stand-in, whose target brings its own)
#
# The tests, tools, benchmarks and fuzz targets run the module with the
# stand-in host and library, so a build against other libraries builds the
# module alone.
set(CAMLIFT_STANDIN_MAKER camlift_maker)
set(CAMLIFT_MAKER_LIBRARIES ${CAMLIFT_STANDIN_MAKER} CACHE STRING
    "Maker libraries the module links against: a target, or library files")
set(CAMLIFT_MAKER_INCLUDE_DIRS "" CACHE STRING "Include folders of the maker libraries")

if(CAMLIFT_MAKER_LIBRARIES STREQUAL "")
  message(FATAL_ERROR "CAMLIFT_MAKER_LIBRARIES is empty: name the maker libraries, or leave the default "
                      "(${CAMLIFT_STANDIN_MAKER}, the stand-in)")
endif()
if(CAMLIFT_MAKER_LIBRARIES STREQUAL CAMLIFT_STANDIN_MAKER)
  set(CAMLIFT_MODULE_ONLY OFF)
else()
  set(CAMLIFT_MODULE_ONLY ON)
  foreach(_item IN LISTS CAMLIFT_MAKER_LIBRARIES)
    if(NOT TARGET ${_item} AND NOT EXISTS "${_item}")
      message(FATAL_ERROR "CAMLIFT_MAKER_LIBRARIES: ${_item} is neither a target nor an existing file")
    endif()
  endforeach()
  foreach(_dir IN LISTS CAMLIFT_MAKER_INCLUDE_DIRS)
    if(NOT IS_DIRECTORY "${_dir}")
      message(FATAL_ERROR "CAMLIFT_MAKER_INCLUDE_DIRS: ${_dir} is not a folder")
    endif()
  endforeach()
  set(_on)
  foreach(_option CAMLIFT_TESTS CAMLIFT_BENCH CAMLIFT_FUZZ)
    if(${_option})
      list(APPEND _on ${_option})
    endif()
  endforeach()
  if(_on)
    list(JOIN _on ", " _on)
    message(FATAL_ERROR "Against maker libraries other than the stand-in only the module is built; "
                        "turn off ${_on} (-D<option>=OFF)")
  endif()
  message(STATUS "Camlift: the module alone, against ${CAMLIFT_MAKER_LIBRARIES}")
endif()

add_library(camlift_maker_libraries INTERFACE)
target_link_libraries(camlift_maker_libraries INTERFACE ${CAMLIFT_MAKER_LIBRARIES})
if(CAMLIFT_MAKER_INCLUDE_DIRS)
  target_include_directories(camlift_maker_libraries SYSTEM INTERFACE ${CAMLIFT_MAKER_INCLUDE_DIRS})
endif()
