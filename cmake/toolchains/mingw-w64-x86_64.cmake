# Cross-compile for Windows x86-64 with mingw-w64 (posix threads, so std::thread
# and friends work) and run what we build under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_camlift_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_camlift_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_camlift_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_camlift_triple}-windres)
set(CMAKE_AR ${_camlift_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_camlift_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_camlift_triple}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_camlift_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit loader outside PATH; the `wine` wrapper in PATH
# falls back to it but complains about the missing 32-bit half on every start.
find_program(CAMLIFT_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(CAMLIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMLIFT_WINE})
endif()
