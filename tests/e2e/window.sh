#!/usr/bin/env bash
# The real program on a virtual screen with openbox: the window "Form1"
# appears at its place with its client size, keys and clicks run the
# commands, and closing it ends the process with status 0.
set -euo pipefail
program=${1:?usage: window.sh PATH-TO-READER}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "e2e: $*" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
}

# A display of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

"$program" >"$work/reader.log" 2>&1 &
reader=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n1) ||
  fail "no window Form1 appeared"
sleep 0.5

# Client size and outer place.
info=$(xwininfo -id "$window")
width=$(awk '/^  Width:/ {print $2}' <<<"$info")
height=$(awk '/^  Height:/ {print $2}' <<<"$info")
[ "$width" = 447 ] && [ "$height" = 471 ] || fail "client size ${width}x${height}, want 447x471"
frame=$(xwininfo -frame -id "$window")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$frame")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$frame")
# With -frame, xwininfo reports the client's corner; subtract the frame's
# extents to get the outer corner.
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
read -r fl _ ft _ <<<"${extents:-0 0 0 0}"
[ $((left - fl)) = 255 ] && [ $((top - ft)) = 161 ] ||
  fail "outer corner $((left - fl)),$((top - ft)), want 255,161"

# The list has the focus: Tab, Tab reaches "下一个"; Space runs Next, which
# selects the first line: its row turns to the highlight colour.
row_colour() { import -window "$window" -crop 1x1+60+14 txt:- | tail -n1 | awk '{print $3}'; }
before=$(row_colour)
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key Tab Tab space
after=$before
for _ in $(seq 50); do
  after=$(row_colour)
  [ "$after" != "$before" ] && break
  sleep 0.1
done
[ "$before" != "$after" ] || fail "Next did not highlight the first line ($before)"
kill -0 "$reader" 2>/dev/null || fail "the program ended after Next"

# A click on "上一个" at the first line changes nothing and ends nothing.
xdotool mousemove --window "$window" 372 256 click 1
sleep 0.3
kill -0 "$reader" 2>/dev/null || fail "the program ended after Previous"

# Closing the window ends the process with status 0.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || true
status=0
for _ in $(seq 100); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
# The wait below is bounded: a program still running after 10 s is a failure.
if kill -0 "$reader" 2>/dev/null; then
  kill -9 "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  fail "the program did not end after Alt+F4"
fi
wait "$reader" || status=$?
[ "$status" = 0 ] || { cat "$work/reader.log" >&2; fail "exit status $status"; }
echo "e2e: window, keys, click and close OK"
