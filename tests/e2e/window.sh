#!/usr/bin/env bash
# The real program on a virtual screen with openbox: the window "Form1"
# appears at its place with its client size, keys and clicks run the
# commands, and closing it ends the process with status 0.
set -euo pipefail
program=${1:?usage: window.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e window"
source "$here/desktop.sh"
watchdog 120
start_desktop
start_reader "$program"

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
close_reader "Alt+F4"
echo "e2e: window, keys, click and close OK"
