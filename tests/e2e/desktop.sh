# Sourced by the end-to-end scripts: a desktop of their own (Xvfb + openbox,
# optionally with a session D-Bus and the accessibility bus), the program
# started on it, and bounded waits for everything. Every wait here has a
# limit; the whole script also runs under a watchdog that ends it.

e2e_work=$(mktemp -d)
# The program and its dialog store what the user chose in the configuration
# folder: each run gets a fresh one, so no developer's settings change what
# the tests see and the tests write none of theirs.
export XDG_CONFIG_HOME=$e2e_work/config
e2e_pids=()
e2e_name=${e2e_name:-e2e}

e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${e2e_pids[@]}"; do
    # Each wait is bounded: a process that ignores TERM gets KILL.
    timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null || true
  done
  if [ -n "${DBUS_SESSION_BUS_PID:-}" ]; then kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true; fi
  rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

fail() {
  echo "$e2e_name: $*" >&2
  local log
  for log in "$e2e_work"/*.log; do
    [ -s "$log" ] || continue
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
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
    echo "$e2e_name: watchdog: no result after ${seconds}s" >&2
    kill -TERM "$parent" 2>/dev/null
  ) &
  e2e_pids+=($!)
}

# start_desktop [accessible]: Xvfb and openbox; with "accessible" also a
# session D-Bus, the AT-SPI bus and Qt's accessibility switched on.
start_desktop() {
  exec 3>"$e2e_work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$e2e_work/xvfb.log" 2>&1 &
  e2e_pids+=($!)
  exec 3>&-
  local _
  for _ in $(seq 100); do [ -s "$e2e_work/display" ] && break; sleep 0.1; done
  [ -s "$e2e_work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$e2e_work/display")
  # The number is written once the server listens; make sure it answers
  # before anything else connects.
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
  unset DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID AT_SPI_BUS_ADDRESS
  if [ "${1:-}" = accessible ]; then
    eval "$(timeout 10 dbus-launch --sh-syntax)" || fail "no session D-Bus"
    export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/atspi.log" 2>&1 &
    e2e_pids+=($!)
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
    for _ in $(seq 100); do
      timeout 2 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
      sleep 0.1
    done
  else
    # No bus at all: Qt must not find one by any route.
    export DBUS_SESSION_BUS_ADDRESS=disabled:
  fi
  local try wm
  for try in 1 2 3; do
    openbox --sm-disable >>"$e2e_work/openbox.log" 2>&1 &
    wm=$!
    e2e_pids+=("$wm")
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      # Gone already (it lost a race for the display): start it again.
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
  done
  fail "openbox did not start on $DISPLAY"
}

# start_reader PROGRAM [ARGS...]: starts it; sets reader (pid) and window (the
# main window's id, once it is shown).
start_reader() {
  "$@" >"$e2e_work/reader.log" 2>&1 &
  reader=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$reader" --name '^Form1$' 2>/dev/null | head -n1) ||
    true
  [ -n "$window" ] || fail "no window Form1 appeared"
  wait_mapped "$window"
}

# wait_mapped WINDOW: until the window manager has framed and mapped it.
wait_mapped() {
  local _
  for _ in $(seq 100); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' &&
      xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.05
  done
  sleep 0.3
}

# find_window NAME-REGEX: the id of a visible window of the program, other
# than the main window, whose title (or icon name) matches; waited for up to
# 15 s.
find_window() {
  local _ id
  for _ in $(seq 150); do
    for id in $(xdotool search --onlyvisible --pid "$reader" --name "$1" 2>/dev/null); do
      [ "$id" != "$window" ] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 0
}

# gone_window ID [TWENTIETHS]: waits (bounded, 5 s unless told) until the window is no longer viewable.
gone_window() {
  local _
  for _ in $(seq "${2:-100}"); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.05
  done
  return 1
}

# click_client WINDOW X Y: a left click at client coordinates.
click_client() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# other_windows: the program's visible windows besides the main window (its
# dialog, a box, the completer's list), one id a line.
other_windows() { xdotool search --onlyvisible --pid "$reader" 2>/dev/null | grep -vx "$window" || true; }

# wait_alone: until the main window is the program's only visible window;
# bounded, 10 s.
wait_alone() {
  local _
  for _ in $(seq 100); do
    [ -z "$(other_windows)" ] && return 0
    sleep 0.1
  done
  return 1
}

# close_reader: Alt+F4 on the main window, then the exit status, waited for
# at most 10 s; fails on any status but 0. A dialog or box still open would
# rightly refuse the close, so the main window must be alone first.
close_reader() {
  wait_alone || fail "$1: another window of the program is still open: $(other_windows | tr '\n' ' ')"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4 || true
  reader_status
  [ "$status" = 0 ] || bad "$1: exit status $status"
}

# reader_status: waits at most 10 s for the program to end; status is its
# exit status (or "hung" when it did not end).
reader_status() {
  local _
  status=hung
  for _ in $(seq 100); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$reader" 2>/dev/null; then
    kill -9 "$reader" 2>/dev/null || true
  fi
  status=0
  wait "$reader" || status=$?
  if [ "$status" = 137 ]; then status=hung; fi
}
