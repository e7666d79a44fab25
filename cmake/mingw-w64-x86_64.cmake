# Cross-compiling Tolvane.exe for 64-bit Windows with Debian's mingw-w64 (posix threads
# model, the same compilers the static wxMSW is built with by tools/build-wxmsw.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVANE_MINGW_HOST}-windres)
set(CMAKE_AR ${TOLVANE_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TOLVANE_MINGW_HOST}-ranlib CACHE FILEPATH "")

# Libraries and headers only from the mingw-w64 tree (and the prefixes given in
# TOLVANE_WX_PREFIX); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_MINGW_HOST})
# TOLVANE_WX_PREFIX: the static wxMSW's prefix (FindwxWidgets looks for the libraries
# that its wx-config names there).
if(TOLVANE_WX_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TOLVANE_WX_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The unit tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The product ships without its symbol table.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
