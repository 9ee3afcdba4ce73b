# Cross build for 64-bit Windows with mingw-w64; the test binaries run under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PRICEEXPORT_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix flavour of the compiler carries the winpthreads threading model, which std::thread,
# std::mutex and friends need; the -win32 flavour lacks them. Fall back to the plain names when a
# distribution ships only one flavour.
find_program(PRICEEXPORT_MINGW_CXX NAMES ${PRICEEXPORT_MINGW_TRIPLET}-g++-posix
                                         ${PRICEEXPORT_MINGW_TRIPLET}-g++ REQUIRED)
find_program(PRICEEXPORT_MINGW_CC NAMES ${PRICEEXPORT_MINGW_TRIPLET}-gcc-posix
                                        ${PRICEEXPORT_MINGW_TRIPLET}-gcc REQUIRED)
find_program(PRICEEXPORT_MINGW_RC NAMES ${PRICEEXPORT_MINGW_TRIPLET}-windres)
set(CMAKE_CXX_COMPILER ${PRICEEXPORT_MINGW_CXX})
set(CMAKE_C_COMPILER ${PRICEEXPORT_MINGW_CC})
if(PRICEEXPORT_MINGW_RC)
  set(CMAKE_RC_COMPILER ${PRICEEXPORT_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${PRICEEXPORT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: libgcc, libstdc++ and winpthread linked in, so that neither a Windows
# machine nor a Wine prefix needs the compiler's DLLs beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and add_custom_command on target files) start every Windows executable through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
