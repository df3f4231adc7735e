#!/usr/bin/env bash
# vantor --live: the window set up by the steps and left running. On the
# private sound server it keeps running until SIGTERM closes its window, then
# ends as a closed window does after Start (exit code 1) and prints its
# --stats line: blocks arrived, and the display ticked no faster than the
# 50 ms sweep allows. A step that cannot be done ends the run with a message;
# options that need a scripted run are refused.
set -u
VANTOR="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
tmp="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }
cd "$tmp" || exit 1

# ---- Command lines that --live does not take --------------------------------
for args in "--live --run 1" "--live --screenshot shot.png" "--live --output out.wav"; do
    # shellcheck disable=SC2086
    timeout 20 "$VANTOR" $args >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 2 ] || fail "'$args' gave exit code $rc, expected 2"
    grep -q '^vantor: --live takes only' err.txt || fail "'$args' reported: $(cat err.txt)"
done

command -v pactl >/dev/null && pactl info >/dev/null 2>&1 || { echo "skipped: no sound server"; exit 0; }

# ---- A step that cannot be done: Refresh View is disabled before Start ------
timeout 20 "$VANTOR" --live --format 44100,16,2 --click 1016 >out.txt 2>err.txt
rc=$?
[ "$rc" -ne 124 ] || fail "a failed step did not end the run"
[ "$rc" -eq 1 ] || fail "a failed step gave exit code $rc"
grep -q '^vantor: --click 1016: the button is disabled' err.txt || fail "a failed step reported: $(cat err.txt)"

# ---- The running window ------------------------------------------------------
"$VANTOR" --live --format 44100,16,2 --spin 1027=0 --stats >out.txt 2>err.txt &
pid=$!
# Start / Stop has been pressed once the program records from the server.
recording() { pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$pid\""; }
# Waits up to 20 s for the program ($pid) to record; $1 names the window.
wait_recording() {
    for _ in $(seq 200); do
        recording && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    recording || fail "$1 did not start recording: $(cat err.txt)"
}
# Closes the window with SIGTERM as a session would: the program ends within
# 10 s, with exit code 1 and no error of its own. $1 names the window (in
# "while ..." form for the SIGTERM message when $2 is given), $3 the run.
close_window() {
    kill -TERM "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the live window$2"
    wait "$pid"
    rc=$?
    pid=""
    [ "$rc" -eq 1 ] || fail "closing $1 gave exit code $rc: $(cat err.txt)"
    ! grep -q '^vantor: ' err.txt || fail "$3 reported: $(grep '^vantor: ' err.txt)"
}
wait_recording "the live window"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the live window ended by itself: $(cat err.txt)"
close_window "the live window" "" "the live run"
python3 - out.txt <<'EOF' || fail "stats: $(cat out.txt)"
import re, sys
m = re.search(r"^stats: blocks=(\d+) expected=(\d+) ticks=(\d+) peak_rss_kib=\d+ seconds=([\d.]+)( |$)",
              open(sys.argv[1]).read(), re.M)
assert m, "no stats line"
blocks, ticks, seconds = int(m[1]), int(m[3]), float(m[4])
assert seconds >= 1.9, f"ran {seconds} s"
assert blocks >= 1, "no block arrived"
# Sweep Period position 0 is 50 ms: at most 20 ticks a second (a paint that
# re-armed the timer at 10 ms on every tick would give far more).
assert 0 < ticks <= seconds * 20 + 2, f"{ticks} ticks in {seconds} s"
EOF

# ---- --analyzer: View > Analyzer opened beside the running form -------------
# The analyzer window keeps its settings when it goes, so they are in the
# configuration only when it was open. Closing the main window (SIGTERM)
# still ends the program with the analyzer open.
rm -rf "$tmp/config"
"$VANTOR" --live --format 44100,16,2 --spin 1027=0 --analyzer >out.txt 2>err.txt &
pid=$!
wait_recording "the live window with the analyzer"
sleep 1
close_window "the live window with the analyzer" " while the analyzer was open" "the live run with the analyzer"
grep -rqs '^\[Analyzer\]' "$tmp/config" || fail "--analyzer did not open the analyzer window"
echo "PASS"
