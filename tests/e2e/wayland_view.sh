#!/usr/bin/env bash
# The reading view under Wayland, used as a user does, with real keys and a
# real pointer (weston nested in Xvfb, as in wayland_tools.sh), read through
# AT-SPI: on a GBK file, Ctrl+R on the list opens the view titled by the
# file, with the keyboard; Ctrl+F, a text and Return filter it to the lines
# holding the text in either case (共 3 行), which Down and a click on a row
# walk through one after the other, the last staying the last; the match
# chosen is the list's selection, the status line unchanged; Ctrl+W closes
# the view and gives the keyboard back to the list, and the main window's
# close button then ends the program with status 0. Skipped (status
# 77) when the compositor or Qt's Wayland platform is missing.
#
#   wayland_view.sh PATH-TO-READER
#
# E2E_X_DISPLAY=N runs Xvfb on display :N instead of the first free one;
# E2E_WAYLAND_PREFIX names the compositor's socket (PREFIX-e2e).
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: wayland_view.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e wayland view"
# shellcheck source=desktop.sh
source "$here/desktop.sh"
watchdog 170
start_nested_wayland "$program"

# Seven lines in GBK, the text in lines 2, 4 and 6 (as people count), once in
# capitals: a view that read the file in another encoding, or listed a line
# between the matches, or matched by case, reads otherwise below.
lines=(
  '春眠不觉晓 alpha'
  '处处闻啼鸟 needle 一'
  '夜来风雨声 beta'
  '花落知多少 NEEDLE 二'
  '床前明月光 gamma'
  '疑是地上霜 needle 三'
  '举头望明月 omega'
)
printf '%s\n' "${lines[@]}" | iconv -f UTF-8 -t GBK >"$e2e_work/gbk.txt"
success="$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/gbk.txt"
title="gbk.txt - Reader"
view_reads() { timeout 30 /usr/bin/python3 "$here/atspi_view.py" "$reader" "$title" "$@"; }

"$program" "$e2e_work/gbk.txt" >"$e2e_work/reader.log" 2>&1 &
reader=$!
atspi lines 7 "$success" || fail "the file's lines under Wayland"
atspi row 1 "${lines[1]}" || fail "the file is not read as GBK"
# Where the main window is, before the view may cover any of it.
wait_frame

# The compositor gives the keyboard to a window as it maps it: the list has
# it, and Ctrl+R opens the view at the first line, which takes the keyboard
# in turn (the keys below reach it, not the list).
xdotool key ctrl+r
view_reads "${lines[0]}" 0 1 || fail "Ctrl+R opened no view at line 1"
view_reads --active || fail "the view did not get the keyboard as it opened"

# The filter: Ctrl+F, the text, Return.
xdotool key ctrl+f
xdotool type --delay 5 needle
xdotool key Return
view_reads --message "共 3 行" || fail "the filter did not count 3 lines"
view_reads "${lines[1]}" 0 2 || fail "the filtered view is not at its first match, line 2"

# The band behind the view's current line, on the compositor's screen: "x y
# width height" of its colour's pixels, which nothing else has; set by
# band_found once two grabs in a row agree (the view has painted there).
band=
band_found() {
  local now
  import -window root "$e2e_work/screen.png" 2>/dev/null || return 1
  now=$(convert "$e2e_work/screen.png" -crop "$e2e_screen+0+0" +repage -fill black +opaque '#e8f0fc' \
    -format '%@' info: 2>/dev/null) || return 1
  [[ $now =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  [ "$now" = "${last_grab:-}" ] || {
    last_grab=$now
    return 1
  }
  band="${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# Down leaves the field for the first match, Down again goes to the next
# match (line 4, never line 3).
xdotool key Down Down
view_reads "${lines[3]}" 0 4 || fail "Down did not go to the second match, line 4"
atspi selected 3 "$success" || fail "the list does not select the chosen match"

# A click on the row below the current one, past the end of its text,
# chooses the third match, line 6, in the list too, the caret at the end of
# the line (14 characters).
last_grab=
wait_for "the view's current line to show on the compositor's screen" 20 band_found ||
  fail "the view's current line is not shown"
read -r bx by bw bh <<<"$band"
point $((bx + bw / 2)) $((by + bh + bh / 2))
xdotool click 1
view_reads "${lines[5]}" 14 6 || fail "a click on the row below line 4 did not choose line 6"
atspi selected 5 "$success" || fail "the list does not select the match clicked"

# Line 6 is the last match: Down stays there, so Up comes back to line 4, to
# its end too (as long as line 6).
xdotool key Down Up
view_reads "${lines[3]}" 14 4 || fail "Down went past the last match, or Up did not come back to line 4"
atspi selected 3 "$success" || fail "the list does not follow the view back to line 4"

# Ctrl+W closes the view, and the keyboard is the main window's again: Down
# goes on from the line chosen in the view, to line 5.
xdotool key ctrl+w
view_reads --gone || fail "Ctrl+W did not close the view"
xdotool key Down
atspi selected 4 "$success" || fail "after the view closed, Down in the list did not select line 5"

# The main window's close button, where Qt's own window decoration draws it
# under Wayland: 17 pixels left of the frame's right edge, 15 below its top.
point $((fx + fw - 17)) $((fy + 15))
xdotool click 1
reader_status
[ "$status" = 0 ] || fail "closed by its close button: exit status $status"
echo "$e2e_name: opened, filtered, matches walked and chosen, closed; status 0"
