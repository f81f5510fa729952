#!/usr/bin/env bash
# A shown file cut while its holder cannot answer. RUNS times: the lease
# probe loads a 1 GiB file of the caller's own (shown from the page cache),
# is stopped, another process cuts the file (waiting out the lease-break
# time), the probe goes on and reads every line. Prints each run and a
# summary; any run that ends by a signal (135: SIGBUS) is a fault.
#   stop_cut_trial.sh PATH-TO-READER-LEASE-PROBE [RUNS] [FOLDER]
# Lowering /proc/sys/fs/lease-break-time (as root, to 10: the least at which
# files are shown from the page cache) makes each run take about that long.
set -uo pipefail
probe=${1:?usage: stop_cut_trial.sh PATH-TO-READER-LEASE-PROBE [RUNS] [FOLDER]}
runs=${2:-20}
dir=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/reader-stop-cut-XXXXXX")
trap 'rm -rf "$dir"' EXIT
yes "the quick brown fox jumps over the lazy dog 0123456789" | head -c 1073741824 >"$dir/master.txt"
ok=0 faulted=0 other=0
for ((r = 1; r <= runs; r++)); do
  cp "$dir/master.txt" "$dir/shown.txt"
  rm -f "$dir/go"
  mkfifo "$dir/go"
  "$probe" --hold "$dir/shown.txt" <"$dir/go" >"$dir/out" 2>"$dir/err" &
  pid=$!
  exec 3>"$dir/go"
  for ((i = 0; i < 600; i++)); do
    [[ -s "$dir/out" && $(head -n 1 "$dir/out") == loaded* ]] && break
    sleep 0.05
  done
  loaded=$(head -n 1 "$dir/out")
  kill -STOP "$pid"
  start=$EPOCHREALTIME
  # An open that cuts the file, and waits for the lease (truncate(1) would
  # not: it opens without waiting).
  : >"$dir/shown.txt"
  cut=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  kill -CONT "$pid"
  echo go >&3
  exec 3>&-
  wait "$pid"
  status=$?
  echo "run $r: $loaded; cut after ${cut} s; exit $status; $(tail -n 1 "$dir/out") $(<"$dir/err")"
  if [ "$status" = 0 ]; then
    ok=$((ok + 1))
  elif [ "$status" -gt 128 ]; then
    faulted=$((faulted + 1))
  else
    other=$((other + 1))
  fi
done
echo "runs $runs: went on $ok, ended by a signal $faulted, failed otherwise $other"
