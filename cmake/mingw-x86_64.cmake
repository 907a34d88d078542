# Cross build for 64-bit Windows (PE32+, x86-64) with Debian's mingw-w64 toolchain.
# Like mingw-i686.cmake it stands alone, target for target: a user copies a
# toolchain file on its own (the developer kit's sample is built that way).
# The posix-threads variant of the compilers is used: GoogleTest needs std::mutex,
# which the win32-threads variant lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_OBJDUMP      x86_64-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine; CTest puts this in front of every test command.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
