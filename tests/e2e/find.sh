#!/usr/bin/env bash
# The find box on a real desktop: Ctrl+F opens it where the file dialog's rule
# puts it, a typed text is found and selected, F3 finds the next line without
# the box, a box opened again is cancelled and the selection stays; closing
# the window then ends the process with status 0. With "accessible" (a
# session D-Bus and the AT-SPI bus), the box and the selection are read
# through AT-SPI and the box is cancelled through it. Last, at twice the
# scale the window opens wholly on the screen.
#
#   find.sh PATH-TO-READER [plain|accessible]
set -euo pipefail
program=${1:?usage: find.sh PATH-TO-READER [plain|accessible]}
mode=${2:-plain}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e find ($mode)"
source "$here/desktop.sh"
watchdog 170

if [ "$mode" = accessible ]; then start_desktop accessible; else start_desktop; fi
printf 'alpha\nneedle one\nbeta\nneedle two\ngamma\n' >"$e2e_work/lines.txt"
success="$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/lines.txt"

# The colour of row ROW of the list, at its right end where no text runs:
# the point of the design 282 from the list's left and 6 below the row's top
# (rows of 13 from the list's border of 2), scaled as the layout is.
# row_points holds the points of the five rows once the window is shown.
row_points=()
find_row_points() {
  local row
  for row in 0 1 2 3 4; do row_points[row]=$(layout_point ListBox1 282 $((2 + 13 * row + 6))); done
}
row_colour() {
  local x y
  read -r x y <<<"${row_points[$1]}"
  import -window root -crop "1x1+$x+$y" txt:- | tail -n1 | awk '{print $3}'
}

# Waits (bounded) until row ROW is drawn selected: its colour differs from
# that of row 0's, which is never selected here.
wait_selected() {
  local _ base
  base=$(row_colour 4)
  for _ in $(seq 50); do
    [ "$(row_colour "$1")" != "$base" ] && return 0
    sleep 0.1
  done
  return 1
}

find_box() {
  local box
  box=$(find_window '^Reader$')
  [ -n "$box" ] || fail "$1: no find box captioned Reader"
  wait_mapped "$box"
  echo "$box"
}

start_reader "$program" "$e2e_work/lines.txt"
find_row_points
if [ "$mode" = accessible ]; then
  atspi lines 5 "$success" || bad "AT-SPI: the file's lines"
fi
activate "$window"

# Ctrl+F: the box opens by the dialog's rule, centred, one third down.
xdotool key --clearmodifiers ctrl+f
box=$(find_box "Ctrl+F")
# The box takes its place once the window manager has framed it: wait,
# bounded, for the place the rule gives.
for _ in $(seq 50); do
  read -r bx by bw bh <<<"$(outer_rect "$box")"
  want_x=$(((e2e_screen_width - bw) / 2))
  want_y=$(((e2e_screen_height - bh) / 3))
  off_x=$((bx - want_x))
  off_y=$((by - want_y))
  [ "${off_x#-}" -le 1 ] && [ "${off_y#-}" -le 1 ] && break
  sleep 0.1
done
echo "$e2e_name: find box frame ${bw}x${bh} at ($bx,$by), rule ($want_x,$want_y)"
if [ "${off_x#-}" -gt 1 ] || [ "${off_y#-}" -gt 1 ]; then
  bad "find box frame at ($bx,$by), the rule puts it at ($want_x,$want_y)"
fi

# Type and find: the first line holding the text is selected, the box closes.
xdotool type --delay 5 needle
if [ "$mode" = accessible ]; then
  atspi_find box needle || bad "AT-SPI: the find box"
fi
xdotool key Return
gone_window "$box" || fail "the find box did not close on finding"
wait_selected 1 || bad "find did not select line 1"
if [ "$mode" = accessible ]; then
  atspi selected 1 "$success" || bad "AT-SPI: line 1 selected after the find"
fi

# F3: the next line holding it, without the box.
activate "$window"
xdotool key F3
wait_selected 3 || bad "F3 did not select line 3"
[ -z "$(other_windows)" ] || bad "F3 showed a window: $(other_windows | tr '\n' ' ')"
if [ "$mode" = accessible ]; then
  atspi selected 3 "$success" || bad "AT-SPI: line 3 selected after F3"
fi

# The box again, cancelled: the selection stays.
xdotool key --clearmodifiers ctrl+f
box=$(find_box "Ctrl+F again")
if [ "$mode" = accessible ]; then
  atspi_find cancel || bad "AT-SPI: 取消"
else
  activate "$box"
  xdotool key Escape
fi
gone_window "$box" || fail "the find box did not close on cancel"
wait_selected 3 || bad "the selection moved on cancel"
if [ "$mode" = accessible ]; then
  atspi selected 3 "$success" || bad "AT-SPI: line 3 still selected after cancel"
fi
close_reader "find, F3, cancel, close"

# At twice the scale the designed place would run off the screen's bottom and
# right; the window opens wholly on it instead, at its size.
QT_SCALE_FACTOR=2 start_reader "$program"
# The window is moved on the screen once it is framed: wait for it, bounded.
for _ in $(seq 50); do
  read -r wx wy ww wh <<<"$(outer_rect "$window")"
  [ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le "$e2e_screen_width" ] && [ $((wy + wh)) -le "$e2e_screen_height" ] && break
  sleep 0.1
done
echo "$e2e_name: at scale 2 the window's frame is ${ww}x${wh} at ($wx,$wy)"
if [ "$wx" -lt 0 ] || [ "$wy" -lt 0 ] || [ $((wx + ww)) -gt "$e2e_screen_width" ] || [ $((wy + wh)) -gt "$e2e_screen_height" ]; then
  bad "at scale 2 the window runs off the screen: ${ww}x${wh} at ($wx,$wy)"
fi
info=$(xwininfo -id "$window")
client="$(awk '/^  Width:/ {print $2}' <<<"$info")x$(awk '/^  Height:/ {print $2}' <<<"$info")"
[ "$client" = 894x942 ] || bad "at scale 2 the client is $client, not 894x942"
close_reader "scale 2, close"

echo "$e2e_name: find, F3, cancel and the placement at scale 2 ended with status 0"
