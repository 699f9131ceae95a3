# The one way a native build makes something with emscripten: a sub-build of
# this same tree under the Emscripten toolchain, for one of its pages
# (INTRO_WEB_PART page or studio), built at every build of the native tree
# (the sub-build knows what is up to date).
#
#   intro_emscripten_build(NAME PART OUTPUT FILE TARGET T [ARGS -D...] [DEPENDS targets...])
#
# makes the custom target NAME, whose build runs the sub-build's target T,
# which writes FILE.
include(ExternalProject)
function(intro_emscripten_build name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PART;OUTPUT;TARGET" "ARGS;DEPENDS")
  # emcc runs Node.js tools (its JS optimizer needs acorn); Debian's Node.js
  # finds Debian's modules by itself, another Node.js only through NODE_PATH.
  set(env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(dir ${CMAKE_BINARY_DIR}/web-${arg_PART})
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_COMMAND ${env} ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${INTRO_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
               -DINTRO_WEB_PART=${arg_PART} -DINTRO_WERROR=${INTRO_WERROR} -DINTRO_WEB_LIBS=${INTRO_WEB_LIBS}
               ${arg_ARGS}
    BUILD_COMMAND ${env} ${CMAKE_COMMAND} --build ${dir} --target ${arg_TARGET}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_OUTPUT}
    DEPENDS ${arg_DEPENDS})
endfunction()
