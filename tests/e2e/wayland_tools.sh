#!/usr/bin/env bash
# The reader's tools under Wayland, used as a user does, with real keys and a
# real pointer: weston runs as a nested compositor in a window of its own on
# Xvfb (its X11 backend), so that keys and clicks sent to that window with
# xdotool reach the program through the compositor as a user's input does.
# The program's state is read through AT-SPI, which works the same under
# Wayland. A tooltip shows the whole of a line cut at the list's edge and
# none shows over a short line; the context menu's 查找… opens the find box,
# a typed text is found, F3 finds the next line, the box opened again keeps
# the keyboard when the window under it is clicked and Esc cancels it, the
# selection staying; a text found nowhere gets its note, which keeps the
# keyboard as the box does; Ctrl+G goes to a line, Ctrl+C puts the line on the
# Wayland clipboard (read by another program), and the window's close button
# ends the program with status 0. Skipped (status 77) when the compositor or
# Qt's Wayland platform is missing.
#
#   wayland_tools.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER
#
# E2E_X_DISPLAY=N runs Xvfb on display :N instead of the first free one;
# E2E_WAYLAND_PREFIX names the compositor's socket (PREFIX-e2e).
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: wayland_tools.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER}
clipboard_reader=${2:?usage: wayland_tools.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e wayland tools"
source "$here/desktop.sh"
watchdog 170
start_nested_wayland "$program"

{
  printf 'alpha\nneedle one\nbeta\nneedle two\ngamma\nlong'
  for word in $(seq 100 160); do printf ' word%d' "$word"; done
  printf '\n'
} >"$e2e_work/lines.txt"
success="$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/lines.txt"
"$program" "$e2e_work/lines.txt" >"$e2e_work/reader.log" 2>&1 &
reader=$!
atspi lines 6 "$success" || fail "the file's lines under Wayland"
wait_frame
# The compositor gives the keyboard to a window as it maps it.

# Tooltips: over the long line, cut at the list's edge, one shows (in Qt's
# tooltip colour); over a short line it goes. The rows are 13 pixels high
# from the top of the list's white.
import -window root "$e2e_work/screen.png"
column=$(convert "$e2e_work/screen.png" -crop "1x$fh+$((fx + fw / 4))+$fy" txt:-)
list_top=$(awk -F'[ ,:]+' '/#FFFFFF/ { print $2; exit }' <<<"$column")
[ -n "$list_top" ] || fail "no list found in the window"
row_y() { echo $((fy + list_top + 13 * $1 + 6)); }
tooltip_box() {
  import -window root "$e2e_work/screen.png" 2>/dev/null || return 1
  convert "$e2e_work/screen.png" -crop "$e2e_screen+0+0" +repage -fill black +opaque '#ffffdc' \
    -bordercolor black -border 1 -format '%@' info: 2>/dev/null
}
tooltip_shown() { [[ $(tooltip_box) =~ ^([0-9]+)x([0-9]+) ]] && [ "${BASH_REMATCH[2]}" -gt 13 ]; }
tooltip_gone() { ! tooltip_shown; }
point $((fx + fw / 4)) "$(row_y 5)"
wait_for "a tooltip over the long line" 20 tooltip_shown || fail "no tooltip over the cut line"
point $((fx + fw / 4)) "$(row_y 0)"
wait_for "the tooltip to go over a short line" 20 tooltip_gone || fail "a tooltip over a short line"

# The context menu (the Menu key), its second entry (查找…) chosen with the
# keys once it shows. (The bridge does not list a menu among the program's
# windows: it is waited for on the screen.) The key is held until the menu
# shows, as a user's finger holds it: weston gives a menu the keyboard only
# for the latest key event, and a release that comes first (xdotool's comes
# at once) closes the menu again before it shows.
before=$(screen_signature)
last_grab=
xdotool keydown Menu
wait_for "the context menu to show" 20 screen_changed || fail "the Menu key showed no menu"
xdotool keyup Menu
xdotool key Down Down Return
atspi_find box "" || fail "查找… in the menu did not open the find box"

# Type and find: the first line holding the text is selected, the box closes.
xdotool type --delay 5 needle
atspi_find box needle || fail "the typed text in the find box"
xdotool key Return
atspi_find gone || fail "the find box did not close on finding"
atspi selected 1 "$success" || fail "find did not select line 1"

# F3: the next line holding it, without the box.
xdotool key F3
atspi selected 3 "$success" || fail "F3 did not select line 3"
atspi_find gone || fail "F3 opened a box"

# Ctrl+F again, a click on the list the box blocks, Esc: the keyboard stays
# with the box (the compositor knows the box is the window's), so Esc closes
# it, and the selection stays.
xdotool key ctrl+f
atspi_find box needle || fail "Ctrl+F did not open the find box with the last text"
point $((fx + fw / 4)) $((fy + fh / 2))
xdotool click 1
xdotool key Escape
atspi_find gone || fail "Esc after a click on the window did not close the find box"
atspi selected 3 "$success" || fail "the selection moved on cancel"

# A text found nowhere: the note says so, once the search went on from the
# start; a click on the window under it
# leaves the keyboard with the note, and Return closes it, back to the box,
# which Esc closes. The selection stays.
xdotool key ctrl+f
atspi_find box needle || fail "Ctrl+F did not open the find box"
xdotool key ctrl+a
xdotool type --delay 5 nowhere
atspi_find box nowhere || fail "the typed text in the find box"
xdotool key Return
# Below the selection first: the end is reached, and Return (是) goes on
# from the start, over the whole file.
atspi_find dialog '已到达文件末尾，未找到“nowhere”。是否从开头继续查找？' ||
  fail "no offer to go on from the start"
xdotool key Return
not_found="$(printf '\xd5\xd2\xb2\xbb\xb5\xbd\xa1\xb0' | iconv -f GBK -t UTF-8)nowhere$(printf '\xa1\xb1' | iconv -f GBK -t UTF-8)"
atspi_find dialog "$not_found" || fail "no note that the text was not found"
point $((fx + fw / 4)) $((fy + fh / 2))
xdotool click 1
xdotool key Return
atspi_find no-note || fail "Return after a click on the window did not close the note"
atspi_find box nowhere || fail "the find box did not stay with its text after the note"
xdotool key Escape
atspi_find gone || fail "Esc did not close the find box after the note"
atspi selected 3 "$success" || fail "the selection moved when nothing was found"

# Ctrl+G: line 2 (as people count) is row 1.
xdotool key ctrl+g
atspi_find dialog "$(printf '\xd0\xd0\xba\xc5' | iconv -f GBK -t UTF-8) (1 - 6):" ||
  fail "Ctrl+G did not open the go-to-line box"
xdotool type 2
xdotool key Return
atspi_find gone || fail "the go-to-line box did not close"
atspi selected 1 "$success" || fail "go to line 2 did not select row 1"

# Ctrl+C: another program finds the line on the clipboard. (It takes the
# keyboard while it reads: a Wayland program is offered the clipboard only
# then.)
# The reader keeps off the session and accessibility buses, which it does
# not need and which would slow its start on a loaded machine.
xdotool key ctrl+c
clipboard_status=0
env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON -u QT_ACCESSIBILITY DBUS_SESSION_BUS_ADDRESS=disabled: \
  timeout 40 "$clipboard_reader" "needle one" 20 || clipboard_status=$?
case $clipboard_status in
  0) ;;
  124) fail "Ctrl+C: the clipboard reader did not end within 40 s" ;;
  *) fail "Ctrl+C: the clipboard (the reader's status $clipboard_status)" ;;
esac

# The window's close button, where Qt's own window decoration draws it under
# Wayland: 17 pixels left of the frame's right edge, 15 below its top.
point $((fx + fw - 17)) $((fy + 15))
xdotool click 1
reader_status
[ "$status" = 0 ] || fail "closed by its close button: exit status $status"
echo "$e2e_name: tooltip, menu, find, F3, Esc, not found, go to line, copy and close ended with status 0"
