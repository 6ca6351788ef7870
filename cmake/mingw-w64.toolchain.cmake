# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, so std::thread
# and std::mutex work). The runtime is linked statically: the programs run on a machine (or
# under wine) that has no mingw DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_vq_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vq_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vq_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_vq_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_vq_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under wine; ctest puts this before each test command.
find_program(VQ_WINE wine)
if(VQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VQ_WINE}")
endif()
