# The Windows build's own targets beside the tree's (windows_parts.cmake):
# every program linked with Windows' pieces (CMakeLists.txt here), stripped,
# and the zip a Windows user gets (cmake --build --preset windows --target
# package). Included from the top-level CMakeLists.txt after apps/.
foreach(program intro introkit introkit_core)
  target_link_libraries(${program} PRIVATE intro_windows_program)
  target_link_options(${program} PRIVATE -s)
endforeach()

# studio.html where introkit.exe studio finds it in this build (apps/..);
# in the zip it lies beside introkit.exe.
if(INTRO_WINDOWS_STUDIO_PAGE)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/studio.html
    COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_WINDOWS_STUDIO_PAGE} ${CMAKE_BINARY_DIR}/studio.html
    DEPENDS ${INTRO_WINDOWS_STUDIO_PAGE}
    COMMENT "Taking the native build's studio.html")
  add_custom_target(windows_studio_page ALL DEPENDS ${CMAKE_BINARY_DIR}/studio.html)
endif()

# The zip: the two programs, the built-in intro as a program of its own, the
# studio page, the docs.
set(package_name intro-windows-${PROJECT_VERSION})
set(package_dir ${CMAKE_BINARY_DIR}/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
set(package_docs ${PROJECT_SOURCE_DIR}/docs/introkit.md ${PROJECT_SOURCE_DIR}/docs/windows.md)
add_custom_command(
  OUTPUT ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/docs
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro> $<TARGET_FILE:introkit> ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD}/intro_win.exe ${package_dir}/intro-demo.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${INTRO_HOST_BUILD}/studio.html ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${package_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${package_docs} ${package_dir}/docs
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip
          ${package_name}
  DEPENDS intro introkit ${INTRO_HOST_BUILD}/intro_win.exe ${INTRO_HOST_BUILD}/studio.html ${PROJECT_SOURCE_DIR}/README.md
          ${package_docs}
  COMMENT "Making ${package_name}.zip")
add_custom_target(package DEPENDS ${package_zip})
