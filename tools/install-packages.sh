#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet (as root, or
# through sudo); says which. With --check, or with TALUX_NO_INSTALL set (as the tests run
# it), installs nothing: names those missing and fails.
# Usage: tools/install-packages.sh [--check] PACKAGE...
set -euo pipefail
check=${TALUX_NO_INSTALL:+1}
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [ -n "$check" ]; then
  echo "Not installed: ${missing[*]} (tools/setup-debian.sh installs them)" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
