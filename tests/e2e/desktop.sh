# shellcheck shell=bash
# Sourced by the end-to-end scripts: a desktop of their own (Xvfb + openbox,
# optionally with a session D-Bus and the accessibility bus), the program
# started on it, and waits for conditions. Every wait has a limit and, when
# it gives up, says what it waited for; the whole script also runs under a
# watchdog that ends it. What is clicked is found on the screen: the window's
# real geometry and the layout scaled as the program scales it, or the
# button's place as the accessibility bus tells it.
#
# Matches on a command's output are made on the whole output (here-strings,
# [[ ]]), never with `producer | grep -q`: under pipefail, grep leaving early
# can fail the producer with SIGPIPE, and the check with it.

e2e_work=$(mktemp -d)
# What the program and its file dialog write (settings, the dialog's history)
# goes to the test's own folder, never the user's, and no run sees another's.
export XDG_CONFIG_HOME=$e2e_work/config
mkdir -p "$XDG_CONFIG_HOME"
e2e_pids=()
e2e_name=${e2e_name:-e2e}
# The screen every test's desktop has, in pixels: where the program places
# its windows, and what a window must fit in.
e2e_screen_width=1280
e2e_screen_height=1024
e2e_screen=${e2e_screen_width}x${e2e_screen_height}
# Set by start_desktop and start_reader.
e2e_accessible=0
reader=
window=
e2e_xvfb=

# running_child PID: whether PID is a process this shell started that has
# not ended. A process id kept from earlier names somebody else's process
# once the kernel hands it out again, which a busy machine (pid_max may be
# 32768) does within one test: a pid is signalled or waited on only while it
# is still this shell's own child.
running_child() {
  local stat state parent
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r state parent _ <<<"${stat##*) }"
  [ "$parent" = "$$" ] && [ "$state" != Z ]
}
# signal_child SIGNAL PID: sends SIGNAL to PID while it is this shell's own.
signal_child() { if running_child "$2"; then kill "-$1" "$2" 2>/dev/null || true; fi; }

e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do
    signal_child TERM "$pid"
  done
  for pid in "${e2e_pids[@]}"; do
    # Each wait is bounded: a process that ignores TERM gets KILL.
    running_child "$pid" || continue
    timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || signal_child KILL "$pid"
  done
  # The session bus is dbus-launch's child, not this shell's: it is known by
  # its name.
  local bus=${DBUS_SESSION_BUS_PID:-} name=
  if [ -n "$bus" ] && { read -r name <"/proc/$bus/comm"; } 2>/dev/null && [ "$name" = dbus-daemon ]; then
    kill "$bus" 2>/dev/null || true
  fi
  rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

fail() {
  echo "$e2e_name: $*" >&2
  local log
  for log in "$e2e_work"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $log" >&2
    grep -v '^qt\.qpa\.events' "$log" | tail -n 40 >&2 || true
  done
  exit 1
}

# A failed expectation; with E2E_MEASURE set it is only reported, so that a
# run can measure a build that fails it.
bad() {
  if [ -n "${E2E_MEASURE:-}" ]; then echo "$e2e_name: measured: $*" >&2; else fail "$*"; fi
}

# The whole script ends after SECONDS, whatever it waits for.
watchdog() {
  local seconds=$1 parent=$$
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "$seconds" &
    nap=$!
    wait "$nap"
    {
      echo "$e2e_name: watchdog: no result after ${seconds}s; the test was running:"
      # Its children and theirs (a command substitution runs in a child).
      local children
      children=$(pgrep -d, -P "$parent" || true)
      ps -o pid=,ppid=,etime=,args= --ppid "$parent${children:+,$children}" || true
    } >&2
    kill -TERM "$parent" 2>/dev/null
  ) &
  e2e_pids+=($!)
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND (in this shell, so that it
# may set variables) until it succeeds, at most SECONDS long. On giving up it
# says what it waited for and fails.
wait_for() {
  local what=$1 seconds=$2 deadline
  shift 2
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  until "$@"; do
    if [ "$(date +%s%N)" -ge "$deadline" ]; then
      echo "$e2e_name: gave up after ${seconds}s waiting for $what" >&2
      return 1
    fi
    sleep 0.05
  done
}

# Conditions on windows, for wait_for.
is_viewable() { [[ $(xwininfo -id "$1" 2>/dev/null) == *'Map State: IsViewable'* ]]; }
is_gone() { ! is_viewable "$1"; }
is_framed() { [[ $(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) == *=* ]]; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
is_popup() { [[ $(xwininfo -id "$1" 2>/dev/null) == *'Override Redirect State: yes'* ]]; }
wm_running() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]]; }
is_mapped_and_framed() { is_viewable "$1" && is_framed "$1"; }

# start_accessibility_bus: a session D-Bus of the test's own with the
# accessibility bus on it, and Qt's accessibility turned on for the program,
# so that it can be read as a screen reader reads it.
start_accessibility_bus() {
  eval "$(timeout 10 dbus-launch --sh-syntax)" || fail "no session D-Bus"
  export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/atspi.log" 2>&1 &
  e2e_pids+=($!)
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
  wait_for "the accessibility bus to answer on the session bus" 20 atspi_bus_answers ||
    fail "the accessibility bus did not start"
}

# start_xvfb WIDTHxHEIGHT: an X server of the test's own on the first free
# display (or on :$E2E_X_DISPLAY when that is set), exported as DISPLAY once
# it answers.
start_xvfb() {
  exec 3>"$e2e_work/display"
  # No key repeats itself: on a loaded machine the release of a key that
  # xdotool pressed can come later than the server's repeat delay, and the
  # repeated presses (a Return that reopens the dialog behind a closed box)
  # would reach windows the test never meant to press keys in.
  # It never resets either: by default an X server resets when its last
  # client leaves, and between two of the test's short-lived clients (an
  # xdpyinfo, an xdotool) it would drop every property of its root window
  # and, for a moment, answer nobody.
  # shellcheck disable=SC2086 # the display is one word or none
  Xvfb ${E2E_X_DISPLAY:+:$E2E_X_DISPLAY} -displayfd 3 -screen 0 "$1x24" -nolisten tcp \
    -ardelay 60000 -noreset >"$e2e_work/xvfb.log" 2>&1 &
  e2e_xvfb=$!
  e2e_pids+=("$e2e_xvfb")
  exec 3>&-
  wait_for "Xvfb to tell its display number" 20 test -s "$e2e_work/display" || fail "Xvfb did not start"
  DISPLAY=:$(head -n1 "$e2e_work/display")
  export DISPLAY
  # The number is written once the server listens; make sure it answers
  # before anything else connects.
  wait_for "Xvfb on $DISPLAY to answer" 20 xdpyinfo_quiet || fail "Xvfb on $DISPLAY does not answer"
}

# start_desktop [accessible]: Xvfb and openbox; with "accessible" also a
# session D-Bus, the AT-SPI bus and Qt's accessibility switched on.
# shellcheck disable=SC2120 # the argument is optional
start_desktop() {
  start_xvfb "$e2e_screen"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
  unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID AT_SPI_BUS_ADDRESS
  # A runtime folder of the test's own: the accessibility bus puts its socket
  # there, named by the display's number alone. In the user's folder, a
  # display number used again by the next test would have that test's socket
  # removed by the bus of the one before as it ends.
  export XDG_RUNTIME_DIR=$e2e_work/runtime
  [ -d "$XDG_RUNTIME_DIR" ] || mkdir -m 0700 "$XDG_RUNTIME_DIR"
  start_window_manager "$e2e_screen"
  # The buses start once the X server they belong to stands: the
  # accessibility bus tells its address on that server's root window, and a
  # bus started on a server replaced above would be found by nobody.
  if [ "${1:-}" = accessible ]; then
    e2e_accessible=1
    start_accessibility_bus
  else
    # No bus at all: Qt must not find one by any route.
    export DBUS_SESSION_BUS_ADDRESS=disabled:
  fi
}

# start_window_manager WIDTHxHEIGHT: openbox on the test's X server, started
# in full; the X server is replaced (at the size given) when it went away
# before openbox could start on it.
start_window_manager() {
  local screen=$1
  # Openbox runs its --startup command once it has started in full, its key
  # bindings grabbed: before that, Alt+F4 would reach the program as plain
  # keys. (It names itself the window manager earlier than that.)
  local attempt
  for attempt in 1 2 3; do
    if ! xdpyinfo_quiet; then
      # The test's X server went away before the window manager could start
      # on it (seen about once in a thousand starts on a loaded machine, the
      # server gone without a word in its log): the desktop starts on
      # another. The program has not started yet; nothing of it is lost.
      echo "$e2e_name: retry: the X server on $DISPLAY went away ($(x_server_state)); starting another" >&2
      signal_child TERM "$e2e_xvfb"
      start_xvfb "$screen"
    fi
    rm -f "$e2e_work/openbox.ready"
    openbox --sm-disable --startup "touch $e2e_work/openbox.ready" >>"$e2e_work/openbox.log" 2>&1 &
    e2e_wm=$!
    e2e_pids+=("$e2e_wm")
    # Until it has started, or is gone already (it lost a race for the
    # display): then it is started again.
    wait_for "openbox to start in full on $DISPLAY (attempt $attempt)" 20 wm_up_or_gone || break
    if wm_ready; then
      # Openbox grabs its keys again when the first key event after its
      # start tells it the keyboard's mapping, and a key that races that
      # grab (the first Alt+F4) is lost. One key that nothing is bound to,
      # pressed now, has it done before the test presses any.
      xdotool key Shift_L || echo "$e2e_name: xdotool could not press Shift" >&2
      return 0
    fi
    echo "$e2e_name: retry: openbox ended before it started in full on $DISPLAY (attempt $attempt)" >&2
  done
  fail "openbox did not start on $DISPLAY ($(x_server_state))"
}
xdpyinfo_quiet() { xdpyinfo >/dev/null 2>&1; }
# What became of the test's X server, for a failure that may lie with it.
x_server_state() {
  local socket=/tmp/.X11-unix/X${DISPLAY#:}
  if running_child "$e2e_xvfb"; then echo -n "Xvfb runs"; else echo -n "Xvfb ended"; fi
  if [ -S "$socket" ]; then echo -n ", $socket is there"; else echo -n ", no $socket"; fi
  if xdpyinfo_quiet; then echo ", it answers"; else echo ", it does not answer"; fi
}
atspi_bus_answers() {
  timeout 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1
}
wm_ready() { wm_running && [ -e "$e2e_work/openbox.ready" ]; }
wm_up_or_gone() { wm_ready || ! running_child "$e2e_wm"; }

# start_reader PROGRAM [ARGS...]: starts it; sets reader (pid) and window (the
# main window's id, once the window manager has mapped it).
start_reader() {
  # The program logs every X event it gets (its reader.log), so that a close
  # can tell whether the keys reached it.
  export QT_LOGGING_RULES=qt.qpa.events.debug=true
  "$@" >"$e2e_work/reader.log" 2>&1 &
  reader=$!
  window=
  wait_for "the program's window Form1" 30 main_window_shown || fail "no window Form1 appeared"
  wait_mapped "$window"
}
# xdotool joins the conditions of a search with "or" unless given --all: a
# search by pid and name without it returns every window of the program, the
# error box among them, and whichever the window manager mapped first.
main_window_shown() {
  running_child "$reader" || fail "the program ended before its window appeared"
  local ids
  ids=$(xdotool search --all --onlyvisible --pid "$reader" --name '^Form1$' 2>/dev/null || true)
  window=${ids%%$'\n'*}
  [ -n "$window" ]
}

# wait_mapped WINDOW: until the window manager has framed and mapped it.
wait_mapped() {
  wait_for "window $1 mapped and framed by the window manager" 20 is_mapped_and_framed "$1" ||
    fail "window $1 was not mapped"
}

# activate WINDOW: makes it the active window and waits until it is, so that
# keys typed next reach it.
activate() {
  wait_for "window $1 to become active" 20 activate_once "$1" && return 0
  {
    echo "$e2e_name: the active window is $(xdotool getactivewindow 2>/dev/null || echo none)," \
      "the program's windows: $(xdotool search --onlyvisible --pid "$reader" 2>/dev/null | tr '\n' ' ')"
    echo "$e2e_name: the last X events the program got:"
    grep -E 'KEY_|CLIENT_MESSAGE|FOCUS' "$e2e_work/reader.log" | tail -n 12 || true
  } >&2
  fail "window $1 did not become active"
}
activate_once() {
  is_active "$1" && return 0
  timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  is_active "$1"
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

# find_window NAME-REGEX: the id of a visible window of the program, other
# than the main window and other than a popup (the completer's list), whose
# title (or icon name) matches; waited for up to 20 s. Empty if none came.
find_window() {
  found_window=
  wait_for "a window of the program titled $1" 20 window_titled "$1" || true
  echo "$found_window"
}
window_titled() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$reader" --name "$1" 2>/dev/null || true); do
    if [ "$id" != "$window" ] && ! is_popup "$id"; then
      found_window=$id
      return 0
    fi
  done
  return 1
}

# gone_window ID [TWENTIETHS]: waits (bounded, 30 s unless told) until the
# window is no longer viewable.
gone_window() {
  local seconds=$((${2:-600} / 20))
  wait_for "window $1 to close" "$((seconds > 0 ? seconds : 1))" is_gone "$1"
}

# The main window's client rectangle on the screen: "x y width height".
client_rect() {
  local info
  info=$(LC_ALL=C xwininfo -id "$window")
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
       /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print x, y, w, h}' <<<"$info"
}

# The layout: the window's definition places its controls for a font whose
# "0" is 13 pixels high, in a client area of 447 x 471, and the program
# scales every edge by the measured height h / 13 (rounded, halves away from
# zero). The height the running window was made for follows from its real
# client size.
layout_height() {
  local w h t
  read -r _ _ w h <<<"$(client_rect)"
  for t in $(seq 1 200); do
    if [ "$(scale 447 "$t")" = "$w" ] && [ "$(scale 471 "$t")" = "$h" ]; then
      echo "$t"
      return 0
    fi
  done
  fail "the client size ${w}x$h is the layout's at no font height"
}
# scale VALUE HEIGHT: VALUE * HEIGHT / 13, rounded halves away from zero.
scale() { echo $((($1 * $2 + 6) / 13)); }

# The design rectangles (left top width height) of the controls clicked.
design_rect() {
  case $1 in
    读取文件 | Button1) echo 312 88 121 49 ;;
    下一个 | Button2) echo 312 176 121 49 ;;
    上一个 | Button3) echo 312 232 121 49 ;;
    ListBox1) echo 8 8 297 433 ;;
    *) fail "no control $1 in the layout" ;;
  esac
}

# layout_point CONTROL [DX DY]: the screen point of CONTROL's centre (or of
# DX, DY from its design corner), from the window's real place and the
# layout scaled to the font it was made for.
layout_point() {
  local t cx cy l tp w h x y
  t=$(layout_height)
  read -r cx cy _ _ <<<"$(client_rect)"
  read -r l tp w h <<<"$(design_rect "$1")"
  if [ $# -ge 3 ]; then
    x=$(scale $((l + $2)) "$t")
    y=$(scale $((tp + $3)) "$t")
  else
    local left top right bottom
    left=$(scale "$l" "$t") top=$(scale "$tp" "$t")
    right=$(scale $((l + w)) "$t") bottom=$(scale $((tp + h)) "$t")
    x=$(((left + right) / 2))
    y=$(((top + bottom) / 2))
  fi
  echo "$((cx + x)) $((cy + y))"
}

# button_point CAPTION: the screen point of the centre of the button with
# CAPTION. With the accessibility bus it is where the bus says the button is,
# and it must agree with the layout; otherwise it is the layout's.
button_point() {
  local from_layout from_bus x y bx by
  from_layout=$(layout_point "$1")
  if [ "$e2e_accessible" = 1 ]; then
    from_bus=$(atspi where "$1") || fail "the accessibility bus does not place the button $1"
    read -r x y <<<"$from_layout"
    read -r bx by <<<"$from_bus"
    if [ $((x - bx)) -gt 1 ] || [ $((bx - x)) -gt 1 ] || [ $((y - by)) -gt 1 ] || [ $((by - y)) -gt 1 ]; then
      fail "the button $1 is at $from_bus on the accessibility bus, at $from_layout by the layout"
    fi
    echo "$from_bus"
  else
    echo "$from_layout"
  fi
}
e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# atspi WHAT ARGS...: reads the window through AT-SPI (atspi_read.py);
# atspi_find WHAT ARGS...: the find and go-to-line boxes (atspi_find.py).
atspi() { timeout 30 /usr/bin/python3 "$e2e_here/atspi_read.py" "$reader" "$@"; }
atspi_find() { timeout 30 /usr/bin/python3 "$e2e_here/atspi_find.py" "$reader" "$@"; }

# click_button CAPTION: a left click on the main window's button.
click_button() {
  local x y
  activate "$window"
  read -r x y <<<"$(button_point "$1")"
  # (No --sync: it waits for a motion, and there is none when the pointer is
  # there already. The server takes the move and the click in turn.)
  xdotool mousemove "$x" "$y" click 1
}

# click_client WINDOW X Y: a left click at client coordinates.
click_client() {
  activate "$1"
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# other_windows: the program's visible windows besides the main window (its
# dialog, a box, the completer's list), one id a line.
other_windows() {
  local ids
  ids=$(xdotool search --onlyvisible --pid "$reader" 2>/dev/null || true)
  grep -vx "$window" <<<"$ids" || true
}

# wait_alone: until the main window is the program's only visible window;
# bounded, 20 s.
wait_alone() { wait_for "the main window to be the program's only window" 20 is_alone; }
is_alone() { [ -z "$(other_windows)" ]; }

# close_reader WHAT: Alt+F4 on the main window, then the exit status; fails
# on any status but 0. A dialog or box still open would rightly refuse the
# close, so the main window must be alone first.
#
# On a loaded machine the window manager now and then misses Alt+F4: the
# program's event log then shows no close request (a client message) after
# the keys, which reached the program as plain keys or not at all. Only then
# are they pressed again (twice at most, each time said on stderr); a
# program that got a close request and did not end fails.
close_reader() {
  wait_alone || fail "$1: another window of the program is still open: $(other_windows | tr '\n' ' ')"
  local attempt mark
  for attempt in 1 2 3; do
    activate "$window"
    mark=$(wc -l <"$e2e_work/reader.log")
    xdotool key --clearmodifiers alt+F4 || echo "$e2e_name: $1: xdotool could not press Alt+F4" >&2
    wait_for "the program to end after Alt+F4" 10 reader_ended && break
    close_request_after_keys "$mark" && break
    echo "$e2e_name: retry: $1: the window manager sent no close request for Alt+F4 (the program's event log)" >&2
  done
  reader_status
  [ "$status" = 0 ] || bad "$1: exit status $status"
}

# reader_status: waits at most 30 s for the program to end (its end may wait
# on the accessibility bus, slow on a loaded machine); status is its exit
# status, or "hung" when it did not end.
reader_status() {
  status=hung
  if ! wait_for "the program (pid $reader) to end" 30 reader_ended; then
    describe_hang
    signal_child KILL "$reader"
    wait "$reader" 2>/dev/null || true
    return 0
  fi
  status=0
  wait "$reader" || status=$?
}
reader_ended() { ! running_child "$reader"; }
# close_request_after_keys LINE: whether the program's event log, after line
# LINE, has a client message that came after the Alt key or without any key
# (the window manager took them all).
close_request_after_keys() {
  awk -v from="$1" 'NR <= from { next }
    /XCB_KEY_PRESS/ { keys = 1; after = 0; next }
    /XCB_CLIENT_MESSAGE/ { if (keys) after = 1; else before = 1 }
    END { exit !(after || (before && !keys)) }' "$e2e_work/reader.log"
}
# What a program that did not end was doing: its windows, and where each of
# its threads waits.
describe_hang() {
  {
    echo "$e2e_name: the program's windows: $(xdotool search --onlyvisible --pid "$reader" 2>/dev/null | tr '\n' ' ')"
    echo "$e2e_name: the last X events the program got:"
    grep -E 'KEY_|CLIENT_MESSAGE|FOCUS' "$e2e_work/reader.log" | tail -n 12 || true
    if command -v gdb >/dev/null; then
      timeout 60 gdb -p "$reader" -batch -nx -ex 'thread apply all bt 12' 2>/dev/null |
        grep -E '^(Thread|#)' || true
    else
      local task
      for task in /proc/"$reader"/task/*; do
        echo "thread ${task##*/}: $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
      done
    fi
  } >&2
}

# window_settled WINDOW: two grabs of the window in a row are the same, and
# not one colour alone: it has painted. For wait_for.
window_settled() {
  local now
  now=$(import -window "$1" -format '%k %#' info: 2>/dev/null) || return 1
  [ "$now" = "${e2e_last_grab:-}" ] && [ "${now%% *}" -gt 1 ] && return 0
  e2e_last_grab=$now
  return 1
}
# wait_painted WINDOW: until it has painted and stays as painted.
wait_painted() {
  e2e_last_grab=
  wait_for "window $1 to paint and settle" 20 window_settled "$1" || fail "window $1 did not paint"
}

# --- a Wayland desktop a user's keys and pointer reach -------------------------

# skip WHY: the test cannot run here (a piece of the desktop is missing); it
# ends with status 77, which the test runner counts as skipped.
skip() {
  echo "$e2e_name: skipped: $*"
  exit 77
}

# start_nested_wayland PROGRAM: weston as a nested compositor in a window of
# its own on Xvfb (its X11 backend), so that keys and clicks sent to that
# window with xdotool reach the program through the compositor as a user's
# input does; WAYLAND_DISPLAY and QT_QPA_PLATFORM exported for the program,
# and the accessibility bus started, to read the program as a screen reader
# does. Skips (status 77) when the compositor or Qt's Wayland platform is
# missing. E2E_WAYLAND_PREFIX names the compositor's socket (PREFIX-e2e).
start_nested_wayland() {
  local program=$1 backends platforms
  command -v weston >/dev/null || skip "weston is not installed"
  backends=(/usr/lib/*/libweston-*/x11-backend.so)
  [ -e "${backends[0]}" ] || skip "weston has no X11 backend"
  platforms=(/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so)
  [ -e "${platforms[0]}" ] || skip "Qt's Wayland platform (qt6-wayland) is not installed"

  # The X server that holds the compositor's window. It is larger than that
  # window (by 32 pixels each way), so that the pointer can leave it: weston's
  # X11 backend takes the pointer's place from X only as the pointer enters
  # its window, and follows it by relative motion after that (which stops at
  # the edges), so every move of the pointer here leaves the window first and
  # enters it at the point (see point).
  start_xvfb "$((e2e_screen_width + 32))x$((e2e_screen_height + 32))"
  export XDG_RUNTIME_DIR=$e2e_work/runtime
  mkdir -m 0700 "$XDG_RUNTIME_DIR"

  # A plain desktop: one colour behind the windows (so that a window is found
  # on the screen by its own colour), no panel, no on-screen keyboard popping
  # up under a text field, no animations that would move what is grabbed, and
  # no key that repeats itself (the program repeats keys held as the
  # compositor tells it: a key held below would repeat on a loaded machine).
  cat >"$e2e_work/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
background-color=0xff204060
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
[input-method]
path=
[keyboard]
repeat-delay=60000
INI
  e2e_wayland_socket=${E2E_WAYLAND_PREFIX:-reader}-e2e
  weston --backend=x11-backend.so --socket="$e2e_wayland_socket" --config="$e2e_work/weston.ini" \
    --width="$e2e_screen_width" --height="$e2e_screen_height" --use-pixman >"$e2e_work/weston.log" 2>&1 &
  e2e_weston=$!
  e2e_pids+=("$e2e_weston")
  wait_for "weston's socket and window" 30 compositor_up || skip "weston did not start"
  export WAYLAND_DISPLAY=$e2e_wayland_socket QT_QPA_PLATFORM=wayland
  unset QT_SCALE_FACTOR

  start_accessibility_bus

  # As in the headless run: under the sanitizers, only what Qt's Wayland
  # platform keeps past the end is left unchecked.
  case "$(ldd "$program" 2>/dev/null || true)" in
    *libasan*) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ;;
  esac
}
compositor_up() {
  running_child "$e2e_weston" || skip "weston did not start: $(tail -n 3 "$e2e_work/weston.log")"
  [ -S "$XDG_RUNTIME_DIR/$e2e_wayland_socket" ] &&
    [[ $(xwininfo -root -children 2>/dev/null) == *'"Weston Compositor'* ]]
}

# The frame of the program's window on the compositor's screen, "x y width
# height": the box around the pixels of the window's own colour, which the
# background never has. Set by window_found once two grabs in a row agree.
frame=
window_found() {
  local now
  import -window root "$e2e_work/screen.png" 2>/dev/null || return 1
  now=$(convert "$e2e_work/screen.png" -crop "$e2e_screen+0+0" +repage -fill black +opaque '#efefef' \
    -bordercolor black -border 1 -format '%@' info: 2>/dev/null) || return 1
  [[ $now =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  [ "$now" = "${last_grab:-}" ] || {
    last_grab=$now
    return 1
  }
  # (The grab has a border of one pixel around it.)
  # shellcheck disable=SC2034 # read by the scripts
  frame="$((BASH_REMATCH[3] - 1)) $((BASH_REMATCH[4] - 1)) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
# wait_frame: until the program's window shows on the compositor's screen;
# its frame is then fx, fy, fw, fh (and said on stdout). Fails when it never
# shows.
wait_frame() {
  last_grab=
  wait_for "the window to show on the compositor's screen" 20 window_found ||
    fail "the window did not show on the compositor's screen"
  # shellcheck disable=SC2034 # read by the scripts
  read -r fx fy fw fh <<<"$frame"
  echo "$e2e_name: the window's frame is ${fw}x$fh at ($fx,$fy)"
}

# The signature of what the compositor's screen shows; screen_changed waits
# until it differs from what it was before ($before) and has settled.
screen_signature() {
  import -window root "$e2e_work/screen.png" 2>/dev/null &&
    identify -format '%#' "$e2e_work/screen.png" 2>/dev/null
}
screen_changed() {
  local now
  now=$(screen_signature) || return 1
  [ "$now" != "${before:?}" ] && [ "$now" = "${last_grab:-}" ] && return 0
  [ "$now" != "$before" ] && last_grab=$now
  return 1
}

# point X Y: the pointer to the compositor's screen point, entering the
# compositor's window there (see start_nested_wayland), then a pixel on, so
# that the program also sees it move there (a tooltip waits for a move that
# rests).
point() { xdotool mousemove 1300 1045 mousemove "$(($1 - 1))" "$2" mousemove "$1" "$2"; }
