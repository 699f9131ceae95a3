# Bytes built into a program (the built-in block and fonts, the page
# template, INTRO.EXE) as a library of one generated source each.
#
#   intro_embedded_library(TARGET NAME NAMESPACE SYMBOL FILE [DEPENDS ...])
#
# A native build makes ${CMAKE_BINARY_DIR}/embedded/NAME.cpp from FILE with
# embed_bytes (data/); an emscripten sub-build given INTRO_EMBEDDED_DIR (the
# studio's) and a Windows build (src/platform/windows/windows_parts.cmake)
# take the native build's NAME.cpp from there, so all hold the same bytes.
function(intro_embedded_library target name namespace symbol file)
  if(EMSCRIPTEN OR WIN32)
    if(NOT INTRO_EMBEDDED_DIR)
      message(FATAL_ERROR "${target}: an emscripten or Windows build takes its embedded bytes from INTRO_EMBEDDED_DIR")
    endif()
    set_source_files_properties(${INTRO_EMBEDDED_DIR}/${name}.cpp PROPERTIES GENERATED ON)
    add_library(${target} STATIC ${INTRO_EMBEDDED_DIR}/${name}.cpp)
    return()
  endif()
  set(cpp ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/embedded
    COMMAND embed_bytes ${file} ${cpp} ${namespace} ${symbol}
    DEPENDS embed_bytes ${file} ${ARGN})
  add_library(${target} STATIC ${cpp})
endfunction()
