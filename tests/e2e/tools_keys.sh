#!/usr/bin/env bash
# The tools' keys on a real desktop, wherever the focus is: after a click on
# 下一个 (the focus stays on the button) Ctrl+C puts the selected line on the
# clipboard and in the primary selection, and after 上一个 Ctrl+Insert does
# the same; both are read back by another program. Then find, with case
# ignored (as the box starts), looks for 長 in a GBK file whose line 閘口
# has the trail byte "l" and whose line 長城 has "L": it selects 長城, never
# the line whose trail byte only folds to the one looked for. Closing the
# window then ends the process with status 0.
#
#   tools_keys.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: tools_keys.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER}
clipboard_reader=${2:?usage: tools_keys.sh PATH-TO-READER PATH-TO-CLIPBOARD-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e tools keys"
source "$here/desktop.sh"
watchdog 170

start_desktop accessible
success=$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)
# "--", 閘口 (E9 6C BF DA) and 長城 (E9 4C B3 C7), in GBK.
printf -- '--\n\xe9\x6c\xbf\xda\n\xe9\x4c\xb3\xc7\n' >"$e2e_work/gbk.txt"
first='--'
second=$(printf '\xe9\x6c\xbf\xda' | iconv -f GBK -t UTF-8)
third=$(printf '\xe9\x4c\xb3\xc7' | iconv -f GBK -t UTF-8)
long=$(printf '\xe9\x4c' | iconv -f GBK -t UTF-8)

# holds WANT [selection]: another program finds WANT on the clipboard (or in
# the primary selection) within 20 s. The main window is made active again
# afterwards, for the keys that follow.
holds() {
  local status=0
  env -u QT_LOGGING_RULES timeout 40 "$clipboard_reader" "$1" 20 ${2:+"$2"} >>"$e2e_work/clipboard.log" 2>&1 || status=$?
  activate "$window"
  return "$status"
}

start_reader "$program" "$e2e_work/gbk.txt"
# The file is read once the window stands: its three lines and the status of
# their reading come first, or Home would select a line of the poems that the
# file then replaces.
atspi lines 3 "$success$e2e_work/gbk.txt" || fail "Reader FILE: the lines or the status text"
activate "$window"
# The list has the focus as the window opens: Home selects its first line.
xdotool key Home

# 下一个: the second line, the focus on the button; Ctrl+C copies it there.
click_button 下一个
xdotool key --clearmodifiers ctrl+c
holds "$second" || bad "Ctrl+C after 下一个: the clipboard does not hold $second"
holds "$second" selection || bad "Ctrl+C after 下一个: the primary selection does not hold $second"

# 上一个: the first line; Ctrl+Insert copies as Ctrl+C does.
click_button 上一个
xdotool key --clearmodifiers ctrl+Insert
holds "$first" || bad "Ctrl+Insert after 上一个: the clipboard does not hold $first"

# Ctrl+F with the focus still on 上一个, the first line selected: find 長.
xdotool key --clearmodifiers ctrl+f
box=$(find_window '^Reader$')
[ -n "$box" ] || fail "Ctrl+F on 上一个: no find box captioned Reader"
wait_mapped "$box"
activate "$box"
xdotool type --delay 20 "$long"
xdotool key Return
gone_window "$box" || fail "the find box did not close: $long was not found"
# What is selected now, read as the user would copy it, once the window is
# active again.
activate "$window"
xdotool key --clearmodifiers ctrl+c
holds "$third" || bad "find $long with case ignored did not select $third (its trail byte is L; $second's is l)"

close_reader "copy after the buttons, find in GBK, close"
echo "$e2e_name: the keys after the buttons, the primary selection and find in GBK ended with status 0"
