#!/usr/bin/env bash
# Checks C++ files against .clang-format and .clang-tidy; fails listing the files at fault.
# Usage: tools/scripts/check-style.sh [--fix] [--sources-only] [--build DIR] [FILES...]
#   FILES           tracked .cpp and .h files (default: all of them)
#   --fix           rewrite the files in the house format instead of checking it
#   --sources-only  clang-tidy on src/ and tools/ only (the tests' GoogleTest headers make
#                   it three times slower there); clang-format still sees every file
#   --build DIR     the build whose compile_commands.json clang-tidy uses (default: build)
# A header is tidied through the sources that include it, or through its own .cpp when it
# is named alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

fix=0
sourcesOnly=0
build=build
files=()
while (($#)); do
  case "$1" in
    --fix) fix=1 ;;
    --sources-only) sourcesOnly=1 ;;
    --build) build=${2:?--build needs a directory}; shift ;;
    --help|-h) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "check-style: unknown option $1" >&2; exit 2 ;;
    *) files+=("$1") ;;
  esac
  shift
done

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || { echo "check-style: $tool is not installed" >&2; exit 1; }
done

# Only the tree's own C++ files (tracked, or new and not ignored): generated data and build
# trees are never checked.
mapfile -t tracked < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if ((${#files[@]})); then
  declare -A isTracked=()
  for f in "${tracked[@]}"; do isTracked[$f]=1; done
  chosen=()
  for f in "${files[@]}"; do
    f=$(realpath --relative-to="$root" -- "$f")
    if [[ -n ${isTracked[$f]:-} ]]; then chosen+=("$f")
    elif [[ $f == *.cpp || $f == *.h ]]; then echo "check-style: not a tracked file: $f" >&2; exit 2
    fi
  done
else
  chosen=("${tracked[@]}")
fi
((${#chosen[@]})) || exit 0

jobs=$(nproc)
if ((fix)); then
  printf '%s\0' "${chosen[@]}" | xargs -0 -P "$jobs" -n 16 clang-format -i
  echo "check-style: formatted ${#chosen[@]} files"
  exit 0
fi

failed=0
# The files whose formatting differs, each with the change clang-format would make.
unformatted=$(printf '%s\0' "${chosen[@]}" | xargs -0 -P "$jobs" -I{} sh -c \
  'clang-format "$1" | cmp -s - "$1" || echo "$1"' _ {} | sort)
if [[ -n $unformatted ]]; then
  while read -r f; do clang-format "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true; done <<<"$unformatted" >&2
  echo "check-style: not in the house format (tools/scripts/check-style.sh --fix FILES" \
    "rewrites them):" >&2
  sed 's/^/  /' <<<"$unformatted" >&2
  failed=1
fi

db="$build/compile_commands.json"
if [[ ! -f $db ]]; then
  echo "check-style: $db is missing: configure and build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi

# The sources to tidy: each named .cpp, and the .cpp beside each named header.
declare -A tidy=()
for f in "${chosen[@]}"; do
  src=$f
  [[ $f == *.h ]] && src=${f%.h}.cpp
  ((sourcesOnly)) && [[ $src != src/* && $src != tools/* ]] && continue
  [[ -f $src ]] && grep -qF "\"$root/$src\"" "$db" && tidy[$src]=1
done

if ((${#tidy[@]})); then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  # One file a run, so each finding names its file; the header filter keeps system and
  # generated headers out. The build's warnings are GCC's: clang's -Wconversion would add
  # sign conversions, which the build does not ask for.
  printf '%s\0' "${!tidy[@]}" | xargs -0 -P "$jobs" -I{} sh -c '
    log="$2/$(echo "$3" | tr / _)"
    clang-tidy -p "$1" --quiet --header-filter="$4" --extra-arg=-Wno-sign-conversion "$3" \
      >"$log" 2>&1 && rm -f "$log"; true' \
    _ "$build" "$out" {} "^$root/(src|tests|tools)/"
  faulty=0
  for log in "$out"/*; do
    [[ -e $log ]] || continue
    grep -v '^[0-9]* warnings\? generated\.$' "$log" >&2
    faulty=$((faulty + 1))
  done
  if ((faulty)); then
    echo "check-style: clang-tidy found faults in $faulty files" >&2
    failed=1
  fi
fi

if ((failed)); then exit 1; fi
echo "check-style: ${#chosen[@]} files clean (clang-tidy on ${#tidy[@]})"
