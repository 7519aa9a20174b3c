#!/usr/bin/env bash
# Builds the show for the browser: OUTDIR/index.html, OUTDIR/talux.js and OUTDIR/talux.wasm,
# a folder any static web server can serve.
#
# SDL2 and libxmp come from Debian's source packages of the very versions the native build
# uses, compiled for WebAssembly with Debian's emscripten and kept, keyed by those versions
# and emscripten's, under BUILD/web-deps and ${XDG_CACHE_HOME:-~/.cache}/talux/web-deps, so
# that later builds reuse them. The build-time tools (asset compiler, palette builder, module
# composer) are the native ones of BUILD.
#
# Usage: tools/build-web.sh OUTDIR        (BUILD: $TALUX_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: tools/build-web.sh OUTDIR" >&2; exit 2; }
out=$1
build=${TALUX_BUILD_DIR:-build}
jobs=${TALUX_JOBS:-$(nproc)}
# Bump when the way the libraries are compiled changes.
recipe=1

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libxmp-dev python3
          emscripten dpkg-dev)
tools/install-packages.sh "${packages[@]}"

# emscripten's JavaScript tools need Debian's node modules even under another node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The native build-time tools.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUX_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target talux_asset_compiler talux_palette_builder \
  talux_module_composer >/dev/null

source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
read -r sdl_source sdl_version <<<"$(source_of libsdl2-dev)"
read -r xmp_source xmp_version <<<"$(source_of libxmp-dev)"
em_version=$(emcc -dumpversion)
key="sdl2-${sdl_version}_xmp-${xmp_version}_emcc-${em_version}_r${recipe}"
deps=$(readlink -f "$build")/web-deps/$key
shared_cache=${XDG_CACHE_HOME:-$HOME/.cache}/talux/web-deps/$key

# Compiles C files (relative to $1) in parallel into $2, then archives them as $3.
compile_library() {
  local root=$1 objects=$2 archive=$3
  shift 3
  mkdir -p "$objects"
  printf '%s\n' "${files[@]}" | (cd "$root" && xargs -P "$jobs" -I{} sh -c \
    'f=$1; shift; mkdir -p "$(dirname "$0/$f")" && emcc -c -O2 -w "$@" -o "$0/$f.o" "$f"' \
    "$objects" {} "$@")
  (cd "$objects" && find . -name '*.o' | sort | xargs emar rcs "$archive")
}

build_deps() {
  local work
  work=$(mktemp -d "$(dirname "$deps")/.work.XXXXXX")
  tools/fetch-debian-sources.sh "$work" "$sdl_source=$sdl_version" "$xmp_source=$xmp_version" \
    >/dev/null
  local prefix=$work/prefix
  mkdir -p "$prefix/include/SDL2" "$prefix/lib/pkgconfig"

  # SDL2 as emscripten builds its own: SDL's sources for this platform with SDL's own
  # configuration header for it.
  local sdl
  sdl=$(find "$work" -maxdepth 1 -type d -name 'libsdl2-*' | head -1)
  cp "$sdl"/include/*.h "$prefix/include/SDL2/"
  files=()
  while IFS= read -r f; do files+=("$f"); done < <(cd "$sdl/src" && ls -1 \
    ./*.c atomic/*.c audio/*.c audio/{emscripten,dummy,disk}/*.c cpuinfo/*.c dynapi/*.c \
    events/*.c file/*.c filesystem/emscripten/*.c haptic/*.c haptic/dummy/*.c joystick/*.c \
    joystick/emscripten/*.c loadso/dlopen/*.c locale/*.c locale/emscripten/*.c misc/*.c \
    misc/emscripten/*.c power/*.c power/emscripten/*.c render/*.c render/software/*.c \
    render/opengles2/*.c sensor/*.c sensor/dummy/*.c stdlib/*.c thread/*.c thread/generic/*.c \
    timer/*.c timer/unix/*.c video/*.c video/emscripten/*.c video/dummy/*.c video/yuv2rgb/*.c)
  compile_library "$sdl/src" "$work/sdl-objects" "$prefix/lib/libSDL2.a" -I"$sdl/include"
  cat >"$prefix/lib/pkgconfig/sdl2.pc" <<EOF
prefix=$deps
Name: sdl2
Description: SDL2 $sdl_version for WebAssembly
Version: ${sdl_version%%+*}
Libs: -L\${prefix}/lib -lSDL2
Cflags: -I\${prefix}/include/SDL2
EOF

  # libxmp with the source list and definitions of its own static build.
  local xmp
  xmp=$(find "$work" -maxdepth 1 -type d -name 'libxmp-*' | head -1)
  cp "$xmp/include/xmp.h" "$prefix/include/"
  files=()
  read -r -a files < <(make -s -C "$xmp" -f - print <<'EOF'
include src/Makefile
include src/loaders/Makefile
include src/loaders/prowizard/Makefile
include src/depackers/Makefile
print: ; @echo $(patsubst %.o,%.c,$(addprefix src/,$(SRC_OBJS)) $(addprefix src/loaders/,$(LOADERS_OBJS)) $(addprefix src/loaders/prowizard/,$(PROWIZ_OBJS)) $(addprefix src/depackers/,$(DEPACKERS_OBJS)))
EOF
  )
  compile_library "$xmp" "$work/xmp-objects" "$prefix/lib/libxmp.a" -DHAVE_MKSTEMP \
    -DHAVE_FNMATCH -DHAVE_ROUND -DBUILDING_STATIC -D_REENTRANT -I"$xmp/include" -I"$xmp/src"
  cat >"$prefix/lib/pkgconfig/libxmp.pc" <<EOF
prefix=$deps
Name: libxmp
Description: libxmp $xmp_version for WebAssembly
Version: ${xmp_version%%-*}
Libs: -L\${prefix}/lib -lxmp
Cflags: -I\${prefix}/include
EOF

  rm -rf "$deps"
  mv "$prefix" "$deps"
  rm -rf "$work"
}

mkdir -p "$(dirname "$deps")"
if [ ! -f "$deps/lib/libxmp.a" ]; then
  if [ -f "$shared_cache/lib/libxmp.a" ]; then
    rm -rf "$deps" && cp -r "$shared_cache" "$deps"
    # The pkg-config files name the folder they live in.
    sed -i "s|^prefix=.*|prefix=$deps|" "$deps"/lib/pkgconfig/*.pc
  else
    echo "build-web: compiling $sdl_source $sdl_version and $xmp_source $xmp_version for WebAssembly"
    build_deps
    if mkdir -p "$(dirname "$shared_cache")" 2>/dev/null; then
      rm -rf "$shared_cache.tmp" && cp -r "$deps" "$shared_cache.tmp" &&
        rm -rf "$shared_cache" && mv "$shared_cache.tmp" "$shared_cache" || true
    fi
  fi
fi

# The program itself, with emscripten's toolchain; the native tools make the assets.
web=$build/web
PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig cmake -S . -B "$web" \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=BOTH -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=BOTH \
  -DCMAKE_BUILD_TYPE=Release -DTALUX_NATIVE_TOOLS="$(readlink -f "$build")" >/dev/null
cmake --build "$web" -j "$jobs" --target talux_web
mkdir -p "$out"
cp "$web"/src/web/talux.js "$web"/src/web/talux.wasm "$out/"
cp src/web/index.html "$out/"
echo "build-web: $out/index.html, talux.js, talux.wasm"
