#!/usr/bin/env bash
# Checks a manual page of talux: it renders without warnings, and it names every option
# the program's --help lists and every environment variable the sources read. A new
# option or variable fails here until data/talux.6.in documents it.
# Usage: tests/package/check-manual.sh PAGE PROGRAM SOURCES   (PAGE plain or gzipped)
set -euo pipefail
page=${1:?usage: check-manual.sh PAGE PROGRAM SOURCES}
program=${2:?usage: check-manual.sh PAGE PROGRAM SOURCES}
sources=${3:?usage: check-manual.sh PAGE PROGRAM SOURCES}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ -f "$page" ] || { echo "FAIL: no manual page $page" >&2; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || warnings+=" (man failed)"
[ -z "$warnings" ] || fail "man -l $page: $warnings"
text=$(zcat -f "$page")
grep -q '^\.TH TALUX 6 ' <<<"$text" || fail "the manual page has no section 6 title"

help=$("$program" --help)
for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$text" || fail "the manual page lacks $option"
done
for variable in $(grep -rohE 'getenv\("[A-Za-z_0-9]+"\)' "$sources" |
                  sed 's/.*("\(.*\)")/\1/' | sort -u); do
  grep -qF -- "$variable" <<<"$text" || fail "the manual page lacks the variable $variable"
done

if ((failures)); then
  echo "$failures manual page check(s) failed; the page is data/talux.6.in" >&2
  exit 1
fi
echo "ok: manual page: no warnings, every option and variable"
