#!/usr/bin/env bash
# Checks the Debian package that `./dev package` leaves in build-package/:
# its name, its control fields and that it holds exactly the installed files.
# Building the package takes a full release build, so this check does not
# make one: without a package of the current version it is skipped (77).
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
for dep in libc6 libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -q "^ *$dep\b" <<<"$depends" || fail "Depends lacks $dep: $(field Depends)"
done

expected=(
  "./usr/bin/Reader"
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 24 32 48 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing")
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$files" || fail "missing $path"
done
while IFS= read -r path; do
  printf '%s\n' "${expected[@]}" | grep -qxF "$path" || fail "unexpected file $path"
done <<<"$files"
grep -q '^-rwxr-xr-x .* \./usr/bin/Reader$' <<<"$listing" || fail "/usr/bin/Reader is not executable"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): ${#expected[@]} files, Depends: $(field Depends)"
