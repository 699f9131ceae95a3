#!/usr/bin/env bash
# Builds the C libraries that the web pages need with emscripten, from the
# Debian source packages of the versions this machine uses natively, so that
# the page decodes a picture to the same bytes as introkit does.
#
#   web_libs.sh [BUILD_DIR]        (default: build)
#
# Sources are fetched by tools/debian_source.sh into BUILD_DIR/debian-src/;
# each library is installed into BUILD_DIR/web-libs/NAME/ (include/, lib/)
# with a VERSION file naming the source it was built from. A library whose
# VERSION is already that source's is not built again, so every preset
# shares one build, and nothing here runs at build time: tools/test.sh
# runs this after setup, and CMake only looks in BUILD_DIR/web-libs/.
#
# One section per library: what it is needed for, then its build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
src_dir=$build/debian-src
libs_dir=$build/web-libs
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
say() { echo "web-libs: $*" >&2; }

command -v emcc >/dev/null || { say "emcc not found (Debian package emscripten): the web libraries are not built"; exit 1; }
# emcc runs Node.js tools (its JS optimizer needs acorn); Debian's Node.js
# finds Debian's modules by itself, another Node.js only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs
# The same flags for every library; -fexceptions is not needed in C, but
# every object is built for the one memory model the pages use.
export CFLAGS="-O2"
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake

# source_for PACKAGE: the unpacked source folder of the binary package's source.
source_for() { bash "$here/debian_source.sh" "$src_dir" "$1" | tail -n 1; }

# up_to_date NAME SOURCE: true when NAME was built from SOURCE already.
up_to_date() { [ -f "$libs_dir/$1/VERSION" ] && [ "$(cat "$libs_dir/$1/VERSION")" = "$(basename "$2")" ]; }

# finish NAME SOURCE STAGE: STAGE (include/, lib/) becomes NAME's install.
finish() {
  basename "$2" >"$3/VERSION"
  rm -rf "$libs_dir/$1"
  mv "$3" "$libs_dir/$1"
  say "$1 built from $(basename "$2")"
}

# cmake_lib NAME SOURCE CMAKE-ARGS...: a CMake project built and installed static.
cmake_lib() {
  local name=$1 source=$2; shift 2
  local work=$libs_dir/.build-$name stage=$libs_dir/.stage-$name
  rm -rf "$work" "$stage"
  cmake -S "$source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR="$stage/lib" -DCMAKE_INSTALL_INCLUDEDIR="$stage/include" -DCMAKE_C_FLAGS="$CFLAGS" "$@" >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work" "$stage/bin" "$stage/share"
  finish "$name" "$source" "$stage"
}

# c_lib NAME SOURCE SUBDIR LIBRARY "HEADERS" FILE...: SUBDIR/FILE.c compiled
# into LIBRARY (with $C_DEFINES, what the library's configure step would find).
c_lib() {
  local name=$1 source=$2 dir=$2/$3 library=$4 headers=$5; shift 5
  local stage=$libs_dir/.stage-$name c h
  rm -rf "$stage"
  mkdir -p "$stage/include" "$stage/lib" "$stage/obj"
  for c in "$@"; do emcc $CFLAGS ${C_DEFINES:-} -c "$dir/$c.c" -o "$stage/obj/$c.o"; done
  emar rcs "$stage/lib/$library" "$stage"/obj/*.o
  rm -rf "$stage/obj"
  for h in $headers; do cp "$dir/$h" "$stage/include/"; done
  finish "$name" "$source" "$stage"
}

mkdir -p "$libs_dir"

# --- zlib: PNG's compression (libspng reads and writes through it) ----------
# Debian's source leaves out the Windows files its CMakeLists.txt names, so
# the library's sources are compiled as they stand, as its Makefile would
# (CMake would also rename zconf.h in the source folder).
zlib=$(source_for zlib1g-dev)
if ! up_to_date zlib "$zlib"; then
  C_DEFINES="-DHAVE_UNISTD_H -DHAVE_STDARG_H" c_lib zlib "$zlib" . libz.a "zlib.h zconf.h" adler32 compress crc32 deflate gzclose gzlib gzread gzwrite \
        infback inffast inflate inftrees trees uncompr zutil
fi

# --- libspng: PNG pictures, fonts' sheets, dumps ------------------------------
# One source file; as Debian builds it, without the architecture's own
# filter code (SPNG_DISABLE_OPT).
spng=$(source_for libspng-dev)
if ! up_to_date spng "$spng"; then
  C_DEFINES="-DSPNG_STATIC -DSPNG_DISABLE_OPT -I$libs_dir/zlib/include" c_lib spng "$spng" spng libspng.a spng.h spng
fi

# --- libjpeg-turbo: JPEG pictures --------------------------------------------
# Without SIMD (WebAssembly has none that it knows); its integer IDCT and
# upsampling give the same samples as the SIMD code a native build uses.
# The sizes of size_t and unsigned long are given: CMake's test program for
# them does not run under emscripten's toolchain file.
jpeg=$(source_for libjpeg62-turbo-dev)
if ! up_to_date jpeg "$jpeg"; then
  cmake_lib jpeg "$jpeg" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
            -DWITH_JAVA=OFF -DSIZE_T=4 -DUNSIGNED_LONG=4
fi

# --- giflib: GIF pictures, and the GIF recordings a page writes --------------
# Its Makefile builds shared libraries and utilities too; only the library's
# own sources are compiled here.
gif=$(source_for libgif-dev)
if ! up_to_date gif "$gif"; then
  c_lib gif "$gif" . libgif.a gif_lib.h dgif_lib egif_lib gifalloc gif_err gif_font gif_hash \
        openbsd-reallocarray quantize
fi

# --- toml++: the manifest ------------------------------------------------------
# Header-only: nothing to compile, so the headers of Debian's package serve
# (its source package is not always on the mirror beside the binary one).
toml_version=$(dpkg-query -W -f='${Version}' libtomlplusplus-dev 2>/dev/null || true)
if [ -z "$toml_version" ] || [ ! -d /usr/include/toml++ ]; then
  say "libtomlplusplus-dev is not installed (tools/setup.sh run installs it)"
  exit 1
fi
if ! up_to_date tomlplusplus "tomlplusplus-$toml_version"; then
  stage=$libs_dir/.stage-tomlplusplus
  rm -rf "$stage"
  mkdir -p "$stage/include"
  cp -r /usr/include/toml++ "$stage/include/"
  finish tomlplusplus "tomlplusplus-$toml_version" "$stage"
fi

# --- CLI11: introkit new's starting point is written by its command's file ----
# Header-only like toml++; the page compiles that file as introkit does.
cli_version=$(dpkg-query -W -f='${Version}' libcli11-dev 2>/dev/null || true)
if [ -z "$cli_version" ] || [ ! -d /usr/include/CLI ]; then
  say "libcli11-dev is not installed (tools/setup.sh run installs it)"
  exit 1
fi
if ! up_to_date cli11 "cli11-$cli_version"; then
  stage=$libs_dir/.stage-cli11
  rm -rf "$stage"
  mkdir -p "$stage/include"
  cp -r /usr/include/CLI "$stage/include/"
  finish cli11 "cli11-$cli_version" "$stage"
fi

# --- libopenmpt: [music] modules ----------------------------------------------
# The library's own sources, as its Makefile.am lists them, with the version
# its configure step defines; built without zlib, mpg123, ogg and vorbis
# (the samples of MO3 and a few rarer formats that use them stay silent).
# Two builds from the one source:
#   lib/libopenmpt.a       every format, C++ exceptions as the studio's build
#                          throws and catches them: the studio reads any
#                          module introkit reads;
#   lib/libopenmpt_page.a  for the intro's page, which plays the music in an
#                          AudioWorklet: MOD, S3M, XM and IT only (the other
#                          loaders answer "not this format":
#                          tools/web_libs/openmpt_page_formats.cpp), for size,
#                          with WebAssembly's own exceptions and link-time
#                          optimisation. The loaders are most of the library;
#                          a page with its music must stay small.
openmpt=$(source_for libopenmpt-dev)
if ! up_to_date openmpt "$openmpt"; then
  stage=$libs_dir/.stage-openmpt
  rm -rf "$stage"
  mkdir -p "$stage/include/libopenmpt" "$stage/lib" "$stage/obj" "$stage/obj-page"
  defines=(-DLIBOPENMPT_BUILD -DNDEBUG -DMPT_PACKAGE=true)
  for key in MPT_SVNURL MPT_SVNVERSION MPT_SVNDATE; do
    value=$(sed -n "s/^AC_DEFINE(\[$key\], \[\(\"[^\"]*\"\)\].*/\1/p" "$openmpt/configure.ac")
    [ -n "$value" ] && defines+=("-D$key=$value")
  done
  sources=$(sed -n 's/^MPT_FILES_\(SRC_MPT\|SRC_OPENMPT\|COMMON\|SOUNDBASE\|SOUNDLIB\|SOUNDDSP\) += \(.*\.cpp\)$/\2/p' \
                "$openmpt/Makefile.am")
  sources="$sources libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp libopenmpt/libopenmpt_ext_impl.cpp
           libopenmpt/libopenmpt_impl.cpp"
  compile() {  # compile OUT-DIR FLAGS... -- FILE...
    local out=$1; shift
    local flags=()
    while [ "$1" != -- ]; do flags+=("$1"); shift; done
    shift
    printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
      'file=$0 out=$1; shift; em++ "$@" -c "$file" -o "$out/$(echo "$file" | tr / _).o"' \
      {} "$out" -std=c++17 -fvisibility=hidden "${defines[@]}" \
      -I"$openmpt/build/svn_version" -I"$openmpt" -I"$openmpt/src" -I"$openmpt/common" -I"$openmpt/soundlib" "${flags[@]}"
  }
  # shellcheck disable=SC2086
  (cd "$openmpt" && compile "$stage/obj" -O2 -fexceptions -- $sources)
  page_sources=$(printf '%s\n' $sources | grep -v -E '^soundlib/[Ll]oad_' || true)
  # shellcheck disable=SC2086
  (cd "$openmpt" && compile "$stage/obj-page" -Oz -flto -fwasm-exceptions -- $page_sources \
     soundlib/Load_mod.cpp soundlib/Load_s3m.cpp soundlib/Load_xm.cpp soundlib/Load_it.cpp \
     "$here/web_libs/openmpt_page_formats.cpp")
  emar rcs "$stage/lib/libopenmpt.a" "$stage"/obj/*.o
  emar rcs "$stage/lib/libopenmpt_page.a" "$stage"/obj-page/*.o
  rm -rf "$stage/obj" "$stage/obj-page"
  cp "$openmpt"/libopenmpt/libopenmpt.h "$openmpt"/libopenmpt/libopenmpt.hpp "$openmpt"/libopenmpt/libopenmpt_config.h \
     "$openmpt"/libopenmpt/libopenmpt_version.h "$stage/include/libopenmpt/"
  finish openmpt "$openmpt" "$stage"
fi
