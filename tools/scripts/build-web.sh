#!/usr/bin/env bash
# Builds the show for the browser: OUTDIR/index.html, OUTDIR/talux.js and OUTDIR/talux.wasm,
# a folder any static web server can serve, with a .gz and a .br of each file beside it for
# a server that sends those to browsers that take them. Fails when the files the page loads
# weigh more than the page's budget, gzipped.
#
# libxmp (its MOD loader only) and speexdsp's resampler come from Debian's source packages
# of the very versions the native build uses, compiled for WebAssembly with Debian's
# emscripten and kept, keyed by those versions and emscripten's, under BUILD/web-deps and
# ${XDG_CACHE_HOME:-~/.cache}/talux/web-deps, so that later builds reuse them. The
# build-time tools (asset compiler, palette builder, module composer) are the native ones
# of BUILD.
#
# Usage: tools/scripts/build-web.sh OUTDIR        (BUILD: $TALUX_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/lib.sh
[ $# -eq 1 ] || { echo "usage: tools/scripts/build-web.sh OUTDIR" >&2; exit 2; }
out=$1
build=${TALUX_BUILD_DIR:-build}
jobs=${TALUX_JOBS:-$(nproc)}
# Bump when the way the libraries are compiled changes.
recipe=2
# What the page may weigh: every file it loads, gzipped, in bytes.
budget=170000

mapfile -t packages < <(packages_for build web)
install_packages "${packages[@]}"

# emscripten's JavaScript tools need Debian's node modules even under another node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

native_tools "$build" "$jobs" talux_asset_compiler talux_palette_builder talux_module_composer

xmp_source=$(source_of libxmp-dev) xmp_version=$(version_of libxmp-dev)
speex_source=$(source_of libspeexdsp-dev) speex_version=$(version_of libspeexdsp-dev)
em_version=$(emcc -dumpversion)
key="xmp-${xmp_version}_speexdsp-${speex_version}_emcc-${em_version}_r${recipe}"
deps=$(readlink -f "$build")/web-deps/$key
shared_cache=${XDG_CACHE_HOME:-$HOME/.cache}/talux/web-deps/$key

# Compiles C files (relative to $1) in parallel into $2, then archives them as $3: small
# code, kept as LTO's bitcode so that the page's link sees across it.
compile_library() {
  local root=$1 objects=$2 archive=$3
  shift 3
  mkdir -p "$objects"
  printf '%s\n' "${files[@]}" | (cd "$root" && xargs -P "$jobs" -I{} sh -c \
    'f=$1; shift; mkdir -p "$(dirname "$0/$f")" && emcc -c -Oz -flto -w "$@" -o "$0/$f.o" "$f"' \
    "$objects" {} "$@")
  (cd "$objects" && find . -name '*.o' | sort | xargs emar rcs "$archive")
}

build_deps() {
  local work
  work=$(mktemp -d "$(dirname "$deps")/.work.XXXXXX")
  tools/scripts/fetch-debian-sources.sh "$work" "$xmp_source=$xmp_version" \
    "$speex_source=$speex_version" >/dev/null
  local prefix=$work/prefix
  mkdir -p "$prefix/include/speex" "$prefix/lib/pkgconfig"

  # libxmp with the definitions of its own static build, less what the show never uses:
  # its one loader is MOD's (the other loaders, the ProWizard converters and the depackers
  # go), and its functions are plain ones (its header makes every one an export of the
  # page under emscripten, which keeps them all).
  local xmp
  xmp=$(find "$work" -maxdepth 1 -type d -name 'libxmp-*' | head -1)
  sed -i 's/^# define LIBXMP_EXPORT EMSCRIPTEN_KEEPALIVE$/# define LIBXMP_EXPORT/
          /^# include <emscripten.h>$/d' "$xmp/include/xmp.h"
  if grep -q 'EMSCRIPTEN_KEEPALIVE' "$xmp/include/xmp.h"; then
    echo "build-web: libxmp's export rule has changed" >&2
    exit 1
  fi
  python3 - "$xmp/src/format.c" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
table = re.compile(r"(format_loaders\[NUM_FORMATS \+ 2\] = \{).*?(\n\};)", re.S)
if not table.search(text):
    sys.exit("build-web: libxmp's table of loaders has changed")
open(path, "w").write(table.sub(r"\1\n\t&libxmp_loader_mod,\n\tNULL\2", text))
PY
  cp "$xmp/include/xmp.h" "$prefix/include/"
  files=()
  read -r -a files < <(make -s -C "$xmp" -f - print <<'MAKE'
include src/Makefile
print: ; @echo $(patsubst %.o,%.c,$(addprefix src/,$(SRC_OBJS)) $(addprefix src/loaders/,common.o sample.o mod_load.o))
MAKE
  )
  compile_library "$xmp" "$work/xmp-objects" "$prefix/lib/libxmp.a" -DHAVE_MKSTEMP \
    -DHAVE_FNMATCH -DHAVE_ROUND -DBUILDING_STATIC -D_REENTRANT -DLIBXMP_NO_PROWIZARD \
    -DLIBXMP_NO_DEPACKERS -I"$xmp/include" -I"$xmp/src"
  cat >"$prefix/lib/pkgconfig/libxmp.pc" <<EOF
prefix=$deps
Name: libxmp
Description: libxmp $xmp_version for WebAssembly, MOD only
Version: ${xmp_version%%-*}
Libs: -L\${prefix}/lib -lxmp
Cflags: -I\${prefix}/include
EOF

  # speexdsp's resampler alone, in floating point as the native library's.
  local speex
  speex=$(find "$work" -maxdepth 1 -type d -name 'speexdsp-*' | head -1)
  cp "$speex/include/speex/speex_resampler.h" "$speex/include/speex/speexdsp_types.h" \
    "$prefix/include/speex/"
  cat >"$prefix/include/speex/speexdsp_config_types.h" <<'EOF'
#ifndef __SPEEX_TYPES_H__
#define __SPEEX_TYPES_H__
#include <stdint.h>
typedef int16_t spx_int16_t;
typedef uint16_t spx_uint16_t;
typedef int32_t spx_int32_t;
typedef uint32_t spx_uint32_t;
#endif
EOF
  files=(libspeexdsp/resample.c)
  compile_library "$speex" "$work/speex-objects" "$prefix/lib/libspeexdsp.a" -DFLOATING_POINT \
    -DEXPORT= -I"$prefix/include" -I"$speex/libspeexdsp"
  cat >"$prefix/lib/pkgconfig/speexdsp.pc" <<EOF
prefix=$deps
Name: speexdsp
Description: the resampler of speexdsp $speex_version for WebAssembly
Version: ${speex_version%%-*}
Libs: -L\${prefix}/lib -lspeexdsp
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
    echo "build-web: compiling $xmp_source $xmp_version and $speex_source $speex_version for WebAssembly"
    build_deps
    if mkdir -p "$(dirname "$shared_cache")" 2>/dev/null; then
      rm -rf "$shared_cache.tmp" && cp -r "$deps" "$shared_cache.tmp" &&
        rm -rf "$shared_cache" && mv "$shared_cache.tmp" "$shared_cache" || true
    fi
  fi
fi

# The program itself, with emscripten's toolchain; the native tools make the assets.
web=$build/web
# CMake keeps what pkg-config said: a build configured with other libraries starts again.
if [ "$(cat "$web/web-deps-key" 2>/dev/null)" != "$key" ]; then
  rm -f "$web/CMakeCache.txt"
  mkdir -p "$web"
  echo "$key" >"$web/web-deps-key"
fi
PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig cmake -S . -B "$web" \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=BOTH -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=BOTH \
  -DCMAKE_BUILD_TYPE=Release -DTALUX_NATIVE_TOOLS="$(readlink -f "$build")" >/dev/null
cmake --build "$web" -j "$jobs" --target talux_web talux_web_resampler_quality
mkdir -p "$out"
cp "$web/src/web/talux.js" "$out/"
# A second round of Binaryen's size passes, until they gain nothing more.
wasm-opt -Oz --converge --enable-bulk-memory --enable-sign-ext --enable-mutable-globals \
  "$web/src/web/talux.wasm" -o "$out/talux.wasm"
# The page shows how much of the program has come: it is told the whole.
sed "s/@WASM_BYTES@/$(stat -c %s "$out/talux.wasm")/" src/web/index.html >"$out/index.html"

# Served ready-compressed where the server can; the budget counts the gzipped files.
total=(0 0 0)
printf 'build-web: %-10s %9s %9s %9s\n' file raw gzip brotli
for f in index.html talux.js talux.wasm; do
  gzip -9 -n -k -f "$out/$f"
  brotli -q 11 -k -f "$out/$f"
  sizes=("$(stat -c %s "$out/$f")" "$(stat -c %s "$out/$f.gz")" "$(stat -c %s "$out/$f.br")")
  printf 'build-web: %-10s %9d %9d %9d\n' "$f" "${sizes[@]}"
  for i in 0 1 2; do total[i]=$((total[i] + sizes[i])); done
done
printf 'build-web: %-10s %9d %9d %9d\n' total "${total[@]}"
echo "build-web: $out/index.html, talux.js, talux.wasm and their .gz and .br"
if ((total[1] > budget)); then
  echo "build-web: the page weighs ${total[1]} bytes gzipped (${total[2]} with brotli)," \
    "over its budget of $budget" >&2
  exit 1
fi
