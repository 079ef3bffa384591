# Cross build of kvnview-win with the MinGW-w64 compiler for 64-bit Windows
# (Debian: g++-mingw-w64-x86-64-posix, the threads model that std::thread
# needs).  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kvn_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kvn_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kvn_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kvn_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kvn_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run under wine on the build host.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
