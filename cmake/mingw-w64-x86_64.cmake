# Cross-building for 64-bit Windows with Debian's mingw-w64, the variant whose C++ threads
# are POSIX threads (std::thread and std::mutex need them). Libraries are looked for in
# mingw-w64's own tree and under TALUX_WINDOWS_DEPS (the libraries cross-built by
# tools/scripts/build-windows.sh), never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALUX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALUX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALUX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALUX_MINGW_TRIPLE}-windres)

set(TALUX_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALUX_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TALUX_MINGW_TRIPLE} ${TALUX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TALUX_WINDOWS_DEPS}/lib/pkgconfig:/usr/${TALUX_MINGW_TRIPLE}/lib/pkgconfig")

# Tests of what is built run under wine where it is installed.
find_program(TALUX_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TALUX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALUX_WINE})
endif()
