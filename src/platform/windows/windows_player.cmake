# The Windows player inside the native build: intro_player.exe made by the
# Windows build of this tree (windows_parts.cmake, with mingw-w64 and the
# libraries of tools/win_libs.sh) as a sub-build, which src/kit embeds into
# introkit as the template of `introkit export --win`; and the built-in
# intro as a Windows program, intro_win.exe. Included from the top-level
# CMakeLists.txt when cmake/parts.cmake found mingw-w64 and the libraries.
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
    -DINTRO_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${INTRO_WIN_DIR} --target intro_player --parallel 4
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${INTRO_WIN_PLAYER_EXE})

# The built-in intro with its tune as a Windows program, as introkit export
# --win makes it.
set(INTRO_WIN_EXE_WITH_MUSIC ${CMAKE_BINARY_DIR}/intro_win.exe)
add_custom_command(
  OUTPUT ${INTRO_WIN_EXE_WITH_MUSIC}
  COMMAND introkit export --win ${INTRO_WIN_EXE_WITH_MUSIC}
  DEPENDS introkit
  COMMENT "Writing intro_win.exe: the built-in intro with its tune, for Windows")
add_custom_target(intro_win_exe ALL DEPENDS ${INTRO_WIN_EXE_WITH_MUSIC})
