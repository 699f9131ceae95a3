# The DOS build inside the main build: INTRO.EXE and INTROD.EXE in
# INTRO_DOS_DIR, made from the engine's and the module player's source
# lists and the built-in block by the project in this folder (toolchain.cmake); the kit embeds
# INTRO.EXE as the template of `introkit export --exe` (src/kit). Included
# from the top-level CMakeLists.txt after src/ and data/, when
# cmake/parts.cmake found the host's g++ able to make 16-bit code
# (g++-multilib); -DINTRO_DOS=OFF leaves it out.
include(ExternalProject)
string(REPLACE ";" "|" engine_sources "${INTRO_ENGINE_SOURCE_PATHS}")
string(REPLACE ";" "|" player_sources "${INTRO_MOD_PLAYER_SOURCE_PATHS}")
ExternalProject_Add(intro_dos
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${INTRO_DOS_DIR}
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DINTRO_WERROR=${INTRO_WERROR}
    -DINTRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}/src
    -DINTRO_ENGINE_SOURCE_PATHS=${engine_sources}
    -DINTRO_MOD_PLAYER_SOURCE_PATHS=${player_sources}
    -DINTRO_BLOCK=${INTRO_BUILTIN_BLOCK_FILE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${INTRO_DOS_EXE} ${INTRO_DOS_PROBE_EXE}
  DEPENDS intro_builtin_block)

# The built-in intro with its tune, as introkit export --exe makes it
# (dos/INTRO.EXE is the template: the block, no music). introkit is
# defined later (apps/), which a target's dependencies may name.
set(INTRO_EXE_WITH_MUSIC ${CMAKE_BINARY_DIR}/INTRO.EXE)
add_custom_command(
  OUTPUT ${INTRO_EXE_WITH_MUSIC}
  COMMAND introkit export --exe ${INTRO_EXE_WITH_MUSIC}
  DEPENDS introkit
  COMMENT "Writing INTRO.EXE: the built-in intro with its tune")
add_custom_target(intro_exe_with_music ALL DEPENDS ${INTRO_EXE_WITH_MUSIC})
