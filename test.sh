#!/usr/bin/env bash
# Sets up (first time), builds with warnings as errors and runs every test; builds and
# checks the Debian package; then the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the window's cases, where the threads of real-time play
# meet, under ThreadSanitizer.
# ./test.sh --quick: the quick loop while working: the plain build, its tests without the
# window's real-time cases and the page, and the style check; no package, no sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac

tools/scripts/setup-debian.sh build -DTALUX_WERROR=ON
if ((quick)); then
  (cd build && ctest --output-on-failure -j "$jobs" -LE "window|web|wine")
  tools/scripts/check-style.sh --sources-only
  exit 0
fi
(cd build && ctest --output-on-failure -j "$jobs")

# The house format on every file, clang-tidy on the program's and the tools' sources (the
# tests' too is a longer run: tools/scripts/check-style.sh with no option).
tools/scripts/check-style.sh --sources-only

# The Debian package, built from a copy of the checkout (its log in build-deb/), then checked.
mkdir -p build-deb
tools/scripts/build-deb.sh build-deb >build-deb/build.log 2>&1 ||
  { tail -n 60 build-deb/build.log; echo "The package did not build: build-deb/build.log"; exit 1; }
tests/package/check-deb.sh build-deb

tools/scripts/setup-debian.sh build-asan -DTALUX_WERROR=ON -DTALUX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -LE "no-sanitize|renderer")

# Only what those cases run; Mesa's threads (the renderer cases) are not ours to check.
TALUX_TARGETS="talux xclose" tools/scripts/setup-debian.sh build-tsan -DTALUX_WERROR=ON \
  -DTALUX_SANITIZE=thread
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
   ctest --output-on-failure -j "$jobs" -L window -LE renderer)
