# The Windows player inside the native build: intro_player.exe made by the
# Windows build of this tree (windows_build.cmake, with mingw-w64 and the
# libraries of tools/win_libs.sh) as a sub-build, and embedded into introkit
# as the template of `introkit export --win`. Included from the top-level
# CMakeLists.txt after data/, whose generated sources the sub-build takes.
#
# On when x86_64-w64-mingw32-g++-posix is installed and tools/win_libs.sh
# has built the libraries; -DINTRO_WIN=OFF leaves it out, and introkit
# export --win then says so.
find_program(INTRO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
set(INTRO_WIN_LIBS ${PROJECT_SOURCE_DIR}/build/win-libs CACHE PATH "The Windows libraries, built by tools/win_libs.sh")
set(win_default OFF)
if(INTRO_MINGW_CXX AND EXISTS ${INTRO_WIN_LIBS}/sdl2/VERSION AND EXISTS ${INTRO_WIN_LIBS}/openmpt/VERSION)
  set(win_default ON)
endif()
option(INTRO_WIN "Build the Windows player with mingw-w64 for introkit export --win" ${win_default})

set(INTRO_WIN_DIR ${CMAKE_BINARY_DIR}/windows-player)
set(INTRO_WIN_PLAYER_EXE ${INTRO_WIN_DIR}/intro_player.exe)
add_library(intro_win_template STATIC ${PROJECT_SOURCE_DIR}/src/kit/win_template.cpp)

if(INTRO_WIN)
  include(ExternalProject)
  ExternalProject_Add(intro_win_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${INTRO_WIN_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DINTRO_WERROR=${INTRO_WERROR}
      -DINTRO_WIN_LIBS=${INTRO_WIN_LIBS}
      -DINTRO_HOST_BUILD=${CMAKE_BINARY_DIR}
      -DINTRO_WIN_PLAYER_ONLY=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${INTRO_WIN_DIR} --target intro_player
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${INTRO_WIN_PLAYER_EXE}
    DEPENDS intro_builtin intro_builtin_fonts)
  set(template_cpp ${CMAKE_CURRENT_BINARY_DIR}/win_player_template.cpp)
  add_custom_command(
    OUTPUT ${template_cpp}
    COMMAND embed_bytes ${INTRO_WIN_PLAYER_EXE} ${template_cpp} intro::kit::win_exe intro_player
    DEPENDS embed_bytes intro_win_build ${INTRO_WIN_PLAYER_EXE}
    COMMENT "Embedding intro_player.exe into introkit")
  target_sources(intro_win_template PRIVATE ${template_cpp})
  target_compile_definitions(intro_win_template PRIVATE INTRO_HAVE_WIN_PLAYER=1)
  # The built-in intro with its tune as a Windows program, as introkit
  # export --win makes it.
  set(INTRO_WIN_EXE_WITH_MUSIC ${CMAKE_BINARY_DIR}/intro_win.exe)
  add_custom_command(
    OUTPUT ${INTRO_WIN_EXE_WITH_MUSIC}
    COMMAND introkit export --win ${INTRO_WIN_EXE_WITH_MUSIC}
    DEPENDS introkit
    COMMENT "Writing intro_win.exe: the built-in intro with its tune, for Windows")
  add_custom_target(intro_win_exe ALL DEPENDS ${INTRO_WIN_EXE_WITH_MUSIC})
  message(STATUS "Windows player: on (intro_win.exe in ${CMAKE_BINARY_DIR}, the template in ${INTRO_WIN_DIR})")
elseif(win_default)
  message(STATUS "Windows player: off (-DINTRO_WIN=OFF)")
else()
  message(STATUS "Windows player: off (install g++-mingw-w64-x86-64-posix and run tools/win_libs.sh)")
endif()
