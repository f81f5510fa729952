#!/usr/bin/env bash
# Loads that race a writer, as another user. RUNS times, as root: a 1 GiB
# file of root's in a folder others may pass but not list is written over
# with new content, in one pwrite (KIND pwrite) or through a shared writable
# mapping (KIND mmap), which starts just before reader-probe loads it as
# nobody (no lease: not the owner). A load may give the old lines, the new
# ones, or fail as changed; any other count of lines is a mixed success.
#   writer_trial.sh PATH-TO-READER-PROBE KIND [RUNS] [FOLDER]
set -uo pipefail
probe=${1:?usage: writer_trial.sh PATH-TO-READER-PROBE pwrite|mmap [RUNS] [FOLDER]}
kind=${2:?usage: writer_trial.sh PATH-TO-READER-PROBE pwrite|mmap [RUNS] [FOLDER]}
runs=${3:-20}
[ "$(id -u)" = 0 ] || { echo "writer_trial.sh: needs root (the writer is root, the reader nobody)" >&2; exit 2; }
dir=$(mktemp -d "${4:-${TMPDIR:-/tmp}}/reader-writers-XXXXXX")
trap 'rm -rf "$dir"' EXIT
chmod 0711 "$dir"
size=1073741824
yes "$(printf 'a%.0s' {1..99})" | head -c "$size" >"$dir/old.txt"
old_lines=$(((size + 99) / 100))
new_lines=$(((size + 49) / 50))
cat >"$dir/writer.py" <<'PY'
import mmap, os, sys
kind, path = sys.argv[1], sys.argv[2]
size = os.path.getsize(path)
line = b"b" * 49 + b"\n"
new = (line * (size // len(line) + 1))[:size]
fd = os.open(path, os.O_RDWR)
if kind == "mmap":
    pages = mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    print("starting", flush=True)
    pages[:] = new
    pages.close()
else:
    print("starting", flush=True)
    assert os.pwrite(fd, new, 0) == size
os.close(fd)
PY
old=0 new=0 failed=0 mixed=0
for ((r = 1; r <= runs; r++)); do
  cp "$dir/old.txt" "$dir/data.txt"
  chmod 0644 "$dir/data.txt"
  # Until the file's times are no longer those of a file changed just now.
  sleep 6
  coproc writer { python3 "$dir/writer.py" "$kind" "$dir/data.txt"; }
  read -r _ <&"${writer[0]}"
  said=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$probe" "$dir/data.txt" 2>&1)
  status=$?
  # shellcheck disable=SC2154 # writer_PID is set by coproc
  wait "$writer_PID"
  if [ "$status" != 0 ]; then
    failed=$((failed + 1)) verdict="failed: $said"
  elif [ "$said" = "lines $old_lines" ]; then
    old=$((old + 1)) verdict="old lines"
  elif [ "$said" = "lines $new_lines" ]; then
    new=$((new + 1)) verdict="new lines"
  else
    mixed=$((mixed + 1)) verdict="MIXED: $said"
  fi
  echo "run $r: $verdict"
done
echo "$kind, $runs runs: old $old, new $new, failed $failed, mixed $mixed"
