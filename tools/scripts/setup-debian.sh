#!/usr/bin/env bash
# Installs what talux needs to build, play and test on Debian (every package of
# tools/scripts/packages), then builds it. The package install needs root (or sudo);
# everything after it runs as you.
# Usage: tools/scripts/setup-debian.sh [BUILD_DIR [extra cmake arguments...]]
# TALUX_TARGETS="a b" builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/lib.sh

mapfile -t packages < <(packages_for)
install_packages "${packages[@]}"

build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# shellcheck disable=SC2086 # a list of targets
cmake --build "$build" -j "$(nproc)" ${TALUX_TARGETS:+--target $TALUX_TARGETS}
