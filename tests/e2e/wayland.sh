#!/usr/bin/env bash
# The program under a headless Wayland compositor (weston with Qt's Wayland
# platform): `Reader FILE` starts, shows the file (read through AT-SPI), and
# the end of the session closes it with status 0. Skipped (status 77) when
# the compositor cannot start here.
#
#   wayland.sh PATH-TO-READER
set -euo pipefail
shopt -s inherit_errexit
program=${1:?usage: wayland.sh PATH-TO-READER}
here=$(cd "$(dirname "$0")" && pwd)
e2e_name="e2e wayland"
source "$here/desktop.sh"
watchdog 90
skip() {
  echo "$e2e_name: skipped: $*"
  exit 77
}

command -v weston >/dev/null || skip "weston is not installed"
ls /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  skip "Qt's Wayland platform (qt6-wayland) is not installed"

export XDG_RUNTIME_DIR=$e2e_work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY
weston --backend=headless-backend.so --socket=reader-e2e --idle-time=0 \
  >"$e2e_work/weston.log" 2>&1 &
e2e_pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/reader-e2e" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/reader-e2e" ] || skip "weston did not start: $(tail -n 3 "$e2e_work/weston.log")"
export WAYLAND_DISPLAY=reader-e2e QT_QPA_PLATFORM=wayland

# The accessibility bus, to read the window as a screen reader does.
eval "$(timeout 10 dbus-launch --sh-syntax)" || fail "no session D-Bus"
export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/atspi.log" 2>&1 &
e2e_pids+=($!)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1

# Under the sanitizers: Qt's Wayland platform and libwayland-client keep
# allocations past the end (some in a plugin already unloaded, which no
# suppression can name); the program's own memory is checked by the other
# runs.
# (Matched on the whole output: under pipefail, grep -q leaving early could
# fail ldd with SIGPIPE.)
case "$(ldd "$program" 2>/dev/null || true)" in
  *libasan*) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ;;
esac

printf 'alpha\nbeta\n' >"$e2e_work/two.txt"
"$program" "$e2e_work/two.txt" >"$e2e_work/reader.log" 2>&1 &
reader=$!
success=$(printf '\xb3\xc9\xb9\xa6\xb6\xc1\xc8\xa1' | iconv -f GBK -t UTF-8)
atspi lines 2 "$success$e2e_work/two.txt" ||
  fail "Reader FILE under Wayland: the lines or the status text"
# Wayland gives a program no way to be closed from outside but the end of
# its session: SIGTERM, as a session manager sends it.
kill -TERM "$reader"
reader_status
[ "$status" = 0 ] || fail "exit status $status"
echo "$e2e_name: Reader FILE started, read and ended with status 0"
