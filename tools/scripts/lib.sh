# shellcheck shell=bash
# What the scripts share, sourced by them: whether a Debian package is installed, a command
# run as root, the one list of the packages talux needs (packages, beside this file), the
# source package an installed one comes from, and the native build's tools that the cross
# builds run.

# is_installed PACKAGE: whether dpkg holds it installed.
is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# as_root COMMAND...: the command as root; through sudo for anyone else.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# packages_for [USE...]: the listed packages for any of those uses (every one when none is
# named), less those that give way to another installed here (unless:OTHER).
packages_for() {
  local package uses word use wanted skip
  while read -r package uses; do
    [ -n "$package" ] || continue
    wanted=$(($# == 0)) skip=0
    for word in $uses; do
      case "$word" in
        unless:*) ! is_installed "${word#unless:}" || skip=1 ;;
        *) for use in "$@"; do [ "$word" != "$use" ] || wanted=1; done ;;
      esac
    done
    ((wanted && !skip)) && echo "$package"
  done < <(sed 's/#.*//' "${BASH_SOURCE[0]%/*}/packages")
  return 0
}

# install_packages PACKAGE...: installs those not installed yet, saying which. With
# TALUX_NO_INSTALL set (as the tests run the scripts) installs nothing: names those missing
# and fails.
install_packages() {
  local p missing=()
  for p in "$@"; do is_installed "$p" || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  if [ -n "${TALUX_NO_INSTALL:-}" ]; then
    echo "Not installed: ${missing[*]} (tools/scripts/setup-debian.sh installs them)" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# source_of PACKAGE, version_of PACKAGE: the name and the version of the Debian source
# package an installed package was built from.
source_of() { dpkg-query -W -f='${source:Package}' "$1"; }
version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# native_tools BUILD JOBS TARGET...: the build-time tools of the native build in BUILD
# (configured without tests where it is not yet), which the web and Windows builds run.
native_tools() {
  local build=$1 jobs=$2
  shift 2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALUX_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" -j "$jobs" --target "$@" >/dev/null
}
