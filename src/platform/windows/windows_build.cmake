# The Windows build (preset windows, and the native build's sub-build of
# the Windows player, windows_player.cmake): the tree's libraries and
# programs made by mingw-w64 (toolchain.cmake) with the libraries that
# tools/win_libs.sh builds. Included from the top-level CMakeLists.txt in
# place of the native build's rest.
#
# What a native build makes by running its own tools (the built-in block
# and its tune, the built-in fonts, INTRO.EXE, the web page and the studio)
# is the same bytes for Windows, and this build cannot run Windows
# programs: it takes them from a native build of the same tree,
# INTRO_HOST_BUILD (build/ci unless told), which must be built first.
#
# Makes: intro.exe and introkit.exe (every command that works on Windows),
# intro_player.exe (the player alone, that introkit export --win writes
# with an intro appended), and the package: a zip of the programs, the docs
# and the studio page (cmake --build --preset windows --target package).
enable_language(RC)
enable_language(C)
set(INTRO_HOST_BUILD ${PROJECT_SOURCE_DIR}/build/ci CACHE PATH
    "A native build of this tree, whose generated sources (block, fonts, page, INTRO.EXE) this build takes")
set(INTRO_WIN_PLAYER_ONLY OFF CACHE BOOL "Build intro_player.exe only (the native build's sub-build)")
if(NOT EXISTS ${INTRO_HOST_BUILD}/data/builtin_block.cpp AND NOT INTRO_WIN_PLAYER_ONLY)
  message(FATAL_ERROR "${INTRO_HOST_BUILD} has no built block: build the native preset first "
                      "(cmake --preset ci && cmake --build --preset ci), or set INTRO_HOST_BUILD")
endif()
set(intro_host_data ${INTRO_HOST_BUILD}/data)

# A few POSIX calls the kit makes, for the files that make them, without an
# #ifdef in theirs (posix_compat.hpp).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include${CMAKE_CURRENT_LIST_DIR}/posix_compat.hpp>)
# Windows 10's API (GetFinalPathNameByHandleW, the handle list for children, ...).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

add_subdirectory(src)

# What the native build made from data/ (data/CMakeLists.txt).
foreach(generated builtin_block.cpp builtin_music.cpp builtin_fonts.cpp)
  set_source_files_properties(${intro_host_data}/${generated} PROPERTIES GENERATED ON)
endforeach()
add_library(intro_builtin_fonts STATIC ${intro_host_data}/builtin_fonts.cpp)
add_library(intro_builtin STATIC ${intro_host_data}/builtin_block.cpp ${intro_host_data}/builtin_music.cpp)
target_include_directories(intro_builtin PUBLIC ${PROJECT_SOURCE_DIR}/data)
target_link_libraries(intro_builtin PUBLIC intro_engine)

# The Windows player: the window player with the intro it plays in its own
# file (appended_intro.hpp), the template of introkit export --win.
add_executable(intro_player ${PROJECT_SOURCE_DIR}/apps/intro_player.cpp)
target_link_libraries(intro_player PRIVATE intro_win32 intro_block_report intro_windows_appended intro_windows_program)
target_include_directories(intro_player PRIVATE ${CMAKE_BINARY_DIR}/generated)
# A window program: no console opens when it is started from Explorer.
target_link_options(intro_player PRIVATE -mwindows -s)
if(INTRO_WIN_PLAYER_ONLY)
  return()
endif()

# The page, the studio and INTRO.EXE, as the native build embedded them.
set(page_cpp ${INTRO_HOST_BUILD}/web/page_template.cpp)
set(dos_cpp ${INTRO_HOST_BUILD}/dos_exe_template_bytes.cpp)
add_library(intro_page_template STATIC ${page_cpp})
target_include_directories(intro_page_template PUBLIC ${PROJECT_SOURCE_DIR}/web)
add_library(intro_dos_template STATIC ${PROJECT_SOURCE_DIR}/src/kit/dos_template.cpp)
target_link_libraries(intro_dos_template PRIVATE intro_engine)
if(EXISTS ${dos_cpp})
  target_sources(intro_dos_template PRIVATE ${dos_cpp})
  target_compile_definitions(intro_dos_template PRIVATE INTRO_HAVE_DOS_EXE=1)
endif()
set(INTRO_HAVE_WEB_PAGE OFF)  # intro.html is the native build's to make

# introkit.exe's export --win writes this build's own player.
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/win_player_template.cpp
  COMMAND ${intro_host_data}/embed_bytes $<TARGET_FILE:intro_player> ${CMAKE_CURRENT_BINARY_DIR}/win_player_template.cpp
          intro::kit::win_exe intro_player
  DEPENDS intro_player
  COMMENT "Embedding intro_player.exe into introkit.exe")
add_library(intro_win_template STATIC ${PROJECT_SOURCE_DIR}/src/kit/win_template.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/win_player_template.cpp)
target_compile_definitions(intro_win_template PRIVATE INTRO_HAVE_WIN_PLAYER=1)
target_link_libraries(intro_win_template PRIVATE intro_engine)

add_subdirectory(apps)
target_link_libraries(intro PRIVATE intro_windows_program)
target_link_libraries(introkit PRIVATE intro_windows_program)
target_link_libraries(introkit_core PRIVATE intro_windows_program)
foreach(program intro introkit introkit_core)
  target_link_options(${program} PRIVATE -s)
endforeach()

# The zip a Windows user gets: the two programs, the built-in intro as a
# program of its own, the studio page, the docs (cmake --build --preset
# windows --target package).
set(package_name intro-windows-${PROJECT_VERSION})
set(package_dir ${CMAKE_BINARY_DIR}/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
add_custom_command(
  OUTPUT ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/docs
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro> $<TARGET_FILE:introkit> ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD}/intro_win.exe ${package_dir}/intro-demo.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD}/studio.html ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/introkit.md ${PROJECT_SOURCE_DIR}/docs/windows.md
          ${package_dir}/docs
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip
          ${package_name}
  DEPENDS intro introkit ${INTRO_HOST_BUILD}/intro_win.exe ${INTRO_HOST_BUILD}/studio.html ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/docs/introkit.md ${PROJECT_SOURCE_DIR}/docs/windows.md
  COMMENT "Making ${package_name}.zip")
add_custom_target(package DEPENDS ${package_zip})
