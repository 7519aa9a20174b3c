#!/usr/bin/env bash
# Sets up (first time), builds the program alone and plays the intro in a window. Options
# go to talux.
set -euo pipefail
cd "$(dirname "$0")"
TALUX_TARGETS=talux tools/scripts/setup-debian.sh build
exec build/src/host/talux "$@"
