#!/usr/bin/env bash
# Runs reader-probe --hex on small files and compares the lines it prints,
# then checks its options, error output and exit statuses.
#   lines_test.sh PATH-TO-READER-PROBE
set -euo pipefail
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# check NAME CONTENT-HEX EXPECTED-OUTPUT: the file's bytes as hex pairs
# separated by blanks; the whole expected output, every line ended by LF.
check() {
  local name=$1 content=$2 expected=$3 file="$dir/$1" escaped=""
  local byte
  for byte in $content; do escaped+="\\x$byte"; done
  printf '%b' "$escaped" >"$file"
  "$probe" --hex "$file" >"$file.out"
  printf '%s' "$expected" >"$file.want"
  if ! cmp -s "$file.out" "$file.want"; then
    printf 'FAIL %s\n--- expected\n%s--- got\n%s' "$name" "$expected" "$(cat -A "$file.out")"
    failures=$((failures + 1))
  fi
}

# The split's own rule is tested with the split; here only that the file
# reaches it whole and the probe prints what came out: an empty file, and one
# with each line end, an empty line, bytes above 0x7F, blanks and a NUL after
# which nothing counts.
check empty "" $'lines 0\n'
check mixed "61 0D 0A 0D 62 0A 0A D6 D0 09 20 00 63 0A" $'lines 5\n61\n\n62\n\nd6d00920\n'

# Options before or after the file, and the time.
printf 'a\nb\n' >"$dir/two"
got=$("$probe" "$dir/two" --time --hex)
if ! [[ "$(sed -n 2p <<<"$got")" =~ ^load_ms\ [0-9]+(\.[0-9]+)?$ ]] ||
  [ "$(printf '%s\n' "$got" | sed -n '1p;3,$p')" != $'lines 2\n61\n62' ]; then
  printf 'FAIL --time\n%s\n' "$got"
  failures=$((failures + 1))
fi

# An error: class and message on stderr, status 1, nothing on stdout.
status=0
out=$(cd "$dir" && "$probe" missing.txt 2>"$dir/err") || status=$?
err=$(cat "$dir/err")
want="EFOpenError: Cannot open file \"$(cd "$dir" && pwd)/missing.txt\". No such file or directory"
if [ $status -ne 1 ] || [ -n "$out" ] || [ "$err" != "$want" ]; then
  printf 'FAIL missing file: status %s, out [%s], err [%s]\n' "$status" "$out" "$err"
  failures=$((failures + 1))
fi

# Control bytes in a path reach the terminal escaped, and so does a backslash.
odd=$(printf 'esc\033[31m\\back\nline')
mkdir "$dir/$odd"
status=0
"$probe" "$dir/$odd/missing.txt" >/dev/null 2>"$dir/err" || status=$?
want="EFOpenError: Cannot open file \"$dir/esc\\x1b[31m\\\\back\\x0aline/missing.txt\". No such file or directory"
if [ $status -ne 1 ] || [ "$(cat "$dir/err")" != "$want" ]; then
  printf 'FAIL escapes: status %s, err [%s]\n' "$status" "$(cat -A "$dir/err")"
  failures=$((failures + 1))
fi

# Wrong usage: status 2.
for args in "" "--bogus $dir/two" "$dir/two $dir/two"; do
  status=0
  # shellcheck disable=SC2086
  "$probe" $args >/dev/null 2>&1 || status=$?
  if [ $status -ne 2 ]; then
    printf 'FAIL usage [%s]: status %s\n' "$args" "$status"
    failures=$((failures + 1))
  fi
done

[ $failures -eq 0 ] && echo "all lines as expected"
exit $((failures > 0))
