#!/usr/bin/env bash
# Cross-builds talux for 64-bit Windows with Debian's mingw-w64 and writes
# OUTDIR/talux-VERSION-windows-x86_64.zip: talux.exe (static: it needs only the system's
# DLLs), README.txt and the licence text.
#
# SDL2, libxmp, libpng and libspeexdsp come from Debian's source packages of the versions
# the native build uses, cross-built once and kept, keyed by those versions and the
# compiler's, under ${XDG_CACHE_HOME:-~/.cache}/talux/windows-deps; zlib is Debian's
# libz-mingw-w64-dev. The build-time tools (asset compiler, palette builder, module
# composer, the icon's maker) are the native ones of BUILD.
#
# Usage: tools/scripts/build-windows.sh OUTDIR   (BUILD: $TALUX_BUILD_DIR, default build; the
#        cross build goes to BUILD/windows; $TALUX_JOBS build jobs; TALUX_WINDOWS_TESTS=1
#        builds its unit tests too, with warnings as errors)
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/lib.sh
[ $# -eq 1 ] || { echo "usage: tools/scripts/build-windows.sh OUTDIR" >&2; exit 2; }
out=$1
build=${TALUX_BUILD_DIR:-build}
jobs=${TALUX_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
# Bump when the way the libraries are compiled changes.
recipe=2

# What the native tools' build needs, the cross compiler, zlib for it, wine to run the
# result, and what the sources are fetched and the zip is made with.
mapfile -t packages < <(packages_for build windows)
install_packages "${packages[@]}"

native_tools "$build" "$jobs" talux_asset_compiler talux_palette_builder talux_module_composer \
  talux_desktop_art talux_windows_icon

libraries=(libsdl2-dev libxmp-dev libpng-dev libspeexdsp-dev)
key=""
for p in "${libraries[@]}"; do key+="$(source_of "$p")-$(version_of "$p")_"; done
key+="zlib-$(version_of libz-mingw-w64-dev)_gcc-$($triple-gcc-posix -dumpversion)_r$recipe"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/talux/windows-deps
deps=$cache/$key
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# Runs a build step quietly, its log shown only when it fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "build-windows: failed: $*" >&2; exit 1; }
}

build_deps() {
  mkdir -p "$cache"
  local work
  work=$(mktemp -d "$cache/.work.XXXXXX")
  local specs=()
  for p in "${libraries[@]}"; do specs+=("$(source_of "$p")=$(version_of "$p")"); done
  local -A dir
  while read -r package _ folder; do dir[$package]=$folder; done \
    < <(tools/scripts/fetch-debian-sources.sh "$work" "${specs[@]}")
  local prefix=$work/prefix
  local sdl=${dir[$(source_of libsdl2-dev)]} xmp=${dir[$(source_of libxmp-dev)]}
  local png=${dir[$(source_of libpng-dev)]} speex=${dir[$(source_of libspeexdsp-dev)]}
  local cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_INSTALL_PREFIX="$prefix")
  local configure=(--host=$triple CC=$triple-gcc-posix --prefix="$prefix" --disable-shared
                   --enable-static)

  echo "build-windows: cross-building SDL2, libpng, libxmp and libspeexdsp (once)"
  quietly "$work/sdl.log" cmake -S "$sdl" -B "$work/sdl-build" "${cross[@]}" -DSDL_SHARED=OFF \
    -DSDL_STATIC=ON -DSDL_TEST=OFF
  quietly "$work/sdl.log" cmake --build "$work/sdl-build" -j "$jobs" --target install

  quietly "$work/png.log" cmake -S "$png" -B "$work/png-build" "${cross[@]}" -DPNG_SHARED=OFF \
    -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include
  quietly "$work/png.log" cmake --build "$work/png-build" -j "$jobs" --target install

  (cd "$xmp" && quietly "$work/xmp.log" ./configure "${configure[@]}" &&
     quietly "$work/xmp.log" make -j "$jobs" && quietly "$work/xmp.log" make install)
  # The static library's header declares its functions for a DLL unless told.
  sed -i 's/^Cflags: .*/& -DBUILDING_STATIC/' "$prefix/lib/pkgconfig/libxmp.pc"

  (cd "$speex" && quietly "$work/speex.log" ./configure "${configure[@]}" --disable-examples &&
     quietly "$work/speex.log" make -j "$jobs" && quietly "$work/speex.log" make install)

  # Their terms, which the zip carries: Debian's copyright files of their sources.
  mkdir -p "$prefix/share/licences"
  cp "$sdl/debian/copyright" "$prefix/share/licences/SDL2"
  cp "$png/debian/copyright" "$prefix/share/licences/libpng"
  cp "$xmp/debian/copyright" "$prefix/share/licences/libxmp"
  cp "$speex/debian/copyright" "$prefix/share/licences/speexdsp"

  # FFmpeg's headers of the native build's version, for loading its DLLs where present.
  for lib in libavformat libavcodec libavutil; do
    cp -r "/usr/include/x86_64-linux-gnu/$lib" "$prefix/include/"
  done

  # The pkg-config files name the folder they live in.
  sed -i "s|$prefix|$deps|g" "$prefix"/lib/pkgconfig/*.pc "$prefix"/lib/cmake/*/*.cmake
  rm -rf "$deps"
  mv "$prefix" "$deps"
  rm -rf "$work"
}

[ -f "$deps/lib/libspeexdsp.a" ] || build_deps

# The program, with the native tools making the assets.
windows=$build/windows
# Libraries of other versions: what the cross build found of the old ones goes.
if [ "$(cat "$windows/deps" 2>/dev/null)" != "$deps" ]; then
  rm -rf "$windows"
fi
# TALUX_WINDOWS_TESTS=1 (the tests' build): the unit tests too, warnings as errors.
tests=${TALUX_WINDOWS_TESTS:+ON}
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALUX_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DTALUX_TESTS="${tests:-OFF}" -DTALUX_WERROR="${tests:-OFF}" \
  -DTALUX_NATIVE_TOOLS="$(readlink -f "$build")" >/dev/null
echo "$deps" >"$windows/deps"
targets=(--target talux)
[ -z "$tests" ] || targets=()
cmake --build "$windows" -j "$jobs" "${targets[@]}"

# The zip: the program, how to run it, and the terms of everything in it; text with
# Windows' line ends.
version=$(sed -n 's/^talux (\([^)]*\)).*/\1/p;q' debian/changelog)
name=talux-$version-windows-x86_64
stage=$windows/zip/$name
rm -rf "$windows/zip"
mkdir -p "$stage" "$out"
cp "$windows/src/host/talux.exe" "$stage/"
$triple-strip "$stage/talux.exe"
sed "s/@VERSION@/$version/" data/windows/README.txt | sed 's/$/\r/' >"$stage/README.txt"
{
  echo "talux"
  echo "====="
  echo
  echo "The code is under the MIT licence, the art, music, fonts and texts (and what the"
  echo "program makes of them) under CC BY 4.0:"
  echo
  cat LICENSE
  echo
  cat LICENSE-art
  echo
  echo "talux.exe holds these libraries, each under its own terms below: SDL2, libpng,"
  echo "libxmp and speexdsp (Debian's copyright files of their sources), zlib, and the"
  echo "MinGW-w64 run-time with GCC's (its C++ library and threads)."
  for part in "$deps"/share/licences/* /usr/share/doc/libz-mingw-w64/copyright \
              /usr/share/doc/mingw-w64-x86-64-dev/copyright \
              /usr/share/doc/gcc-mingw-w64-base/copyright; do
    title=$(basename "$part")
    [ "$title" = copyright ] && title=$(basename "$(dirname "$part")")
    echo
    echo "$title"
    echo "$title" | sed 's/./=/g'
    echo
    cat "$part"
  done
} | sed 's/$/\r/' >"$stage/LICENSE.txt"
zipfile=$(readlink -f "$out")/$name.zip
rm -f "$zipfile"
(cd "$windows/zip" && zip -q -X -r "$zipfile" "$name")
echo "build-windows: $out/$name.zip"
