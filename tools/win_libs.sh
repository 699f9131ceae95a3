#!/usr/bin/env bash
# Builds the C and C++ libraries that the Windows programs need with
# mingw-w64, from the Debian source packages of the versions this machine
# uses natively, so that intro.exe and introkit.exe read, decode and play
# exactly as intro and introkit do.
#
#   win_libs.sh [BUILD_DIR]        (default: build)
#
# Sources are fetched by tools/debian_source.sh into BUILD_DIR/debian-src/;
# each library is installed static into BUILD_DIR/win-libs/NAME/ (include/,
# lib/) with a VERSION file naming the source it was built from, and
# described for pkg-config in BUILD_DIR/win-libs/pkgconfig/ (which the
# toolchain file, src/platform/windows/toolchain.cmake, makes pkg-config
# read instead of the machine's). A library whose VERSION is already that
# source's is not built again; nothing here runs at build time:
# tools/test.sh runs this after setup, and CMake only looks in win-libs/.
#
# One section per library: what it is needed for, then its build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
src_dir=$build/debian-src
libs_dir=$build/win-libs
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
say() { echo "win-libs: $*" >&2; }

host=x86_64-w64-mingw32
CC=$host-gcc-posix
CXX=$host-g++-posix
AR=$host-gcc-ar-posix
command -v "$CXX" >/dev/null ||
  { say "$CXX not found (Debian package g++-mingw-w64-x86-64-posix): the Windows libraries are not built"; exit 1; }
# One set of flags for every library: optimised for size (an exported
# intro is one program to send), each function and datum in a section of
# its own so that the link keeps only what is called; the x86-64 baseline
# that every 64-bit Windows PC has.
CFLAGS="-Os -ffunction-sections -fdata-sections"
toolchain=$root/src/platform/windows/toolchain.cmake

# source_for PACKAGE: the unpacked source folder of the binary package's source.
source_for() { bash "$here/debian_source.sh" "$src_dir" "$1" | tail -n 1; }

# up_to_date NAME SOURCE: true when NAME was built from SOURCE already (and
# with this script's rules for it: a change to them builds it again).
rules_of() { sed -n "/^# --- $1:/,/^# --- /p" "$0" | sha256sum | cut -c1-16; }
stamp() { echo "$(basename "$2") $(rules_of "$1") $(echo "$CFLAGS" | sha256sum | cut -c1-8)"; }
up_to_date() { [ -f "$libs_dir/$1/VERSION" ] && [ "$(cat "$libs_dir/$1/VERSION")" = "$(stamp "$1" "$2")" ]; }

# finish NAME SOURCE STAGE: STAGE (include/, lib/) becomes NAME's install.
finish() {
  stamp "$1" "$2" >"$3/VERSION"
  rm -rf "${libs_dir:?}/$1"
  mv "$3" "$libs_dir/$1"
  say "$1 built from $(basename "$2")"
}

# pc NAME DESCRIPTION LIBS [CFLAGS] [REQUIRES]: NAME.pc for a library in win-libs/NAME.
pc() {
  mkdir -p "$libs_dir/pkgconfig"
  cat >"$libs_dir/pkgconfig/$1.pc" <<END
prefix=$libs_dir/${6:-$1}
Name: $1
Description: $2 (static, for Windows, tools/win_libs.sh)
Version: 0
Requires: ${5:-}
Libs: -L\${prefix}/lib $3
Cflags: -I\${prefix}/include ${4:-}
END
}

# cmake_lib NAME SOURCE CMAKE-ARGS...: a CMake project built and installed static.
cmake_lib() {
  local name=$1 source=$2; shift 2
  local work=$libs_dir/.build-$name stage=$libs_dir/.stage-$name
  rm -rf "$work" "$stage"
  cmake -S "$source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DINTRO_WIN_LIBS="$libs_dir" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR="$stage/lib" -DCMAKE_INSTALL_INCLUDEDIR="$stage/include" \
        -DCMAKE_C_FLAGS="$CFLAGS" "$@" >"$work.log" 2>&1 || { tail -n 30 "$work.log" >&2; exit 1; }
  cmake --build "$work" -j "$jobs" >>"$work.log" 2>&1 || { tail -n 30 "$work.log" >&2; exit 1; }
  cmake --install "$work" >>"$work.log" 2>&1
  rm -rf "$work" "$work.log" "$stage/bin" "$stage/share" "$stage/lib/cmake" "$stage/lib/pkgconfig"
  finish "$name" "$source" "$stage"
}

# c_lib NAME SOURCE SUBDIR LIBRARY "HEADERS" FILE...: SUBDIR/FILE.c compiled
# into LIBRARY (with $C_DEFINES, what the library's configure step would find).
c_lib() {
  local name=$1 source=$2 dir=$2/$3 library=$4 headers=$5; shift 5
  local stage=$libs_dir/.stage-$name c h
  rm -rf "$stage"
  mkdir -p "$stage/include" "$stage/lib" "$stage/obj"
  for c in "$@"; do
    # shellcheck disable=SC2086
    "$CC" $CFLAGS ${C_DEFINES:-} -c "$dir/$c.c" -o "$stage/obj/$c.o"
  done
  "$AR" rcs "$stage/lib/$library" "$stage"/obj/*.o
  rm -rf "$stage/obj"
  for h in $headers; do cp "$dir/$h" "$stage/include/"; done
  finish "$name" "$source" "$stage"
}

# headers_only NAME PACKAGE FOLDER TARGET: a header-only library from the
# machine's own -dev package (its source package is not always on the mirror
# beside the binary one), with a CMake package file naming TARGET.
headers_only() {
  local name=$1 package=$2 folder=$3 target=$4 version stage
  version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
  if [ -z "$version" ] || [ ! -d "/usr/include/$folder" ]; then
    say "$package is not installed (tools/setup.sh run installs it)"
    exit 1
  fi
  up_to_date "$name" "$name-$version" && return 0
  stage=$libs_dir/.stage-$name
  rm -rf "$stage"
  mkdir -p "$stage/include" "$stage/lib/cmake/$name"
  cp -r "/usr/include/$folder" "$stage/include/"
  cat >"$stage/lib/cmake/$name/${name}Config.cmake" <<END
# $target: the headers of Debian's $package $version (tools/win_libs.sh).
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  set_target_properties($target PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \${CMAKE_CURRENT_LIST_DIR}/../../../include)
endif()
END
  finish "$name" "$name-$version" "$stage"
}

mkdir -p "$libs_dir"
# Every source in one go: the archive's source index is read once.
bash "$here/debian_source.sh" "$src_dir" zlib1g-dev libspng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libsdl2-dev \
     libopenmpt-dev >/dev/null

# --- zlib: PNG's compression (libspng), and export --html's deflated parts ----
zlib=$(source_for zlib1g-dev)
if ! up_to_date zlib "$zlib"; then
  C_DEFINES="-DHAVE_UNISTD_H -DHAVE_STDARG_H" c_lib zlib "$zlib" . libz.a "zlib.h zconf.h" adler32 compress crc32 deflate \
        gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil
fi
pc zlib "zlib" "-lz"

# --- spng: libspng, PNG pictures, fonts' sheets, dumps ------------------------------
# One source file; as Debian builds it, without the architecture's own
# filter code (SPNG_DISABLE_OPT).
spng=$(source_for libspng-dev)
if ! up_to_date spng "$spng"; then
  C_DEFINES="-DSPNG_STATIC -DSPNG_DISABLE_OPT -I$libs_dir/zlib/include" c_lib spng "$spng" spng libspng.a spng.h spng
fi
pc spng "libspng" "-lspng" "-DSPNG_STATIC" zlib

# --- jpeg: libjpeg-turbo, JPEG pictures --------------------------------------------
# Without SIMD, as the page's: its integer IDCT and upsampling give the same
# samples as the SIMD code a native build uses.
jpeg=$(source_for libjpeg62-turbo-dev)
if ! up_to_date jpeg "$jpeg"; then
  cmake_lib jpeg "$jpeg" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
fi

# --- gif: giflib, GIF pictures and GIF recordings -----------------------------------
gif=$(source_for libgif-dev)
if ! up_to_date gif "$gif"; then
  c_lib gif "$gif" . libgif.a gif_lib.h dgif_lib egif_lib gifalloc gif_err gif_font gif_hash \
        openbsd-reallocarray quantize
fi

# --- webp: libwebp, WebP recordings (introkit record) --------------------------------
webp=$(source_for libwebp-dev)
if ! up_to_date webp "$webp"; then
  cmake_lib webp "$webp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
            -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
            -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=OFF
fi
# libwebp 1.3 and later put its RGB to YUV conversion in a library of its own.
sharpyuv=$( [ -f "$libs_dir/webp/lib/libsharpyuv.a" ] && echo " -lsharpyuv" || true)
pc libwebp "libwebp" "-lwebp$sharpyuv" "" "" webp
pc libwebpmux "libwebpmux" "-lwebpmux" "" libwebp webp

# --- tomlplusplus: toml++, the manifest -------------------------------------
headers_only tomlplusplus libtomlplusplus-dev toml++ tomlplusplus::tomlplusplus

# --- CLI11: the command lines --------------------------------------------------
headers_only CLI11 libcli11-dev CLI CLI11::CLI11

# --- sdl2: SDL2, intro.exe's window, its keys and the sound device -----------
# Static, with what the window player uses: video (the window and its
# framebuffer, GDI's: the player makes the picture at the size it is shown
# and sends only the changed areas, so a GPU renderer would only copy it
# once more; the software renderer, which the player takes to mean the
# framebuffer), events, audio (WASAPI, DirectSound, winmm; and the disk
# driver the tests hear the music through), timers and threads. No
# joystick, haptic, sensor or HID code, which the player never asks for.
# SDL2main is not needed: the programs start at main() and never include
# SDL.h there.
# SDL's dynamic API (a table through which an SDL2.dll put beside the
# program replaces the SDL linked in) is turned off in a copy of the
# source: a static program has no DLL to replace, and the table would keep
# every function of SDL in it.
sdl=$(source_for libsdl2-dev)
sdl_libs="-lsetupapi -lwinmm -limm32 -lversion -lole32 -loleaut32 -lgdi32 -luuid -luser32 -lshell32 -ladvapi32"
# sdl_lib NAME CMAKE-ARGS...: SDL2 from the copy, with those options.
sdl_lib() {
  local name=$1; shift
  local copy=$libs_dir/.src/$(basename "$sdl")
  rm -rf "$copy"
  mkdir -p "$libs_dir/.src"
  cp -r "$sdl" "$copy"
  sed -i 's|^#ifdef SDL_DYNAMIC_API  /\* Tried to force it on the command line? \*/|#define SDL_DYNAMIC_API 0\n#if 0|' \
      "$copy/src/dynapi/SDL_dynapi.h"
  grep -q '^#define SDL_DYNAMIC_API 0$' "$copy/src/dynapi/SDL_dynapi.h" || { say "SDL_dynapi.h is not as expected"; exit 1; }
  cmake_lib "$name" "$copy" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
            -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
            -DSDL_XINPUT=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_CCACHE=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
            -DSDL_FILESYSTEM=OFF "$@"
  rm -rf "$copy"
}
if ! up_to_date sdl2 "$sdl"; then
  sdl_lib sdl2 -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF
fi
pc sdl2 "SDL2" "-lSDL2 $sdl_libs" "-I\${prefix}/include/SDL2 -DSDL_MAIN_HANDLED"

# --- openmpt: libopenmpt, [music] modules ------------------------------------------------
# The library's own sources, as its Makefile.am lists them, with the version
# its configure step defines; built without zlib, mpg123, ogg and vorbis (the
# samples of MO3 and a few rarer formats that use them stay silent), as the
# studio's. Every format: a Windows program plays any module introkit reads.
openmpt=$(source_for libopenmpt-dev)
if ! up_to_date openmpt "$openmpt"; then
  stage=$libs_dir/.stage-openmpt
  rm -rf "$stage"
  mkdir -p "$stage/include/libopenmpt" "$stage/lib" "$stage/obj"
  defines=(-DLIBOPENMPT_BUILD -DNDEBUG -DMPT_PACKAGE=true)
  for key in MPT_SVNURL MPT_SVNVERSION MPT_SVNDATE; do
    value=$(sed -n "s/^AC_DEFINE(\[$key\], \[\(\"[^\"]*\"\)\].*/\1/p" "$openmpt/configure.ac")
    [ -n "$value" ] && defines+=("-D$key=$value")
  done
  sources=$(sed -n 's/^MPT_FILES_\(SRC_MPT\|SRC_OPENMPT\|COMMON\|SOUNDBASE\|SOUNDLIB\|SOUNDDSP\) += \(.*\.cpp\)$/\2/p' \
                "$openmpt/Makefile.am")
  sources="$sources libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp libopenmpt/libopenmpt_ext_impl.cpp
           libopenmpt/libopenmpt_impl.cpp"
  sources=$(printf '%s\n' $sources | grep -v -E '^soundlib/[Ll]oad_' || true)
  sources="$sources soundlib/Load_mod.cpp soundlib/Load_s3m.cpp soundlib/Load_xm.cpp soundlib/Load_it.cpp $here/web_libs/openmpt_page_formats.cpp"
  # shellcheck disable=SC2086
  (cd "$openmpt" && printf '%s\n' $sources | xargs -P "$jobs" -I{} sh -c \
      'file=$0 out=$1 cxx=$2; shift 3; "$cxx" "$@" -c "$file" -o "$out/$(basename "$(dirname "$file")")_$(basename "$file").o"' \
      {} "$stage/obj" "$CXX" -std=c++17 $CFLAGS -fvisibility=hidden -DLIBOPENMPT_USE_STATIC "${defines[@]}" \
      -I"$openmpt/build/svn_version" -I"$openmpt" -I"$openmpt/src" -I"$openmpt/common" -I"$openmpt/soundlib")
  "$AR" rcs "$stage/lib/libopenmpt.a" "$stage"/obj/*.o
  rm -rf "$stage/obj"
  cp "$openmpt"/libopenmpt/libopenmpt.h "$openmpt"/libopenmpt/libopenmpt.hpp "$openmpt"/libopenmpt/libopenmpt_config.h \
     "$openmpt"/libopenmpt/libopenmpt_version.h "$stage/include/libopenmpt/"
  finish openmpt "$openmpt" "$stage"
fi
pc libopenmpt "libopenmpt" "-lopenmpt -lrpcrt4 -lole32" "-DLIBOPENMPT_USE_STATIC" "" openmpt
