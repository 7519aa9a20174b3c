#!/usr/bin/env bash
# Checks the Debian package that tools/scripts/build-deb.sh built into DIR: lintian without errors
# or warnings, the menu entry, the AppStream data, the manual page (check-manual.sh), and
# the unpacked program itself.
# Usage: tests/package/check-deb.sh DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:?usage: tests/package/check-deb.sh DIR}

# Its tools are installed by tools/scripts/setup-debian.sh, as test.sh runs it.
source tools/scripts/lib.sh
mapfile -t packages < <(packages_for check)
TALUX_NO_INSTALL=1 install_packages "${packages[@]}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
changes=$dir/talux_${version}_${arch}.changes
deb=$dir/talux_${version}_${arch}.deb
[ -f "$deb" ] && [ -f "$changes" ] || { echo "FAIL: no $deb and $changes" >&2; exit 1; }

# Lintian: info and pedantic tags are shown; errors and warnings fail.
if lintian --display-info --pedantic --fail-on error,warning "$changes" 2> >(grep -v 'root privileges' >&2); then
  pass "lintian: no errors or warnings"
else
  fail "lintian"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
root=$scratch/root

desktop=$root/usr/share/applications/talux.desktop
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $out"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root/usr/games/$exec_name" ] || fail "the menu entry runs '$exec_name', not in /usr/games"
# The icon at each size the desktop looks for, each a PNG of its size.
for size in 16 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
  if [ -f "$icon" ] && python3 - "$icon" "$size" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read(33)
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
width, height = struct.unpack('>II', data[16:24])
assert (width, height) == (int(sys.argv[2]),) * 2, f'{width}x{height}'
EOF
  then
    pass "icon $icon_name: ${size}x${size} PNG"
  else
    fail "icon $icon_name: no ${size}x${size} PNG in the hicolor theme"
  fi
done

# The AppStream data alone, then with the menu entry it launches.
metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml')
if [ "$(echo "$metainfo" | wc -l)" -eq 1 ] && appstreamcli validate --no-net "$metainfo" &&
  appstreamcli validate-tree --no-net "$root"; then
  pass "appstreamcli validate and validate-tree --no-net"
else
  fail "appstreamcli validate"
fi
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the AppStream data's release is not $version"

program=$root/usr/games/talux
if [ "$("$program" --version)" = "talux $version" ]; then
  pass "--version: talux $version"
else
  fail "--version says '$("$program" --version)', the package is $version"
fi
tests/package/check-manual.sh "$root/usr/share/man/man6/talux.6.gz" "$program" src ||
  fail "the installed manual page"

mkdir "$scratch/run"
if out=$(cd "$scratch/run" && "$program" --timedemo --card none) &&
  grep -qE '^timedemo: [0-9]+ frames, ' <<<"$out"; then
  pass "--timedemo --card none: ${out##*$'\n'}"
else
  fail "--timedemo --card none: $out"
fi
[ -z "$(ls -A "$scratch/run")" ] || fail "--timedemo left files behind: $(ls -A "$scratch/run")"
# A short video: FFmpeg's libraries, which the package recommends, load and write it.
mkdir "$scratch/video"
if (cd "$scratch/video" && "$program" --video show.nut --key-at 100 --card none >/dev/null 2>&1) &&
  [ "$(ls -A "$scratch/video")" = show.nut ] && [ -s "$scratch/video/show.nut" ]; then
  pass "--video show.nut --key-at 100"
else
  fail "--video show.nut --key-at 100: $(ls -A "$scratch/video")"
fi

if ((failures)); then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
