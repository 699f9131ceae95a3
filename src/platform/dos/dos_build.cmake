# The DOS build inside the main build: INTRO.EXE and INTROD.EXE in
# ${CMAKE_BINARY_DIR}/dos, made from the engine's and the module player's
# source lists and the built-in block by the project in this folder (toolchain.cmake), and
# INTRO.EXE embedded into introkit as the template of `introkit export --exe`.
# Included from the top-level CMakeLists.txt after src/ and data/.
#
# On when the host's g++ compiles 16-bit freestanding C++ (g++-multilib
# installed); -DINTRO_DOS=OFF leaves it out, and introkit export --exe then
# says so.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_FLAGS "-m16 -march=i386 -ffreestanding -std=c++20")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles([[
#include <cstdint>
#include <span>
std::uint32_t bytes(std::span<const std::uint8_t> s) { return static_cast<std::uint32_t>(s.size()); }
]] INTRO_CXX_MAKES_16_BIT)
cmake_pop_check_state()
find_program(INTRO_OBJCOPY objcopy)
set(dos_default OFF)
if(INTRO_CXX_MAKES_16_BIT AND INTRO_OBJCOPY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(dos_default ON)
endif()
option(INTRO_DOS "Build INTRO.EXE for DOS with the host's g++ -m16 (needs g++-multilib)" ${dos_default})

set(INTRO_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(INTRO_DOS_EXE ${INTRO_DOS_DIR}/INTRO.EXE)
set(INTRO_DOS_PROBE_EXE ${INTRO_DOS_DIR}/INTROD.EXE)

add_library(intro_dos_template STATIC ${PROJECT_SOURCE_DIR}/src/kit/dos_template.cpp)
target_link_libraries(intro_dos_template PRIVATE intro_engine)

if(INTRO_DOS)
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
    DEPENDS intro_builtin)

  set(template_cpp ${CMAKE_CURRENT_BINARY_DIR}/dos_exe_template_bytes.cpp)
  add_custom_command(
    OUTPUT ${template_cpp}
    COMMAND embed_bytes ${INTRO_DOS_EXE} ${template_cpp} intro::kit::dos_exe intro_exe
    DEPENDS embed_bytes intro_dos ${INTRO_DOS_EXE}
    COMMENT "Embedding INTRO.EXE into introkit")
  target_sources(intro_dos_template PRIVATE ${template_cpp})
  target_compile_definitions(intro_dos_template PRIVATE INTRO_HAVE_DOS_EXE=1)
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
  message(STATUS "DOS build: on (INTRO.EXE with the built-in tune in ${CMAKE_BINARY_DIR}, the template in ${INTRO_DOS_DIR})")
elseif(dos_default)
  message(STATUS "DOS build: off (-DINTRO_DOS=OFF)")
else()
  message(STATUS "DOS build: off (the compiler cannot make 16-bit code here: install g++-multilib)")
endif()
