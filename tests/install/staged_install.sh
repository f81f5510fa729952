#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks that every file the desktop
# needs is there: the program (when it is built), the desktop entry, the
# AppStream metadata, the icon at each size, each PNG as large as its folder
# says, the manual page, the changelog and the copyright. The installed desktop
# entry and metadata must also validate.
#
#   staged_install.sh BUILD_DIR EXPECT_PROGRAM(0|1)
set -euo pipefail
build=$1
expect_program=$2
id=io.github.linereader.Reader

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Width and height from a PNG's header (IHDR: bytes 16 to 23, big-endian).
png_size() {
  local b
  read -r -a b < <(od -An -v -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

expected=(
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/Reader.1.gz
  share/doc/reader/changelog.gz
  share/doc/reader/copyright
)
for size in 16 24 32 48 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
if [ "$expect_program" = 1 ]; then
  expected+=(bin/Reader)
  [ -x "$stage/bin/Reader" ] || fail "bin/Reader is not executable"
fi

for path in "${expected[@]}"; do
  [ -f "$stage/$path" ] || fail "missing $path"
done

# Nothing else is installed. (Looked up in a table, not by a pipe into grep -q,
# which under pipefail could fail the check with SIGPIPE.)
declare -A wanted
for path in "${expected[@]}"; do wanted[$path]=1; done
while IFS= read -r path; do
  [ -n "${wanted[$path]:-}" ] || fail "unexpected file $path"
done < <(cd "$stage" && find . -type f -printf '%P\n')

for size in 16 24 32 48 256; do
  png="$stage/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || continue
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  got=$(png_size "$png")
  [ "$got" = "${size}x${size}" ] || fail "$png is $got, not ${size}x${size}"
done
grep -q '<svg' "$stage/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not SVG"
for path in share/man/man1/Reader.1.gz share/doc/reader/changelog.gz; do
  gzip -t "$stage/$path" 2>/dev/null || fail "$path is not gzip"
done

desktop-file-validate "$stage/share/applications/$id.desktop" || fail "desktop entry does not validate"
if ! appstreamcli validate --no-net --strict "$stage/share/metainfo/$id.metainfo.xml" >/dev/null; then
  appstreamcli validate --no-net --strict --explain "$stage/share/metainfo/$id.metainfo.xml" >&2 || true
  fail "metainfo does not validate"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "staged install: ${#expected[@]} files in place"
