#!/usr/bin/env bash
# Builds the Debian package of talux into OUTDIR (default: build-deb), installing what the
# build needs first (tools/scripts/packages' for deb; the install needs root or sudo). The
# build works on a copy of the source, so the checkout and the folder above it stay as they
# were.
# Usage: tools/scripts/build-deb.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/lib.sh
out=$(realpath -m "${1:-build-deb}")

mapfile -t packages < <(packages_for deb)
# debian/control's Build-Depends are installed from the list: each must be there, which is
# checked here on any machine rather than missed on a fresh one.
mapfile -t needs < <(awk '/^[^ \t]/ { on = ($0 ~ /^Build-Depends:/) } on' debian/control |
  sed 's/^Build-Depends://' | tr ',|' '\n\n' |
  sed 's/[[(<].*//; s/[[:space:]]//g; s/^debhelper-compat$/debhelper/' | grep .)
for p in "${needs[@]}"; do
  if ! printf '%s\n' "${packages[@]}" | grep -qxF "$p"; then
    echo "build-deb: debian/control's Build-Depends name $p, which tools/scripts/packages" \
      "does not list for deb" >&2
    exit 1
  fi
done
install_packages "${packages[@]}"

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
