# Windows x86-64 programs from Linux: Debian's mingw-w64 (g++-mingw-w64-x86-64-posix,
# the POSIX thread model, for std::thread and std::mutex) and the libraries
# tools/win_libs.sh builds for it under build/win-libs.
#
# Used by the windows preset and by the native build's sub-build of the
# Windows player (windows_build.cmake). Every program is linked statically
# (libstdc++, libgcc, winpthreads), so it needs no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(INTRO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INTRO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INTRO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${INTRO_MINGW}-windres)
set(CMAKE_AR ${INTRO_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${INTRO_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# The libraries: build/win-libs of the source tree unless told otherwise
# (tools/win_libs.sh BUILD_DIR).
get_filename_component(intro_root ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
set(INTRO_WIN_LIBS ${intro_root}/build/win-libs CACHE PATH "The Windows libraries, built by tools/win_libs.sh")
file(GLOB intro_win_lib_dirs LIST_DIRECTORIES true ${INTRO_WIN_LIBS}/*)
set(CMAKE_FIND_ROOT_PATH /usr/${INTRO_MINGW} ${intro_win_lib_dirs})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the libraries' own .pc files only, never the machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${INTRO_WIN_LIBS}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# _POSIX: mingw's headers then name the POSIX signals and sigset_t, which
# the ending-signal module's interface uses (its Windows side maps console
# events onto them).
# Each function and datum in a section of its own, and the link keeps only
# what is called: a program to send is as small as what it does.
set(CMAKE_C_FLAGS_INIT "-D_POSIX -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-D_POSIX -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
