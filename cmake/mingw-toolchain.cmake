# The body of the two toolchain files (mingw-i686.cmake, mingw-x86_64.cmake):
# a cross build for Windows with Debian's mingw-w64 toolchain of the target
# named by CMAKE_SYSTEM_PROCESSOR (i686 or x86_64). The posix-threads
# variant of the compilers is used: GoogleTest needs std::mutex, which the
# win32-threads variant lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CORVEX_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER   ${CORVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${CORVEX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP      ${CORVEX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine; CTest puts this in front of every test
# command. The wine command starts 32-bit and 64-bit programs alike.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
