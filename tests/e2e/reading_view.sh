#!/usr/bin/env bash
# The reading view on a desktop with the accessibility bus: Ctrl+R on the list
# opens it titled by the file, Ctrl+F and a text filter it to the matching
# lines, Down chooses the second match, which the list then selects and a
# screen reader reads as the view's text; Ctrl+W closes the view, and closing
# the window ends the process with status 0.
#
#   reading_view.sh PATH-TO-READER
set -euo pipefail
program=${1:?usage: reading_view.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e reading view"
# shellcheck source=desktop.sh
source "$here/desktop.sh"
watchdog 150

start_desktop accessible
printf 'alpha\nneedle one\nbeta\nneedle two\ngamma\n' >"$e2e_work/lines.txt"
success="$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)$e2e_work/lines.txt"

start_reader "$program" "$e2e_work/lines.txt"
atspi lines 5 "$success" || bad "AT-SPI: the file's lines"
activate "$window"

xdotool key --clearmodifiers ctrl+r
view=$(find_window '^lines\.txt - Reader$')
[ -n "$view" ] || fail "Ctrl+R opened no window titled 'lines.txt - Reader'"
wait_mapped "$view"
activate "$view"

# The filter: Ctrl+F, the text, Enter; Down leaves the field for the first
# match and Down again chooses the second.
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 5 needle
xdotool key Return
atspi_view_text() {
  timeout 30 /usr/bin/python3 "$here/atspi_view.py" "$reader" "lines.txt - Reader" "$1" "$2"
}
atspi_view_text "needle one" 0 || bad "AT-SPI: the view at the first match"
xdotool key Down
xdotool key Down
atspi_view_text "needle two" 0 || bad "AT-SPI: the view at the second match"
atspi selected 3 "$success" || bad "AT-SPI: the list selects the chosen match"

xdotool key --clearmodifiers ctrl+w
gone_window "$view" || fail "Ctrl+W did not close the view"
close_reader "reading view opened, filtered, a match chosen, closed"
echo "$e2e_name: opened, filtered, a match chosen, closed; status 0"
