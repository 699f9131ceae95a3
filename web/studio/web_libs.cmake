# The C libraries of the studio's build, from INTRO_WEB_LIBS (tools/web_libs.sh
# builds them there with emscripten from Debian's sources), under the names
# the native build's find_package and pkg_check_modules give them.
# The kit reports refused sources by throwing; emscripten leaves catching
# out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

foreach(lib zlib spng jpeg gif openmpt tomlplusplus cli11)
  if(NOT EXISTS ${INTRO_WEB_LIBS}/${lib}/VERSION)
    message(FATAL_ERROR "${INTRO_WEB_LIBS}/${lib} is missing: run tools/web_libs.sh")
  endif()
endforeach()

function(intro_web_lib target lib archive)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${INTRO_WEB_LIBS}/${lib}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${INTRO_WEB_LIBS}/${lib}/include)
endfunction()
intro_web_lib(ZLIB::ZLIB zlib libz.a)
intro_web_lib(PkgConfig::SPNG spng libspng.a)
set_property(TARGET PkgConfig::SPNG PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
set_property(TARGET PkgConfig::SPNG PROPERTY INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
intro_web_lib(JPEG::JPEG jpeg libjpeg.a)
intro_web_lib(GIF::GIF gif libgif.a)
# [music] modules, read by the same code as introkit's.
intro_web_lib(PkgConfig::OPENMPT openmpt libopenmpt.a)
function(intro_web_headers target lib)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${INTRO_WEB_LIBS}/${lib}/include)
endfunction()
intro_web_headers(tomlplusplus::tomlplusplus tomlplusplus)
intro_web_headers(CLI11::CLI11 cli11)
