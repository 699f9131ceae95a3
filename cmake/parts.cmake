# The optional parts of a native build: INTRO.EXE (the DOS build), the web
# page (introkit export --html), its music player, and the studio page.
# Each is ON, OFF or AUTO (built when what it needs is here). What each
# needs is looked for at every configure, never taken from an earlier one,
# so a part whose tools appear later is built at the next configure. For a
# part that is off, INTRO_<PART>_WHY says why and what brings it; the
# programs say the same (generated/build_parts.hpp), and the tests of that
# part are skipped with it.
#
#   INTRO_HAVE_DOS         INTRO.EXE, built with the host's g++ -m16
#   INTRO_HAVE_WEB_PAGE    the page template, built by emscripten
#   INTRO_HAVE_PAGE_MUSIC  the page's music player (libopenmpt for the page)
#   INTRO_HAVE_STUDIO      the studio page
set(INTRO_SETUP_COMMAND "bash tools/run.sh")  # sets up and builds every part

function(intro_part_option name help)
  set(${name} AUTO CACHE STRING "${help}: ON, OFF or AUTO (when what it needs is here)")
  set_property(CACHE ${name} PROPERTY STRINGS ON OFF AUTO)
endfunction()

# intro_decide(PART OPTION WHY): PART is on unless WHY (what it lacks)
# says otherwise; an option set ON that cannot be met stops the configure.
macro(intro_decide part option why)
  if(${option} STREQUAL "OFF")
    set(INTRO_HAVE_${part} OFF)
    set(INTRO_${part}_WHY "configured with -D${option}=OFF (configure with -D${option}=ON to build it)")
  elseif(NOT "${why}" STREQUAL "")
    if(${option} STREQUAL "ON")
      message(FATAL_ERROR "-D${option}=ON, but ${why}")
    endif()
    set(INTRO_HAVE_${part} OFF)
    set(INTRO_${part}_WHY "${why}")
  else()
    set(INTRO_HAVE_${part} ON)
    set(INTRO_${part}_WHY "")
  endif()
endmacro()

# --- INTRO.EXE -----------------------------------------------------------------
intro_part_option(INTRO_DOS "Build INTRO.EXE for DOS with the host's g++ -m16 (needs g++-multilib)")
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
if(NOT INTRO_CXX_MAKES_16_BIT)
  unset(INTRO_CXX_MAKES_16_BIT CACHE)  # asked again: g++-multilib may have come since
endif()
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_FLAGS "-m16 -march=i386 -ffreestanding -std=c++20")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <cstdint>
#include <span>
std::uint32_t bytes(std::span<const std::uint8_t> s) { return static_cast<std::uint32_t>(s.size()); }
]] INTRO_CXX_MAKES_16_BIT)
cmake_pop_check_state()
find_program(INTRO_OBJCOPY objcopy NO_CACHE)
set(why "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(why "INTRO.EXE is built with g++ (this build uses ${CMAKE_CXX_COMPILER_ID})")
elseif(NOT INTRO_CXX_MAKES_16_BIT)
  set(why "the compiler cannot make 16-bit code here: install g++-multilib (${INTRO_SETUP_COMMAND} installs it)")
elseif(NOT INTRO_OBJCOPY)
  set(why "objcopy is missing: install binutils")
endif()
intro_decide(DOS INTRO_DOS "${why}")
set(INTRO_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(INTRO_DOS_EXE ${INTRO_DOS_DIR}/INTRO.EXE)
set(INTRO_DOS_PROBE_EXE ${INTRO_DOS_DIR}/INTROD.EXE)

# --- the web page --------------------------------------------------------------
intro_part_option(INTRO_WEB "Build the web page with emscripten for introkit export --html")
set(INTRO_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "The Emscripten toolchain file the pages are built with")
find_program(INTRO_EMCC emcc NO_CACHE)
find_program(INTRO_NODE NAMES node nodejs NO_CACHE)
set(why "")
if(NOT INTRO_EMCC OR NOT EXISTS ${INTRO_EMSCRIPTEN_TOOLCHAIN})
  set(why "emscripten is not installed (Debian package emscripten; ${INTRO_SETUP_COMMAND} installs it)")
elseif(NOT INTRO_NODE)
  set(why "Node.js is not installed (Debian package nodejs; ${INTRO_SETUP_COMMAND} installs it)")
endif()
intro_decide(WEB_PAGE INTRO_WEB "${why}")

# The page's music player needs libopenmpt built for the page.
set(INTRO_WEB_LIBS ${PROJECT_SOURCE_DIR}/build/web-libs CACHE PATH "The pages' C libraries, built by tools/web_libs.sh")
if(NOT INTRO_HAVE_WEB_PAGE)
  set(INTRO_HAVE_PAGE_MUSIC OFF)
  set(INTRO_PAGE_MUSIC_WHY "the page is not built: ${INTRO_WEB_PAGE_WHY}")
elseif(NOT EXISTS ${INTRO_WEB_LIBS}/openmpt/lib/libopenmpt_page.a)
  set(INTRO_HAVE_PAGE_MUSIC OFF)
  set(INTRO_PAGE_MUSIC_WHY "the page's libopenmpt is not built: run bash tools/web_libs.sh, then build again")
else()
  set(INTRO_HAVE_PAGE_MUSIC ON)
  set(INTRO_PAGE_MUSIC_WHY "")
endif()

# --- the studio ----------------------------------------------------------------
intro_part_option(INTRO_STUDIO "Build the studio page")
set(INTRO_FFLATE ${PROJECT_SOURCE_DIR}/node_modules/fflate/umd/index.js)
set(why "")
if(NOT INTRO_HAVE_WEB_PAGE)
  set(why "the web page is not built: ${INTRO_WEB_PAGE_WHY}")
elseif(NOT EXISTS ${INTRO_FFLATE})
  set(why "node_modules/fflate is missing: run npm ci --omit=dev in the source folder (${INTRO_SETUP_COMMAND} does)")
else()
  foreach(lib zlib spng jpeg gif openmpt tomlplusplus cli11)
    if(NOT EXISTS ${INTRO_WEB_LIBS}/${lib}/VERSION)
      set(why "the studio's ${lib} is not built: run bash tools/web_libs.sh, then build again")
      break()
    endif()
  endforeach()
endif()
intro_decide(STUDIO INTRO_STUDIO "${why}")

# --- the Windows player ----------------------------------------------------------
# intro_player.exe, the template of introkit export --win: a sub-build of
# this tree by mingw-w64 (src/platform/windows/windows_player.cmake) with the
# libraries tools/win_libs.sh builds from Debian's sources.
intro_part_option(INTRO_WIN "Build the Windows player with mingw-w64 for introkit export --win")
set(INTRO_WIN_LIBS ${PROJECT_SOURCE_DIR}/build/win-libs CACHE PATH "The Windows libraries, built by tools/win_libs.sh")
find_program(INTRO_MINGW_CXX x86_64-w64-mingw32-g++-posix NO_CACHE)
set(why "")
if(NOT INTRO_MINGW_CXX)
  set(why "mingw-w64 is not installed (Debian package g++-mingw-w64-x86-64-posix; bash tools/test.sh installs it)")
else()
  foreach(lib sdl2 openmpt)
    if(NOT EXISTS ${INTRO_WIN_LIBS}/${lib}/VERSION)
      set(why "the Windows ${lib} is not built: run bash tools/win_libs.sh, then build again")
      break()
    endif()
  endforeach()
endif()
intro_decide(WIN INTRO_WIN "${why}")
set(INTRO_WIN_DIR ${CMAKE_BINARY_DIR}/windows-player)
set(INTRO_WIN_PLAYER_EXE ${INTRO_WIN_DIR}/apps/intro_player.exe)

foreach(part DOS WEB_PAGE PAGE_MUSIC STUDIO WIN)
  if(INTRO_HAVE_${part})
    message(STATUS "part ${part}: on")
  else()
    message(STATUS "part ${part}: off (${INTRO_${part}_WHY})")
  endif()
endforeach()
