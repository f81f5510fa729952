#!/usr/bin/env bash
# The program's command line on a desktop with the accessibility bus:
# --help, --version and usage errors; `Reader FILE` shows the file's lines and
# the success text; a missing FILE shows the open error over the built-in
# lines. Each run is closed and ends with status 0.
#
#   command_line.sh PATH-TO-READER
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: command_line.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e command line"
# shellcheck source=desktop.sh
source "$here/desktop.sh"
watchdog 120

# Without any display: help, version and usage errors.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$program" --help) || fail "--help failed"
expected='Usage: Reader [FILE]
Reads a text file line by line.

With FILE, loads FILE once the window is shown, as the read-file button would.

Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the version and exit.
  --encoding=KEY Show FILE in the encoding KEY: gbk (code page 936, the
                 default), gb18030, utf-8 or big5. Without FILE, the files
                 read in this run that have no encoding chosen for them.
                 For this run only; an encoding chosen in the menu is
                 remembered for its file.

The list'"'"'s context menu (right click, the Menu key or Shift+F10) and its keys:
  Ctrl+C, Ctrl+Insert  copy the selected line
  Ctrl+F               find a text
  F3, Shift+F3         find it again, down or up
  Ctrl+G               go to a line by its number
  F5                   read the last file again
and the encoding the lines are shown in.'
[ "$help" = "$expected" ] || fail "--help printed: $help"
[ "$(timeout 10 "$program" -v)" = "Reader 1.0.0" ] || fail "-v printed something else"
usage() {
  local out err rc=0
  out=$(env -u DISPLAY timeout 10 "$program" "$@" 2>"$e2e_work/err") || rc=$?
  err=$(cat "$e2e_work/err")
  if [ "$rc" != 2 ] || [ -n "$out" ] || [ "$(wc -l <"$e2e_work/err")" != 1 ]; then
    fail "'$*': status $rc, stdout '$out', stderr '$err'"
  fi
  echo "$err"
}
[ "$(usage --foo)" = "Reader: unknown option '--foo' (try --help)" ] || fail "--foo message"
[ "$(usage a b)" = "Reader: more than one file given (try --help)" ] || fail "two files message"
[ "$(usage --encoding=latin1 a)" = "Reader: unknown encoding 'latin1': use gbk, gb18030, utf-8 or big5 (try --help)" ] ||
  fail "unknown encoding message"

start_desktop accessible
success=$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)

# A file, named with bytes that are not UTF-8, given after "--".
name=$(printf '%s/-\xb6\xc1.txt' "$e2e_work")
printf 'one\r\ntwo\nthree' >"$name"
start_reader "$program" -- "$name"
# The status line shows the path as text: the two bytes that are no UTF-8
# show as "?" each; the file itself was opened by its bytes.
shown="$e2e_work/-??.txt"
atspi lines 3 "$success$shown" || fail "Reader FILE: the lines or the status text"
close_reader "Reader FILE"

# --encoding: a UTF-8 file read as UTF-8 for this run; the status line's own
# text stays code page 936.
printf '\xe6\x98\xa5\xe7\x9c\xa0\xe4\xb8\x8d\xe8\xa7\x89\xe6\x99\x93\nascii\n' >"$e2e_work/utf8.txt"
# Nothing of it is stored.
start_reader env XDG_CONFIG_HOME="$e2e_work/config" "$program" --encoding=utf-8 "$e2e_work/utf8.txt"
atspi lines 2 "$success$e2e_work/utf8.txt" || fail "Reader --encoding=utf-8 FILE: the status text"
atspi row 0 "春眠不觉晓" || fail "Reader --encoding=utf-8 FILE: the row is not read as UTF-8"
close_reader "Reader --encoding=utf-8 FILE"
[ ! -e "$e2e_work/config/io.github.linereader" ] || fail "--encoding wrote settings: $(find "$e2e_work/config/io.github.linereader")"

# The encoding chosen in the list's menu for this file at an earlier start,
# in the user's settings (the file's path as hexadecimal bytes): a later start
# shows its lines in it.
mkdir -p "$e2e_work/config/io.github.linereader"
path_hex=$(printf '%s' "$e2e_work/utf8.txt" | od -An -tx1 | tr -d ' \n')
printf '[General]\nfileEncodings=utf-8 %s\n' "$path_hex" >"$e2e_work/config/io.github.linereader/Reader.conf"
start_reader env XDG_CONFIG_HOME="$e2e_work/config" "$program" "$e2e_work/utf8.txt"
atspi row 0 "春眠不觉晓" || fail "Reader FILE: the row is not read in the stored encoding"
close_reader "Reader FILE with a stored encoding"

# A missing file: the open error over the built-in lines.
start_reader "$program" "$e2e_work/missing.txt"
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "no error box for the missing file"
wait_mapped "$box"
atspi box "Cannot open file \"$e2e_work/missing.txt\". No such file or directory." ||
  fail "the error box over the built-in lines"
activate "$box"
xdotool key Return
gone_window "$box" || fail "the error box did not close"
close_reader "Reader MISSING"

# Under the Chinese locale the toolkit's texts are Chinese: the dialog's
# accept and cancel buttons, the error box's button. (Qt reads the locale from
# LANG even where glibc has no such locale generated.)
export LANG=zh_CN.UTF-8
start_reader "$program" "$e2e_work/missing.txt"
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "no error box under the Chinese locale"
wait_mapped "$box"
atspi buttons "确定" || fail "the error box's button is not in Chinese"
activate "$box"
xdotool key Return
gone_window "$box" || fail "the error box did not close"
click_button 读取文件
# The dialog: a new window of the program, neither the box nor a popup.
dialog=
dialog_shown() {
  local id
  for id in $(other_windows); do
    if [ "$id" != "$box" ] && ! is_popup "$id" && is_viewable "$id"; then
      dialog=$id
      return 0
    fi
  done
  return 1
}
wait_for "the file dialog under the Chinese locale" 20 dialog_shown ||
  fail "the file dialog did not open under the Chinese locale"
wait_mapped "$dialog"
atspi buttons "打开(O)" "取消" || fail "the dialog's buttons are not in Chinese"
activate "$dialog"
xdotool key Escape
gone_window "$dialog" || fail "the dialog did not close on Escape"
close_reader "Chinese locale"
unset LANG
echo "$e2e_name: help, version, errors, a file and a missing file OK"
