#!/usr/bin/env bash
# Builds the Debian package of talux into OUTDIR (default: build-deb), installing what the
# build needs first (the package install needs root or sudo). The build works on a copy of
# the source, so the checkout and the folder above it stay as they were.
# Usage: tools/build-deb.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "Installing: dpkg-dev"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq dpkg-dev
fi
# debian/control holds the build's needs.
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "Installing the package's build dependencies"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq ./
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/talux"
if [ -e .git ]; then
  # What git tracks or would track, as it is in the checkout now.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null --files-from=- -cf - | tar -xf - -C "$work/talux"
else
  tar --exclude='./build*' --exclude='./out' -cf - . | tar -xf - -C "$work/talux"
fi

# As many jobs as there are processors, unless DEB_BUILD_OPTIONS says otherwise.
options=${DEB_BUILD_OPTIONS:-}
[[ " $options " == *" parallel="* ]] || options="$options parallel=$(nproc)"
(cd "$work/talux" && DEB_BUILD_OPTIONS="${options# }" dpkg-buildpackage -b -us -uc)

mkdir -p "$out"
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.changes' -o -name '*.buildinfo' \) \
  -exec mv -f -t "$out" {} +
echo "Built in $out:"
ls "$out"
