# Builds every binary as a 32-bit Windows PE (DLLs and EXEs) with mingw-w64,
# posix thread model (the win32 model has no std::mutex). Everything is
# linked statically: Wine does not find the MinGW runtime DLLs, and an EXE
# that misses one exits without a word. libtiff, libpng and GoogleTest come
# from scripts/windows-deps, cross-built into .deps-win/ with this same file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)

set(EPS_WINDOWS_DEPS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../.deps-win/prefix)
get_filename_component(EPS_WINDOWS_DEPS_PREFIX ${EPS_WINDOWS_DEPS_PREFIX} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${EPS_WINDOWS_DEPS_PREFIX})
set(CMAKE_PREFIX_PATH ${EPS_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib comes as libz.a and libz.dll.a: take the static one.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the EXEs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
