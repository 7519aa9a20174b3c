#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages into WORK, with a private apt state there:
# deb-src twins of the machine's own deb lines, so that nothing of the system's apt changes.
# A version the archive no longer has (a security update replaced it) gives way to the
# newest one of the same upstream release, which the script says.
# Prints one "PACKAGE VERSION DIRECTORY" line for each package fetched.
# Usage: tools/scripts/fetch-debian-sources.sh WORK PACKAGE=VERSION...
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: tools/scripts/fetch-debian-sources.sh WORK PACKAGE=VERSION..." >&2
  exit 2
fi
work=$(readlink -f "$1")
shift
state=$work/apt
mkdir -p "$state/sources.d" "$state/lists/partial" "$state/cache/archives/partial"
: >"$state/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$state/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$state/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources.d/$(basename "$f")"
done
options=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/sources.d"
         -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Debug::NoLocking=1
         -o APT::Sandbox::User="$(id -un)")
apt-get -q "${options[@]}" update >/dev/null

wanted=()
for spec in "$@"; do
  package=${spec%%=*} version=${spec#*=}
  available=$(apt-cache "${options[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p')
  if ! grep -qxF "$version" <<<"$available"; then
    upstream=${version%-*}
    newest=$(grep -F "$upstream-" <<<"$available" | sort -V | tail -1 || true)
    [ -n "$newest" ] || { echo "fetch-debian-sources: no source of $package $upstream" >&2; exit 1; }
    echo "fetch-debian-sources: $package $version is gone from the archive: using $newest" >&2
    version=$newest
  fi
  wanted+=("$package=$version")
done
(cd "$work" && apt-get -q "${options[@]}" source "${wanted[@]}" >/dev/null 2>&1) ||
  { echo "fetch-debian-sources: cannot fetch ${wanted[*]}" >&2; exit 1; }
for spec in "${wanted[@]}"; do
  package=${spec%%=*} version=${spec#*=}
  upstream=${version#*:}
  upstream=${upstream%-*}
  echo "$package $version $work/$package-$upstream"
done
