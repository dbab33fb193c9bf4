# CMake toolchain file: cross-compiles vantu for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, for std::thread). VANTU_WINDOWS_DEPS names the prefix that holds minizip and
# the nlohmann_json package (scripts/build-windows.sh prepares it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The toolchain file is read again for CMake's own test projects, which see only the environment
# and the variables passed on below.
if(NOT VANTU_WINDOWS_DEPS)
  set(VANTU_WINDOWS_DEPS $ENV{VANTU_WINDOWS_DEPS})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTU_WINDOWS_DEPS)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

set(_sysroot /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH ${_sysroot} ${VANTU_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib from libz-mingw-w64-dev, linked statically like everything else.
set(ZLIB_INCLUDE_DIR ${_sysroot}/include CACHE PATH "")
set(ZLIB_LIBRARY ${_sysroot}/lib/libz.a CACHE FILEPATH "")

# liblzma is linked statically, which its header must be told.
set(CMAKE_C_FLAGS_INIT "-DLZMA_API_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLZMA_API_STATIC")

# pkg-config looks only at the prefix's minizip.pc, never at the build machine's packages.
set(ENV{PKG_CONFIG_LIBDIR} ${VANTU_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The GCC, C++ and thread run-times go into each binary, so that nothing beyond Windows' own
# DLLs is needed to run them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
