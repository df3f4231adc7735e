#!/usr/bin/env bash
# The program against a sound server that goes away or was never there:
#  - killed while acquisition runs and not coming back: the run ends within a
#    few seconds with a message naming the cause and exit code 1, no hang, no
#    crash;
#  - killed and restarted at once on the same socket: acquisition recovers
#    and the run completes;
#  - no server at all: a run that needs sound says no sound device could be
#    opened (exit 1); one that does not need sound still works (exit 0).
# Each case starts its own private server, so the shared one is not touched.
source "$(dirname "$0")/common/preamble.bash" "$1"
SERVERS=()
stop_servers() {
    for d in "${SERVERS[@]}"; do "$ROOT/scripts/test-audio-server" stop "$d" >/dev/null 2>&1; done
}
E2E_CLEANUP+=(stop_servers)
need_tools pulseaudio

start_server() {
    local exports
    exports="$("$ROOT/scripts/test-audio-server" start)" || fail "no private sound server"
    eval "$exports"
    SERVERS+=("$VANTOR_AUDIO_DIR")
}
server_pid() { cat "$VANTOR_AUDIO_DIR/pulse.pid"; }

# ---- Killed for good while acquisition runs ------------------------------------
start_server
XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 11025,8,1 --run 15 --stats >"$tmp/out1" 2>"$tmp/err1" &
pid=$!
sleep 2
kill -KILL "$(server_pid)"
began=$(date +%s)
wait "$pid"
rc=$?
took=$(( $(date +%s) - began ))
[ "$rc" -ne 124 ] || fail "the run hung after the server was killed"
[ "$rc" -lt 128 ] || fail "the program crashed (exit $rc) after the server was killed"
[ "$rc" -eq 1 ] || fail "exit code $rc after the server was killed (expected 1): $(cat "$tmp/err1")"
[ "$took" -le 8 ] || fail "it took $took s to give up on the lost server"
grep -q '^vantor: ' "$tmp/err1" || fail "no message after the server was killed"
grep -qi -e 'sound' -e 'server' "$tmp/err1" || fail "the message does not name the sound server: $(cat "$tmp/err1")"

# ---- Killed and back at once: acquisition recovers ----------------------------
start_server
dir="$VANTOR_AUDIO_DIR"
XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 11025,8,1 --run 5 --stats >"$tmp/out2" 2>"$tmp/err2" &
pid=$!
sleep 1.5
kill -KILL "$(server_pid)"
sleep 0.2
# The same socket again, with the same sinks.
D="$dir"
(
    export XDG_RUNTIME_DIR=$D/run PULSE_SERVER=unix:$D/run/pulse/native PULSE_COOKIE=$D/cookie
    rm -f "$D/run/pulse/native"
    SINK_FORMAT="format=s16le rate=44100 channels=2"
    HOME=$D/home PULSE_STATE_PATH=$D/state PULSE_RUNTIME_PATH=$D/run/pulse \
    pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit=yes \
        --realtime=no --high-priority=no --log-target=file:"$D/pulse2.log" \
        -L "module-native-protocol-unix socket=$D/run/pulse/native auth-anonymous=1" \
        -L "module-pipe-sink sink_name=testsink file=$D/sink2.fifo $SINK_FORMAT use_system_clock_for_timing=yes" \
        -L "module-pipe-sink sink_name=srcsink file=$D/srcsink2.fifo $SINK_FORMAT use_system_clock_for_timing=yes" \
        </dev/null >"$D/pulse2.stdout" 2>&1 &
    echo $! >"$D/pulse.pid"
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.02; done
    pactl set-default-sink testsink >/dev/null 2>&1
    pactl set-default-source srcsink.monitor >/dev/null 2>&1
)
wait "$pid"
rc=$?
[ "$rc" -ne 124 ] || fail "the run hung while the server came back"
[ "$rc" -eq 0 ] || fail "the run did not recover when the server came back (exit $rc): $(cat "$tmp/err2")"
blocks=$(sed -n 's/.*blocks=\([0-9]*\).*/\1/p' "$tmp/out2")
[ -n "$blocks" ] && [ "$blocks" -ge 6 ] || fail "too few blocks after the server came back: $(cat "$tmp/out2")"

# ---- No server at all -------------------------------------------------------------
export PULSE_SERVER="unix:$tmp/nothing-listens-here"
XDG_RUNTIME_DIR="$tmp/run" timeout 20 "$VANTOR" --format 11025,8,1 --run 1 >"$tmp/out3" 2>"$tmp/err3"
rc=$?
[ "$rc" -eq 1 ] || fail "a run needing sound without a server gave exit $rc"
grep -q 'No sound device could be opened' "$tmp/err3" || fail "no clear message without a server: $(cat "$tmp/err3")"
XDG_RUNTIME_DIR="$tmp/run" timeout 20 "$VANTOR" --click 1040 --spin 1084=3 --screenshot "$tmp/shot.png" >"$tmp/out4" 2>"$tmp/err4"
rc=$?
[ "$rc" -eq 0 ] || fail "the form was not usable without a server (exit $rc): $(cat "$tmp/err4")"
[ -s "$tmp/shot.png" ] || fail "no screenshot without a server"
echo "ok"
