#!/usr/bin/env bash
# Sets up (first time), builds with warnings as errors and runs every test; then again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

tools/setup-debian.sh build -DTALUX_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs")

tools/setup-debian.sh build-asan -DTALUX_WERROR=ON -DTALUX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -LE no-sanitize)
