#!/usr/bin/env bash
# Checks the Debian package that `./dev package` leaves in build-package/:
# its name, its control fields, that it holds exactly the installed files, its
# manual page, changelog and copyright, and, where lintian is installed, that
# lintian finds no error and no warning in it. Building the package takes a
# release build of its own, so this check does not make one: without a
# package of the current version it is skipped (77). `./dev test` makes the
# package first.
#
#   deb_contents.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2
id=io.github.linereader.Reader
arch=$(dpkg --print-architecture)
deb="$source_dir/build-package/reader_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "no package $deb (make one with ./dev package); skipped"
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = reader ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# Found by dpkg-shlibdeps from the program's libraries.
depends=$(field Depends | tr ',' '\n')
for dep in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libpcre2-8-0; do
  grep -q "^ *$dep\b" <<<"$depends" || fail "Depends lacks $dep: $(field Depends)"
done
# The file dialog and the message boxes speak the user's language with them.
# (Matched in a here-string: under pipefail, grep -q leaving a pipe early
# could fail the check with SIGPIPE.)
recommends=$(field Recommends | tr ',' '\n')
grep -qx ' *qt6-translations-l10n' <<<"$recommends" ||
  fail "Recommends lacks qt6-translations-l10n: $(field Recommends)"

doc=./usr/share/doc/reader
expected=(
  "./usr/bin/Reader"
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg"
  "./usr/share/man/man1/Reader.1.gz"
  "$doc/changelog.gz"
  "$doc/copyright"
)
for size in 16 24 32 48 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing")
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$files" || fail "missing $path"
done
declare -A wanted
for path in "${expected[@]}"; do wanted[$path]=1; done
while IFS= read -r path; do
  [ -n "${wanted[$path]:-}" ] || fail "unexpected file $path"
done <<<"$files"
grep -q '^-rwxr-xr-x .* \./usr/bin/Reader$' <<<"$listing" || fail "/usr/bin/Reader is not executable"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

# The manual page: the program's own, of this version.
if manual=$(gzip -dc "$unpacked/usr/share/man/man1/Reader.1.gz" 2>/dev/null); then
  grep -q '^\.TH READER 1 .*"Reader '"$version"'"' <<<"$manual" || fail "the manual page is not Reader $version's"
else
  fail "the manual page is not gzip"
fi

# The changelog's latest entry is this package and this version.
if gzip -dc "$unpacked/$doc/changelog.gz" >"$unpacked/changelog" 2>/dev/null; then
  got=$(dpkg-parsechangelog -l "$unpacked/changelog" -S Source)/$(dpkg-parsechangelog -l "$unpacked/changelog" -S Version)
  [ "$got" = "reader/$version" ] || fail "the changelog's latest entry is $got, not reader/$version"
else
  fail "the changelog is not gzip"
fi

# The copyright file is machine-readable and carries the project's licence.
copyright="$unpacked/$doc/copyright"
[ "$(head -n1 "$copyright")" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no Files: * paragraph"
# The licence text, each line indented by one space and empty lines as " .".
licence=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /')
if ! grep -qxF -- "$(head -n1 <<<"$licence")" "$copyright" || [[ "$(cat "$copyright")" != *"$licence"* ]]; then
  fail "the copyright file does not carry the text of LICENSE"
fi

if command -v lintian >/dev/null 2>&1; then
  # lintian's own exit status also counts pedantic and informational tags;
  # only errors and warnings fail the package.
  tags=$(lintian --fail-on none "$deb" 2>/dev/null) || fail "lintian could not check the package"
  bad=$(grep -E '^[EW]: ' <<<"$tags" || true)
  [ -z "$bad" ] || fail "lintian: $bad"
  lintian_note="lintian: no error, no warning"
else
  lintian_note="lintian not installed, not run"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): ${#expected[@]} files, Depends: $(field Depends); $lintian_note"
