#!/usr/bin/env bash
# Installs what talux needs to build, play and test on Debian, then builds it.
# The package install needs root (or sudo); everything after it runs as you.
# Usage: tools/setup-debian.sh [BUILD_DIR [extra cmake arguments...]]
# TALUX_TARGETS="a b" builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libxmp-dev libspeexdsp-dev
          libpulse-dev libgtest-dev libgmock-dev libbenchmark-dev python3 xvfb xdotool x11-utils imagemagick
          libx11-dev
          # the window tests: a window manager for fullscreen, and Mesa's software
          # rasteriser behind SDL's OpenGL and OpenGL ES 2 renderers (the sound server
          # they play to is test.sh's)
          openbox libgl1 libglx-mesa0 libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri
          pulseaudio-utils
          # the page: emscripten and Debian's sources to build it, Chromium to drive it
          emscripten dpkg-dev brotli chromium chromium-driver python3-selenium
          # the manual page's check; the package's checks; the style check
          man-db lintian desktop-file-utils appstream clang-format clang-tidy
          # --video: FFmpeg's libraries, and its tools to decode the files in the tests
          libavformat-dev libavcodec-dev libavutil-dev ffmpeg
          # Windows: the cross compiler, zlib for it, wine to run the result, the zip
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 zip)
tools/install-packages.sh "${packages[@]}"

build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086 # a list of targets
cmake --build "$build" -j "$(nproc)" ${TALUX_TARGETS:+--target $TALUX_TARGETS}
