# The third-party libraries, each under one name for the whole tree
# (intro::NAME), found where this toolchain has them: natively, Debian's
# packages (tools/packages/run.txt); under emscripten, the static builds of
# tools/web_libs.sh in INTRO_WEB_LIBS. A library this toolchain does not
# have gets no target, and what needs it is not declared: the folders ask
# `if(TARGET intro::NAME)`.
#
#   intro::toml intro::cli11 intro::zlib intro::spng intro::jpeg intro::gif
#   intro::webpmux intro::openmpt intro::sdl2

# intro::NAME standing for the libraries and targets named after it.
function(intro_dependency name)
  add_library(intro::${name} INTERFACE IMPORTED GLOBAL)
  set_property(TARGET intro::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
endfunction()

if(NOT EMSCRIPTEN)
  find_package(PkgConfig REQUIRED)
  find_package(tomlplusplus REQUIRED)
  intro_dependency(toml tomlplusplus::tomlplusplus)
  find_package(CLI11 CONFIG REQUIRED)
  intro_dependency(cli11 CLI11::CLI11)
  find_package(ZLIB REQUIRED)
  intro_dependency(zlib ZLIB::ZLIB)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  intro_dependency(spng PkgConfig::SPNG)
  find_package(JPEG REQUIRED)
  intro_dependency(jpeg JPEG::JPEG)
  find_package(GIF REQUIRED)
  intro_dependency(gif GIF::GIF)
  pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET GLOBAL libwebpmux)
  intro_dependency(webpmux PkgConfig::WEBPMUX)
  pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET GLOBAL libopenmpt)
  intro_dependency(openmpt PkgConfig::OPENMPT)
  # SDL2 from its CMake package, or from pkg-config where those files are missing.
  find_package(SDL2 CONFIG QUIET)
  if(TARGET SDL2::SDL2)
    intro_dependency(sdl2 SDL2::SDL2)
  else()
    pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
    intro_dependency(sdl2 PkgConfig::SDL2)
  endif()
  return()
endif()

# Under emscripten: INTRO_WEB_LIBS/NAME/{include,lib}, each with a VERSION.
set(INTRO_WEB_LIBS ${PROJECT_SOURCE_DIR}/build/web-libs CACHE PATH "The pages' C libraries, built by tools/web_libs.sh")
function(intro_web_dependency name lib)  # intro_web_dependency(NAME LIB [ARCHIVE] [DEPENDS...])
  if(NOT EXISTS ${INTRO_WEB_LIBS}/${lib}/VERSION)
    message(FATAL_ERROR "${INTRO_WEB_LIBS}/${lib} is missing: run bash tools/web_libs.sh")
  endif()
  add_library(intro_web_${name} INTERFACE IMPORTED GLOBAL)
  set_property(TARGET intro_web_${name} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${INTRO_WEB_LIBS}/${lib}/include)
  if(ARGC GREATER 2)
    set(depends ${ARGN})
    list(POP_FRONT depends)
    set_property(TARGET intro_web_${name} PROPERTY INTERFACE_LINK_LIBRARIES ${INTRO_WEB_LIBS}/${lib}/lib/${ARGV2} ${depends})
  endif()
  intro_dependency(${name} intro_web_${name})
endfunction()

if(INTRO_WEB_PART STREQUAL "page")
  # The page plays MOD, S3M, XM and IT only: libopenmpt with just those.
  # Without it the page is made without its music player.
  if(EXISTS ${INTRO_WEB_LIBS}/openmpt/lib/libopenmpt_page.a)
    intro_web_dependency(openmpt openmpt libopenmpt_page.a)
  endif()
elseif(INTRO_WEB_PART STREQUAL "studio")
  intro_web_dependency(zlib zlib libz.a)
  intro_web_dependency(spng spng libspng.a intro::zlib)
  set_property(TARGET intro_web_spng APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
  intro_web_dependency(jpeg jpeg libjpeg.a)
  intro_web_dependency(gif gif libgif.a)
  # [music] modules, read by the same code as introkit's.
  intro_web_dependency(openmpt openmpt libopenmpt.a)
  intro_web_dependency(toml tomlplusplus)
  intro_web_dependency(cli11 cli11)
endif()
