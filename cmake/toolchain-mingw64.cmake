# Cross-compiling for Windows x64 with Debian's MinGW-w64 (posix threads) toolchain.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DTUNELARK_WINDOWS_DEPS="$(scripts/windows-deps | tail -n 1)"
# The libraries come from the prefix scripts/windows-deps fills (static, except SDL2.dll) and
# from the toolchain's own sysroot (zlib, the Windows import libraries).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TL_MINGW_TRIPLET}-windres)
find_program(CMAKE_AR ${TL_MINGW_TRIPLET}-ar REQUIRED)
find_program(CMAKE_RANLIB ${TL_MINGW_TRIPLET}-ranlib REQUIRED)

# The dependency prefix: a cache variable, defaulting to the environment's.
if(NOT DEFINED TUNELARK_WINDOWS_DEPS AND DEFINED ENV{TUNELARK_WINDOWS_DEPS})
  set(TUNELARK_WINDOWS_DEPS "$ENV{TUNELARK_WINDOWS_DEPS}")
endif()
set(TUNELARK_WINDOWS_DEPS "${TUNELARK_WINDOWS_DEPS}" CACHE PATH
    "Prefix of the Windows libraries built by scripts/windows-deps")
# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TUNELARK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TL_MINGW_TRIPLET})
if(TUNELARK_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${TUNELARK_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${TUNELARK_WINDOWS_DEPS}")
endif()
# Programs run on the build machine; libraries, headers and packages are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW run-time DLLs beside the programs: libgcc, libstdc++ and winpthread go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,-lwinpthread,-Bdynamic")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

# pkg-config reads only the prefix's .pc files, with the static libraries' private dependencies.
set(ENV{PKG_CONFIG_LIBDIR} "${TUNELARK_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments given to pkg-config")
