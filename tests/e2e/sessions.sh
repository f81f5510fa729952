#!/usr/bin/env bash
# Every way a user ends a session ends the process with status 0: start and
# close; the file dialog cancelled; a file loaded; an error box dismissed.
# Run on a plain desktop (Xvfb + openbox, no D-Bus) or, with "accessible", on
# one with a session D-Bus, the AT-SPI bus and Qt's accessibility on, where
# the window is also read as a screen reader reads it.
#
#   sessions.sh PATH-TO-READER [plain|accessible]
set -euo pipefail
program=${1:?usage: sessions.sh PATH-TO-READER [plain|accessible]}
mode=${2:-plain}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e sessions ($mode)"
source "$here/desktop.sh"
watchdog 170
python=/usr/bin/python3

if [ "$mode" = accessible ]; then start_desktop accessible; else start_desktop; fi
printf 'one\ntwo\nthree\n' >"$e2e_work/three.txt"

# The button "读取文件" in client coordinates.
read_button=(372 112)

# The active window once it is another than the main window, waited for.
other_window() {
  local active _
  for _ in $(seq 150); do
    active=$(xdotool getactivewindow 2>/dev/null || true)
    if [ -n "$active" ] && [ "$active" != "$window" ] &&
      xwininfo -id "$active" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      wait_mapped "$active"
      echo "$active"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Confirms the name typed in the dialog: Return, again only while the dialog
# is open for sure. A Return that reaches the main window once the dialog has
# gone would click "读取文件" (the focused button) and open it again.
# While the completer's list is open, Return only takes its choice; once the
# list has closed, the dialog that stays open for 2 s did not take it. With no
# list, the dialog gets 10 s to go however slow the machine.
confirm_dialog() {
  local _ list
  for _ in 1 2 3; do
    list=$(other_windows | grep -vx "$dialog" | head -n1 || true)
    xdotool key Return
    if [ -n "$list" ]; then
      gone_window "$list" 200 || true
      gone_window "$dialog" 40 && return 0
    else
      gone_window "$dialog" 200 && return 0
    fi
  done
  fail "the dialog did not close on Return"
}

open_dialog() {
  click_client "$window" "${read_button[@]}"
  dialog=$(other_window) || fail "$1: the file dialog did not open"
}

# The outer rectangle of WINDOW: "x y width height", from its client
# rectangle and the frame extents the window manager gives it.
outer_rect() {
  local info x y w h l r t b
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  w=$(awk '/^  Width:/ {print $2}' <<<"$info")
  h=$(awk '/^  Height:/ {print $2}' <<<"$info")
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# The first rows of the list, as pixels: 280 x 52 from the list's corner.
list_rows() { import -window root -crop "280x52+$(($1 + 12))+$(($2 + 12))" "$3"; }
client_corner() {
  xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}
changed_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# An AT-SPI read of the running window (accessible desktop only).
atspi() { timeout 30 "$python" "$here/atspi_read.py" "$reader" "$@"; }

# 1. Start, then close.
start_reader "$program"
icon_name=$(xprop -id "$window" _NET_WM_ICON_NAME | sed 's/.*= //')
[ "$icon_name" = '"Reader"' ] || bad "icon name $icon_name, want \"Reader\""
if [ "$mode" = accessible ]; then
  atspi roles || bad "AT-SPI roles"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  # Next (下一个): the row it selects and the new status text are announced.
  atspi next "$window" 372 200 0 "$(printf '\xb5\xb1\xc7\xb0\xd1\xa1\xd4\xf1[0/131]' | iconv -f GBK -t UTF-8)" ||
    bad "AT-SPI announcements of Next"
  atspi selected 0 "$(printf '\xb5\xb1\xc7\xb0\xd1\xa1\xd4\xf1[0/131]' | iconv -f GBK -t UTF-8)" ||
    bad "AT-SPI after Next"
fi
close_reader "start, close"

# 2. The dialog cancelled, then close. The dialog's frame lands where the
# rule puts it: centred, its top one third down the free height.
start_reader "$program"
open_dialog "dialog"
read -r dx dy dw dh <<<"$(outer_rect "$dialog")"
want_x=$(((1280 - dw) / 2))
want_y=$(((1024 - dh) / 3))
off_x=$((dx - want_x))
off_y=$((dy - want_y))
echo "$e2e_name: dialog frame ${dw}x${dh} at ($dx,$dy), rule ($want_x,$want_y)"
[ "${off_x#-}" -le 1 ] && [ "${off_y#-}" -le 1 ] ||
  bad "dialog frame at ($dx,$dy), the rule puts it at ($want_x,$want_y)"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
xdotool key Escape
gone_window "$dialog" || fail "the dialog did not close on Escape"
close_reader "dialog, cancel, close"

# 3. A file loaded, then close.
start_reader "$program"
open_dialog "load"
xdotool type --delay 5 "$e2e_work/three.txt"
confirm_dialog
if [ "$mode" = accessible ]; then
  atspi lines 3 "$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/three.txt" ||
    bad "AT-SPI after the load"
fi
close_reader "load, close"

# 4. An error box, dismissed, then close. While it is open the main window
# keeps its look, and the box offers no minimize or maximize.
start_reader "$program"
read -r cx cy <<<"$(client_corner)"
list_rows "$cx" "$cy" "$e2e_work/before.png"
open_dialog "error box"
xdotool type --delay 5 "$e2e_work/missing.txt"
confirm_dialog
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "no error box captioned Reader"
wait_mapped "$box"
list_rows "$cx" "$cy" "$e2e_work/during.png"
changed=$(changed_pixels "$e2e_work/before.png" "$e2e_work/during.png")
echo "$e2e_name: $changed of 14560 list pixels changed while the error box is open"
[ "$changed" = 0 ] || bad "the main window changed its look under the error box ($changed pixels)"
# The box asks the window manager for a title and a close button only (the
# Motif hints: no minimize or maximize function or decoration), and openbox
# grants it no maximize. (Openbox 3.6 draws its own title-bar buttons and
# keeps offering minimize whatever a window asks.)
read -r mflags mfunctions mdecorations _ <<<"$(xprop -id "$box" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')"
if (((mflags & 1) && !(mfunctions & 1) && (mfunctions & 0x18))) ||
  (((mflags & 2) && !(mdecorations & 1) && (mdecorations & 0x60))) ||
  ! ((mflags & 3)); then
  bad "the error box asks for more than a close button: motif hints $mflags $mfunctions $mdecorations"
fi
case "$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)" in
  *MAXIMIZE*) bad "the error box can be maximized" ;;
esac
if [ "$mode" = accessible ]; then
  atspi box "Cannot open file \"$e2e_work/missing.txt\". No such file or directory." ||
    bad "AT-SPI with the error box"
fi
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
xdotool key Return
gone_window "$box" || fail "the error box did not close on Return"
close_reader "error box, dismiss, close"

echo "$e2e_name: four sessions ended with status 0"

# The end of the session: one SIGTERM ends the program with status 0 whatever
# box is open, the error box of a missing FILE or the file dialog.
term_reader() {
  kill -TERM "$reader"
  reader_status
  [ "$status" = 0 ] || bad "$1: one SIGTERM gave exit status $status"
}
start_reader "$program" "$e2e_work/missing.txt"
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "no error box for the missing file"
wait_mapped "$box"
term_reader "SIGTERM with the error box open"
start_reader "$program"
open_dialog "SIGTERM with the dialog open"
term_reader "SIGTERM with the dialog open"

# A relative FILE: the status line shows its full path.
if [ "$mode" = accessible ]; then
  start_reader env -C "$e2e_work" "$(realpath "$program")" three.txt
  atspi lines 3 "$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/three.txt" ||
    bad "Reader three.txt: the status line does not show the full path"
  close_reader "Reader three.txt"
fi

# No display at all: one line on standard error and status 1, no abort. And a
# text that cannot be written (--help to a full disk) is no success either.
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$program" \
  >"$e2e_work/nodisplay.out" 2>"$e2e_work/nodisplay.err" || rc=$?
if [ "$rc" != 1 ] || [ -s "$e2e_work/nodisplay.out" ] || [ "$(wc -l <"$e2e_work/nodisplay.err")" != 1 ]; then
  bad "no display: status $rc, stderr: $(cat "$e2e_work/nodisplay.err")"
fi
echo "$e2e_name: no display: $(cat "$e2e_work/nodisplay.err")"
rc=0
timeout 20 "$program" --help >/dev/full || rc=$?
[ "$rc" = 1 ] || bad "--help to a full disk: status $rc"

echo "$e2e_name: one SIGTERM ended the program with status 0 under the error box and the dialog"
