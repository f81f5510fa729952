#!/usr/bin/env bash
# Every way a user ends a session ends the process with status 0: start and
# close; the file dialog cancelled; a file loaded; an error box dismissed.
# Run on a plain desktop (Xvfb + openbox, no D-Bus) or, with "accessible", on
# one with a session D-Bus, the AT-SPI bus and Qt's accessibility on, where
# the window is also read as a screen reader reads it.
#
#   sessions.sh PATH-TO-READER [plain|accessible]
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: sessions.sh PATH-TO-READER [plain|accessible]}
mode=${2:-plain}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e sessions ($mode)"
# shellcheck source=desktop.sh
source "$here/desktop.sh"
watchdog 170

if [ "$mode" = accessible ]; then start_desktop accessible; else start_desktop; fi
printf 'one\ntwo\nthree\n' >"$e2e_work/three.txt"

# The active window once it is another than the main window, waited for.
other_window() {
  found_window=
  wait_for "another window of the program to become active" 20 other_window_active || return 1
  wait_mapped "$found_window"
  echo "$found_window"
}
other_window_active() {
  local active
  active=$(xdotool getactivewindow 2>/dev/null || true)
  [ -n "$active" ] && [ "$active" != "$window" ] && is_viewable "$active" || return 1
  found_window=$active
}

# The completer's list, while it is open over the dialog: the program's
# popup window.
completer_list() {
  local id
  for id in $(other_windows); do
    if is_popup "$id" && is_viewable "$id"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
has_completer_list() { completer_list >/dev/null; }
no_completer_list() { ! has_completer_list; }

# type_in_dialog NAME: types NAME into the file dialog's name field.
type_in_dialog() {
  activate "$dialog"
  xdotool type --delay 5 "$1"
  typed_name=$1
}

# Confirms the name typed in the dialog with Return, sent only while the
# dialog is open for sure. A Return that reached the main window once the
# dialog has gone would click "读取文件" (the focused button) and open it
# again.
# The completer's list may open over the dialog as the folder's names come
# in; while it is open, Return only takes its choice. So for a name that
# exists the list is first waited for (it comes for sure), and closed with
# Escape, which closes only the list. For a name that does not exist the
# list (shown for the folder while it was typed) closes by itself once
# nothing matches; that is waited for, and no Escape is pressed, which would
# cancel the dialog if the list had closed meanwhile. Return then goes to
# the dialog, which is given 30 s to close however slow the machine. Only if
# the dialog is still open after that (the list came late and took the
# Return) is Return pressed again.
confirm_dialog() {
  local attempt list mark exists=0
  if [ -e "${typed_name:-}" ]; then exists=1; fi
  if [ "$exists" = 1 ]; then
    wait_for "the completer's list for $typed_name" 10 has_completer_list || true
  else
    wait_for "the completer's list to close (nothing matches ${typed_name:-the name})" 20 \
      no_completer_list || true
  fi
  for attempt in 1 2 3; do
    if [ "$exists" = 1 ] && list=$(completer_list); then
      xdotool key Escape
      gone_window "$list" 400 || fail "the completer's list did not close on Escape"
    fi
    is_viewable "$dialog" || return 0
    activate "$dialog"
    mark=$(wc -l <"$e2e_work/reader.log")
    xdotool key Return
    wait_for "the dialog to close on Return (attempt $attempt)" 30 dialog_closed_or_listed || true
    is_viewable "$dialog" || return 0
    {
      echo "$e2e_name: retry: the dialog stayed open after Return (attempt $attempt);" \
        "X focus $(xdotool getwindowfocus 2>/dev/null || echo none), dialog $dialog," \
        "completer's list: $(completer_list || echo none); the program's X events since:"
      tail -n "+$((mark + 1))" "$e2e_work/reader.log" | grep -E 'KEY_|FOCUS|MAP|CLIENT' | tail -n 20 || true
    } >&2
  done
  fail "the dialog did not close on Return"
}
dialog_closed_or_listed() { ! is_viewable "$dialog" || has_completer_list; }

open_dialog() {
  click_button 读取文件
  dialog=$(other_window) || fail "$1: the file dialog did not open"
}

# The first rows of the list, as pixels: 280 x 52 of the design from 4, 4
# inside the list, scaled as the layout is.
list_rows() {
  local x y x2 y2
  read -r x y <<<"$(layout_point ListBox1 4 4)"
  read -r x2 y2 <<<"$(layout_point ListBox1 284 56)"
  import -window root -crop "$((x2 - x))x$((y2 - y))+$x+$y" "$1"
  list_pixels=$(((x2 - x) * (y2 - y)))
}
changed_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# 1. Start, then close.
start_reader "$program"
icon_name=$(xprop -id "$window" _NET_WM_ICON_NAME | sed 's/.*= //')
[ "$icon_name" = '"Reader"' ] || bad "icon name $icon_name, want \"Reader\""
if [ "$mode" = accessible ]; then
  atspi roles || bad "AT-SPI roles"
  activate "$window"
  # Next (下一个): the row it selects and the new status text are announced.
  atspi next 0 "$(printf '\xb5\xb1\xc7\xb0\xd1\xa1\xd4\xf1[0/131]' | iconv -f GBK -t UTF-8)" ||
    bad "AT-SPI announcements of Next"
  atspi selected 0 "$(printf '\xb5\xb1\xc7\xb0\xd1\xa1\xd4\xf1[0/131]' | iconv -f GBK -t UTF-8)" ||
    bad "AT-SPI after Next"
fi
close_reader "start, close"

# 2. The dialog cancelled, then close. The dialog's frame lands where the
# rule puts it: centred, its top one third down the free height.
start_reader "$program"
open_dialog "dialog"
# (The program places it once the window manager has told the frame's
# extents, which may come after the dialog is first mapped.)
dialog_placed() {
  read -r dx dy dw dh <<<"$(outer_rect "$dialog")"
  want_x=$(((e2e_screen_width - dw) / 2))
  want_y=$(((e2e_screen_height - dh) / 3))
  off_x=$((dx - want_x))
  off_y=$((dy - want_y))
  [ "${off_x#-}" -le 1 ] && [ "${off_y#-}" -le 1 ]
}
placed=1
wait_for "the dialog's frame at the place the rule gives" 20 dialog_placed || placed=0
echo "$e2e_name: dialog frame ${dw}x${dh} at ($dx,$dy), rule ($want_x,$want_y)"
[ "$placed" = 1 ] || bad "dialog frame at ($dx,$dy), the rule puts it at ($want_x,$want_y)"
activate "$dialog"
xdotool key Escape
gone_window "$dialog" || fail "the dialog did not close on Escape"
close_reader "dialog, cancel, close"

# 3. A file loaded, then close.
start_reader "$program"
open_dialog "load"
type_in_dialog "$e2e_work/three.txt"
confirm_dialog
if [ "$mode" = accessible ]; then
  atspi lines 3 "$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/three.txt" ||
    bad "AT-SPI after the load"
fi
close_reader "load, close"

# 4. An error box, dismissed, then close. While it is open the main window
# keeps its look, and the box offers no minimize or maximize.
start_reader "$program"
wait_painted "$window"
list_rows "$e2e_work/before.png"
open_dialog "error box"
# The missing file is named in a folder that does not exist either: the
# completer then has no names to offer, and no list of it can open over the
# dialog late and take the Return.
type_in_dialog "$e2e_work/none/missing.txt"
confirm_dialog
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "no error box captioned Reader"
wait_mapped "$box"
wait_painted "$box"
list_rows "$e2e_work/during.png"
changed=$(changed_pixels "$e2e_work/before.png" "$e2e_work/during.png")
echo "$e2e_name: $changed of $list_pixels list pixels changed while the error box is open"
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
  atspi box "Cannot open file \"$e2e_work/none/missing.txt\". No such file or directory." ||
    bad "AT-SPI with the error box"
fi
activate "$box"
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
