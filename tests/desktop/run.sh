#!/usr/bin/env bash
# Runs the desktop test program ($1, further arguments go to it) on a private
# Xvfb screen of 1280 x 1024 with the icewm window manager (it honours the
# buttons and the frame a window asks for), then again at a scale factor of 2.
set -u
TEST="$1"
shift
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
for cmd in Xvfb icewm xprop; do
  command -v "$cmd" >/dev/null || { echo "FAIL: $cmd is missing (scripts/install-deps installs it)"; exit 1; }
done
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=xcb
# No session bus: Qt's desktop integration would look for one (and libdbus
# keeps a buffer to the end, which the sanitizer build reports).
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset QT_SCALE_FACTOR

# A free display number: Xvfb picks one and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
num="$(head -1 "$tmp/display")"
[ -n "$num" ] || { echo "FAIL: Xvfb did not start: $(cat "$tmp/xvfb.log")"; exit 1; }
export DISPLAY=":$num"
mkdir -p "$tmp/home"
HOME="$tmp/home" icewm --replace >"$tmp/icewm.log" 2>&1 &
pids+=($!)
# The window manager is up once it has claimed the screen.
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

rc=0
"$TEST" "$@" || rc=1
QT_SCALE_FACTOR=2 "$TEST" "$@" || rc=1
exit $rc
