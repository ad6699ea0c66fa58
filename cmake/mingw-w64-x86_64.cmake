# Cross build of tdclient.exe for 64-bit Windows with MinGW-w64 (the -posix
# thread model, which std::thread needs), tests run under Wine. On Windows
# itself (MSYS2 or a plain MinGW-w64) the same file serves a native build:
# the Wine emulator is then left out.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTD_WIN_PREFIX=<prefix of the cross-built libraries>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TD_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TD_MINGW_TRIPLE}-gcc-posix ${TD_MINGW_TRIPLE}-gcc gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TD_MINGW_TRIPLE}-g++-posix ${TD_MINGW_TRIPLE}-g++ g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TD_MINGW_TRIPLE}-windres windres)

# The prefix the Windows-only libraries were built into, and the folder
# holding the header-only ones (Asio, nlohmann/json) on their own.
set(TD_WIN_PREFIX "$ENV{HOME}/.cache/tdclient-mingw" CACHE PATH "Prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TD_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${TD_MINGW_TRIPLE} "${TD_WIN_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TD_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained executable: no libstdc++, libgcc or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Keep <windows.h> small and free of min/max macros; Windows 7 or later.
set(CMAKE_C_FLAGS_INIT "-DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")

if(NOT CMAKE_HOST_WIN32)
  find_program(TD_WINE NAMES wine64 wine)
  if(TD_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TD_WINE})
  endif()
endif()

# zlib comes from Debian's MinGW-w64 package; link it statically.
set(ZLIB_USE_STATIC_LIBS ON)
