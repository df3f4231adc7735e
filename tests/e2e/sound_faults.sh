#!/usr/bin/env bash
# The program against a sound server that goes away or was never there:
#  - killed while acquisition runs and not coming back: the run ends within a
#    few seconds with a message naming the cause and exit code 1, no hang, no
#    crash;
#  - the same with the monitor going into a WAV file: still exit code 1 with
#    the message, and no file left behind (loss is never success);
#  - killed and restarted at once on the same socket: acquisition recovers
#    and the run completes; with files asked for, the run fails (exit 1,
#    the message, no files): the sound missed meanwhile is a gap;
#  - held up (SIGSTOP) from shortly before the end of a run to its end: the
#    blocks that never arrived are counted (--stats missing=) and told; with
#    files asked for the run fails (exit 1, no files);
#  - held up (SIGSTOP) for 0.8 s in the middle of a run, then let go: the
#    server hands over silence or nothing for that time, so the hold-up is
#    told and its blocks are counted missing (--stats missing=); with files
#    asked for the run fails (exit 1, no files);
#  - the output device chosen for the monitor removed during the run (the
#    server moves the monitor elsewhere): told on stderr; with files asked
#    for the run fails (exit 1, no files);
#  - no server at all: a run that needs sound says no sound device could be
#    opened (exit 1); one that does not need sound still works (exit 0).
# The first three run on a private PulseAudio server and again on a private
# PipeWire one (scripts/test-audio-server), each case with a server of its
# own, so the shared one is not touched.
source "$(dirname "$0")/common/preamble.bash" "$1"
SERVERS=()
stop_servers() {
    for d in "${SERVERS[@]}"; do "$ROOT/scripts/test-audio-server" stop "$d" >/dev/null 2>&1; done
}
E2E_CLEANUP+=(stop_servers)
need_tools pulseaudio

start_server() {
    local exports
    exports="$("$ROOT/scripts/test-audio-server" start "--$SERVER")" || fail "[$SERVER] no private $SERVER server"
    eval "$exports"
    SERVERS+=("$VANTOR_AUDIO_DIR")
}
kill_server() { "$ROOT/scripts/test-audio-server" kill "$VANTOR_AUDIO_DIR"; }
# A 5 s run (the program's arguments after the output files $1 and $2) on a
# server of its own, killed 1.5 s in and started again at once on the same
# socket with the same sinks; sets rc to the run's exit code.
run_across_restart() {
    local out=$1 err=$2 dir
    shift 2
    start_server
    dir="$VANTOR_AUDIO_DIR"
    XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 11025,8,1 --run 5 --stats "$@" >"$out" 2>"$err" &
    pid=$!
    sleep 1.5
    kill_server
    sleep 0.2
    "$ROOT/scripts/test-audio-server" revive "$dir" >/dev/null || fail "[$SERVER] the $SERVER server did not come back"
    wait "$pid"
    rc=$?
}

# The server's processes that carry the sound (for SIGSTOP).
server_pids() {
    if [ "$SERVER" = pipewire ]; then
        cat "$VANTOR_AUDIO_DIR/pipewire-pulse.pid" "$VANTOR_AUDIO_DIR/pipewire.pid"
    else
        cat "$VANTOR_AUDIO_DIR/pulse.pid"
    fi
}
# Starts a server of its own and a run of $1 seconds at 44100 Hz on it (the
# program's output files $2 and $3, then its arguments) in the background,
# and waits until its input stream appears; sets pid.
start_run() {
    local seconds=$1 out=$2 err=$3 i
    shift 3
    start_server
    XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 44100,16,2 --run "$seconds" --stats "$@" >"$out" 2>"$err" &
    pid=$!
    for i in $(seq 100); do
        pactl list short source-outputs 2>/dev/null | grep -q . && break
        sleep 0.1
    done
}
# A run of $1 seconds at 44100 Hz on a server of its own (the program's
# output files $5 and $6, then its arguments), the server held up by SIGSTOP
# $2 seconds after the run's input stream appeared, for $3 seconds or, with
# $3 "end", until the run ended; sets rc to the exit code. On a loaded
# machine the stream is seen late and sleep may overrun, so the hold is
# measured from the stop, and a run whose hold fell outside $4 (MIN-MAX ms)
# is not judged but made again (three tries).
run_with_the_server_held() {
    local seconds=$1 after=$2 hold=$3 range=$4 out=$5 err=$6 try stopped held
    shift 6
    for try in 1 2 3; do
        start_run "$seconds" "$out" "$err" "$@"
        sleep "$after"
        kill -STOP $(server_pids)
        stopped=$(date +%s%N)
        if [ "$hold" = end ]; then
            wait "$pid"
            rc=$?
            held=$(( ($(date +%s%N) - stopped) / 1000000 ))
            kill -CONT $(server_pids)
        else
            sleep "$hold"
            kill -CONT $(server_pids)
            held=$(( ($(date +%s%N) - stopped) / 1000000 ))
            wait "$pid"
            rc=$?
        fi
        [ "$held" -ge "${range%-*}" ] && [ "$held" -le "${range#*-}" ] && return
        echo "[$SERVER] the server was held for $held ms (until $hold; try $try; $range wanted): made again"
    done
    fail "[$SERVER] three runs in a row could not hold the server for $range ms (until $hold)"
}
# A 3 s run held from 2.3 s until it ended (the program's arguments after the
# output files $1 and $2). The hold must lack more sound than a run's start
# may (a block and 0.3 s: 0.5 s here) and end before the input counts as
# stalled (1 s).
run_held_to_the_end() { run_with_the_server_held 3 2.3 end 550-950 "$@"; }
# A 4 s run held from 1.2 s for 0.8 s. The hold must outlast the 0.3 s a
# hold-up takes and end before the input counts as stalled (1 s, which ends
# the run otherwise).
run_paused_mid_run() { run_with_the_server_held 4 1.2 0.8 500-950 "$@"; }

# A 3 s run playing on a sink of its own ("extra", on a server of its own),
# whose module is unloaded 1 s after the program's stream appeared; sets rc
# (the program's arguments follow the output files $1 and $2).
run_losing_the_output_device() {
    local out=$1 err=$2 module i
    shift 2
    start_server
    module=$(pactl load-module module-null-sink sink_name=extra rate=44100 channels=2) || fail "[$SERVER] no extra sink"
    for i in $(seq 50); do
        pactl list short sinks | grep -q extra && break
        sleep 0.1
    done
    XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --output-device extra --format 44100,16,2 --run 3 "$@" >"$out" 2>"$err" &
    pid=$!
    for i in $(seq 100); do
        pactl list short sink-inputs 2>/dev/null | grep -q . && break
        sleep 0.1
    done
    sleep 1
    pactl unload-module "$module"
    wait "$pid"
    rc=$?
}

run_server_cases() {
    # ---- Killed for good while acquisition runs ------------------------------------
    start_server
    XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 11025,8,1 --run 15 --stats >"$tmp/out1" 2>"$tmp/err1" &
    pid=$!
    sleep 2
    kill_server
    began=$(date +%s)
    wait "$pid"
    rc=$?
    took=$(( $(date +%s) - began ))
    [ "$rc" -ne 124 ] || fail "[$SERVER] the run hung after the server was killed"
    [ "$rc" -lt 128 ] || fail "[$SERVER] the program crashed (exit $rc) after the server was killed"
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc after the server was killed (expected 1): $(cat "$tmp/err1")"
    [ "$took" -le 8 ] || fail "[$SERVER] it took $took s to give up on the lost server"
    grep -q '^vantor: ' "$tmp/err1" || fail "[$SERVER] no message after the server was killed"
    grep -qi -e 'sound' -e 'server' "$tmp/err1" || fail "[$SERVER] the message does not name the sound server: $(cat "$tmp/err1")"

    # ---- Killed for good, the monitor going into a file --------------------------------
    start_server
    XDG_RUNTIME_DIR="$tmp/run" timeout 30 "$VANTOR" --format 11025,8,1 --run 10 --output "$tmp/mon.wav" --stats \
        >"$tmp/out1w" 2>"$tmp/err1w" &
    pid=$!
    sleep 2
    kill_server
    wait "$pid"
    rc=$?
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc with --output after the server was killed (expected 1): $(cat "$tmp/err1w")"
    grep -qi -e 'sound' -e 'server' "$tmp/err1w" || fail "[$SERVER] no message naming the lost server with --output: $(cat "$tmp/err1w")"
    [ ! -e "$tmp/mon.wav" ] || fail "[$SERVER] a monitor file was left behind by a failed run"

    # ---- Killed and back at once: acquisition recovers ----------------------------
    run_across_restart "$tmp/out2" "$tmp/err2"
    [ "$rc" -ne 124 ] || fail "[$SERVER] the run hung while the server came back"
    [ "$rc" -eq 0 ] || fail "[$SERVER] the run did not recover when the server came back (exit $rc): $(cat "$tmp/err2")"
    blocks=$(sed -n 's/.*blocks=\([0-9]*\).*/\1/p' "$tmp/out2")
    [ -n "$blocks" ] && [ "$blocks" -ge 6 ] || fail "[$SERVER] too few blocks after the server came back: $(cat "$tmp/out2")"

    # ---- Killed and back at once, with files asked for: the gap fails the run ----------
    run_across_restart "$tmp/out5" "$tmp/err5" --export-csv "$tmp/gap.csv" --screenshot "$tmp/gap.png"
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc with files after the server went away and came back (expected 1): $(cat "$tmp/err5")"
    grep -q 'sound was lost while the sound server was away' "$tmp/err5" ||
        fail "[$SERVER] no message about the sound lost while the server was away: $(cat "$tmp/err5")"
    grep -q 'restarts=[1-9]' "$tmp/out5" || fail "[$SERVER] the stats do not count the restart: $(cat "$tmp/out5")"
    [ ! -e "$tmp/gap.csv" ] && [ ! -e "$tmp/gap.png" ] || fail "[$SERVER] files were written by a run that lost sound"

    # ---- Held up through the end of a run: sound missing is told, with files a failure --
    run_held_to_the_end "$tmp/out6" "$tmp/err6" --export-csv "$tmp/held.csv" --output "$tmp/held.wav"
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc with files after the server was held up to the end (expected 1): $(cat "$tmp/out6" "$tmp/err6")"
    grep -q 'sound blocks .* never arrived; no files were written' "$tmp/err6" ||
        fail "[$SERVER] no message about the sound that never arrived: $(cat "$tmp/err6")"
    grep -q 'missing=[1-9]' "$tmp/out6" || fail "[$SERVER] the stats do not count the missing blocks: $(cat "$tmp/out6")"
    [ ! -e "$tmp/held.csv" ] && [ ! -e "$tmp/held.wav" ] || fail "[$SERVER] files were written by a run that missed sound"
    run_held_to_the_end "$tmp/out7" "$tmp/err7"
    [ "$rc" -eq 0 ] || fail "[$SERVER] exit code $rc without files after the server was held up (expected 0): $(cat "$tmp/err7")"
    grep -q 'sound blocks .* never arrived' "$tmp/err7" || fail "[$SERVER] the shortfall was not told: $(cat "$tmp/out7" "$tmp/err7")"
    grep -q 'missing=[1-9]' "$tmp/out7" || fail "[$SERVER] the stats do not count the missing blocks: $(cat "$tmp/out7")"

    # ---- Held up in the middle of a run: told and counted, with files a failure ------
    run_paused_mid_run "$tmp/out10" "$tmp/err10" --output "$tmp/paused.wav" --export-csv "$tmp/paused.csv"
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc with files after the server was held up mid-run (expected 1): $(cat "$tmp/out10" "$tmp/err10")"
    grep -q '^vantor: the sound server held the input up for .*; no files were written$' "$tmp/err10" ||
        fail "[$SERVER] no message about the server holding the input up: $(cat "$tmp/err10")"
    [ "$(wc -l <"$tmp/err10")" -eq 1 ] || fail "[$SERVER] more than the reason on stderr: $(cat "$tmp/err10")"
    grep -q 'missing=[1-9]' "$tmp/out10" || fail "[$SERVER] the stats do not count the held-up blocks: $(cat "$tmp/out10")"
    [ ! -e "$tmp/paused.wav" ] && [ ! -e "$tmp/paused.csv" ] || fail "[$SERVER] files were written by a run the server held up"
    run_paused_mid_run "$tmp/out11" "$tmp/err11"
    [ "$rc" -eq 0 ] || fail "[$SERVER] exit code $rc without files after the server was held up mid-run (expected 0): $(cat "$tmp/err11")"
    grep -q '^vantor: the sound server held the input up for ' "$tmp/err11" ||
        fail "[$SERVER] the hold-up was not told: $(cat "$tmp/out11" "$tmp/err11")"
    grep -q 'missing=[1-9]' "$tmp/out11" || fail "[$SERVER] the stats do not count the held-up blocks: $(cat "$tmp/out11")"

    # ---- The chosen output device removed mid-run: told, with files a failure ---------
    run_losing_the_output_device "$tmp/out8" "$tmp/err8" --screenshot "$tmp/moved.png"
    [ "$rc" -eq 1 ] || fail "[$SERVER] exit code $rc with files after the output device was removed (expected 1): $(cat "$tmp/err8")"
    grep -q '^vantor: the monitor left the output device extra during the run.*; no files were written$' "$tmp/err8" ||
        fail "[$SERVER] no message about the removed output device: $(cat "$tmp/err8")"
    [ ! -e "$tmp/moved.png" ] || fail "[$SERVER] a file was written by a run whose output device went away"
    run_losing_the_output_device "$tmp/out9" "$tmp/err9"
    [ "$rc" -eq 0 ] || fail "[$SERVER] exit code $rc without files after the output device was removed: $(cat "$tmp/err9")"
    grep -q '^vantor: the monitor left the output device extra during the run' "$tmp/err9" ||
        fail "[$SERVER] the removed output device was not told: $(cat "$tmp/err9")"

}

# E2E_SERVERS narrows the servers (the test list runs each server's cases as a
# test of its own, so the two can run side by side); E2E_NO_SERVER=0 leaves
# out the cases without a server.
read -r -a server_kinds <<<"${E2E_SERVERS:-pulseaudio pipewire}"
for SERVER in "${server_kinds[@]}"; do
    if [ "$SERVER" = pipewire ] && ! command -v pipewire-pulse >/dev/null; then
        echo "pipewire is not installed: its cases are skipped"
        continue
    fi
    run_server_cases
done

if [ "${E2E_NO_SERVER:-1}" = 0 ]; then
    echo "ok"
    exit 0
fi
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
