#!/usr/bin/env bash
# The real program on a virtual screen with openbox: the window "Form1"
# appears at its place with its client size, keys and clicks run the
# commands, and closing it ends the process with status 0.
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: window.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e window"
# shellcheck source=desktop.sh
source "$here/desktop.sh"
watchdog 120
start_desktop
start_reader "$program"

# Client size and outer place (which the window takes once the window
# manager has told the frame's extents, perhaps after the window is mapped).
size_and_place() {
  local info frame extents
  info=$(xwininfo -id "$window")
  width=$(awk '/^  Width:/ {print $2}' <<<"$info")
  height=$(awk '/^  Height:/ {print $2}' <<<"$info")
  frame=$(xwininfo -frame -id "$window")
  left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$frame")
  top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$frame")
  # With -frame, xwininfo reports the client's corner; subtract the frame's
  # extents to get the outer corner.
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r fl _ ft _ <<<"${extents:-0 0 0 0}"
  [ "$width" = 447 ] && [ "$height" = 471 ] && [ $((left - fl)) = 255 ] && [ $((top - ft)) = 161 ]
}
wait_for "the window at 255,161 with a client of 447 x 471" 20 size_and_place ||
  fail "client size ${width}x${height}, want 447x471; outer corner $((left - fl)),$((top - ft)), want 255,161"

# The list has the focus: Tab, Tab reaches "下一个"; Space runs Next, which
# selects the first line: its row turns to the highlight colour. The pixel
# looked at is 52, 6 of the design inside the list (its first row), scaled
# as the layout is.
read -r px py <<<"$(layout_point ListBox1 52 6)"
row_colour() { import -window root -crop "1x1+$px+$py" txt:- | tail -n1 | awk '{print $3}'; }
wait_painted "$window"
before=$(row_colour)
activate "$window"
xdotool key Tab Tab space
highlighted() { [ "$(row_colour)" != "$before" ]; }
wait_for "the first line to be highlighted after Next" 20 highlighted ||
  fail "Next did not highlight the first line ($before)"
running_child "$reader" || fail "the program ended after Next"

# A click on "上一个" at the first line changes nothing and ends nothing
# (the close below comes after it, and must end the process with status 0).
click_button 上一个

# Closing the window ends the process with status 0.
close_reader "Alt+F4"
echo "e2e: window, keys, click and close OK"
