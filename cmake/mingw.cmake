# Cross-compiles for Windows with Debian's MinGW-w64; the results run under Wine.
#   PALOMIR_ARCH     i686 (default) or x86_64
#   PALOMIR_THREADS  posix (default: GoogleTest needs std::mutex) or win32 (no
#                    threading runtime: the shipped library, which loads on XP)
set(CMAKE_SYSTEM_NAME Windows)

set(PALOMIR_ARCH i686 CACHE STRING "Target architecture: i686 or x86_64")
set(PALOMIR_THREADS posix CACHE STRING "Thread model of the compilers: posix or win32")
set_property(CACHE PALOMIR_ARCH PROPERTY STRINGS i686 x86_64)
set_property(CACHE PALOMIR_THREADS PROPERTY STRINGS posix win32)
if(NOT PALOMIR_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "PALOMIR_ARCH is i686 or x86_64, not '${PALOMIR_ARCH}'")
endif()
if(NOT PALOMIR_THREADS MATCHES "^(posix|win32)$")
  message(FATAL_ERROR "PALOMIR_THREADS is posix or win32, not '${PALOMIR_THREADS}'")
endif()
# Compiler checks configure a project of their own: hand them the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PALOMIR_ARCH PALOMIR_THREADS)

if(PALOMIR_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(triple ${PALOMIR_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-${PALOMIR_THREADS})
set(CMAKE_CXX_COMPILER ${triple}-g++-${PALOMIR_THREADS})
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
