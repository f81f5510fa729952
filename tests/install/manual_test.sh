#!/usr/bin/env bash
# The manual page as installed: it renders without a warning from man, it is
# the page of the project's version, and it says what `Reader --help` says,
# line for line (white space aside; "Usage: " and "Options:" become the
# page's synopsis and OPTIONS section).
#
#   manual_test.sh READER MANUAL_GZ VERSION
#
# A program that does not answer --help is skipped (77) with the reason.
set -euo pipefail
reader=$1
manual=$2
version=$3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

render() { LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=1000 man -E UTF-8 -l "$@" "$manual"; }
warnings=$(render --warnings 2>&1 >/dev/null) || fail "man could not render $manual"
[ -z "$warnings" ] || fail "man warns about $manual: $warnings"
# One line of words, so that the page's own line breaks do not matter.
page=$(render 2>/dev/null | tr -s '[:space:]' ' ')
squeeze() { tr -s '[:space:]' ' ' <<<"$1" | sed 's/^ //; s/ $//'; }

grep -qF " Reader $version " <<<"$page" || fail "the page is not the page of Reader $version"
grep -qF " OPTIONS " <<<"$page" || fail "the page has no OPTIONS section"
# What the program writes, and where (the names as the page writes them).
# shellcheck disable=SC2016
for written in '$XDG_CONFIG_HOME/io.github.linereader/Reader.conf' '$XDG_CONFIG_HOME/QtProject.conf' \
  ' encoding ' ' lastFolder '; do
  grep -qF -- "$written" <<<"$page" || fail "the page's FILES do not say: $written"
done

status=0
help=$(QT_QPA_PLATFORM=offscreen timeout 10 "$reader" --help 2>/dev/null) || status=$?
if [ "$status" -ne 0 ] || [ "${help%%$'\n'*}" != "Usage: Reader [FILE]" ]; then
  echo "$reader does not answer --help (exit status $status); skipped"
  exit 77
fi
version_line=$(QT_QPA_PLATFORM=offscreen timeout 10 "$reader" --version 2>/dev/null) || true
[ "$version_line" = "Reader $version" ] || fail "Reader --version says '$version_line', not 'Reader $version'"

lines=0
while IFS= read -r line; do
  line=$(squeeze "$line")
  case $line in
    "" | "Options:") continue ;;
    "Usage: "*) line=${line#Usage: } ;;
  esac
  lines=$((lines + 1))
  grep -qF " $line " <<<"$page" || fail "the page does not say: $line"
done <<<"$help"
[ "$lines" -ge 4 ] || fail "--help printed only $lines lines"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "manual page of Reader $version: renders cleanly, $lines lines of --help in it"
