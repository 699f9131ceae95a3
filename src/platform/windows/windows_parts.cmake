# The Windows build's parts (preset windows, and the Windows player's
# sub-build of a native build, windows_player.cmake): this tree's libraries
# and programs made by mingw-w64 (toolchain.cmake) with the libraries of
# tools/win_libs.sh. Included from the top-level CMakeLists.txt in place of
# cmake/parts.cmake.
#
# What a native build makes by running its own tools (the built-in block
# and its tune, the built-in fonts, INTRO.EXE, the web page, the Windows
# player itself) is the same bytes for Windows, and this build cannot run
# Windows programs: it takes them from a native build of the same tree,
# INTRO_HOST_BUILD (build/ci unless told), built first, through its
# embedded sources (cmake/embedded.cmake), as the studio's build does.
enable_language(C)
enable_language(RC)
set(INTRO_HOST_BUILD ${PROJECT_SOURCE_DIR}/build/ci CACHE PATH
    "A native build of this tree, whose embedded bytes (block, fonts, page, INTRO.EXE) this build takes")
set(INTRO_WIN_PLAYER_ONLY OFF CACHE BOOL "Build intro_player.exe only (the native build's sub-build)")
set(INTRO_EMBEDDED_DIR ${INTRO_HOST_BUILD}/embedded)
if(NOT INTRO_WIN_PLAYER_ONLY AND NOT EXISTS ${INTRO_EMBEDDED_DIR}/builtin_block.cpp)
  message(FATAL_ERROR "${INTRO_HOST_BUILD} has no built block: build the native preset first "
                      "(cmake --preset ci && cmake --build --preset ci), or set INTRO_HOST_BUILD")
endif()

# The parts the native build had, as the programs say them (build_parts.hpp).
set(host "the native build ${INTRO_HOST_BUILD}")
foreach(part DOS:dos_exe WEB_PAGE:page_template WIN:win_player)
  string(REPLACE ":" ";" pair ${part})
  list(GET pair 0 name)
  list(GET pair 1 file)
  if(NOT INTRO_WIN_PLAYER_ONLY AND EXISTS ${INTRO_EMBEDDED_DIR}/${file}.cpp)
    set(INTRO_HAVE_${name} ON)
    set(INTRO_${name}_WHY "")
  else()
    set(INTRO_HAVE_${name} OFF)
    set(INTRO_${name}_WHY "${host} was built without it")
  endif()
endforeach()
set(INTRO_HAVE_PAGE_MUSIC ${INTRO_HAVE_WEB_PAGE})
set(INTRO_PAGE_MUSIC_WHY ${INTRO_WEB_PAGE_WHY})
# The studio page is not made here: it is the native build's, put beside
# the programs' folder (windows_build.cmake), where introkit.exe studio
# finds it; the programs have it when the native build has.
set(INTRO_HAVE_STUDIO OFF)
if(NOT INTRO_WIN_PLAYER_ONLY AND EXISTS ${INTRO_HOST_BUILD}/studio.html)
  set(INTRO_WINDOWS_STUDIO_PAGE ${INTRO_HOST_BUILD}/studio.html)
  set(INTRO_STUDIO_WHY "")
else()
  set(INTRO_STUDIO_WHY "${host} was built without the studio page")
endif()

# A few POSIX calls the kit makes, for the files that make them, without an
# #ifdef in theirs (posix_compat.hpp).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include${CMAKE_CURRENT_LIST_DIR}/posix_compat.hpp>)
# Windows 10's API (GetFinalPathNameByHandleW, the handle list for children, ...).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
