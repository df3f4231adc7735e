#!/usr/bin/env bash
# The sound server's devices from the command line, on a private server:
#  - --list-devices lists the inputs (the monitors of the outputs included)
#    and the outputs, one line each, the defaults marked;
#  - an unknown --input-device / --output-device is a usage error naming the
#    choices; a device and a file for the same side are refused;
#  - a run on a chosen input and output moves every block through them: a
#    1 kHz sine played into testsink is taken from testsink.monitor and the
#    monitor output recorded from srcsink.monitor holds it;
#  - without a server, --list-devices says why (exit 1).
# The cases with a server run on a private PulseAudio server and again on a
# private PipeWire one (scripts/test-audio-server).
set -u
VANTOR="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
SERVER=""
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    [ -n "$SERVER" ] && "$ROOT/scripts/test-audio-server" stop "$SERVER" >/dev/null 2>&1
    rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }
command -v pulseaudio >/dev/null || { echo "skipped: pulseaudio is not installed"; exit 0; }

run_server_cases() {
    exports="$("$ROOT/scripts/test-audio-server" start "--$KIND")" || fail "[$KIND] no private $KIND server"
    eval "$exports"
    SERVER="$VANTOR_AUDIO_DIR"

    # ---- Listing ---------------------------------------------------------------------
    "$VANTOR" --list-devices >"$tmp/list" 2>"$tmp/err" || fail "[$KIND] --list-devices: exit $? ($(cat "$tmp/err"))"
    [ -s "$tmp/err" ] && fail "[$KIND] --list-devices wrote to stderr: $(cat "$tmp/err")"
    tab=$'\t'
    for want in "input${tab}testsink.monitor${tab}Monitor of " "input${tab}srcsink.monitor${tab}Monitor of " \
                "output${tab}testsink${tab}" "output${tab}srcsink${tab}"; do
        grep -q "^$want" "$tmp/list" || fail "[$KIND] --list-devices lacks '$want': $(cat "$tmp/list")"
    done
    [ "$(grep -c "${tab}default\$" "$tmp/list")" = 2 ] || fail "[$KIND] not one default per kind: $(cat "$tmp/list")"
    grep -q "^input${tab}srcsink.monitor${tab}.*${tab}default\$" "$tmp/list" || fail "[$KIND] default input not marked"
    grep -q "^output${tab}testsink${tab}.*${tab}default\$" "$tmp/list" || fail "[$KIND] default output not marked"
    [ "$(wc -l <"$tmp/list")" = 4 ] || fail "[$KIND] expected 4 devices: $(cat "$tmp/list")"

    # ---- Wrong names -------------------------------------------------------------------
    "$VANTOR" --input-device nosuch --run 1 >/dev/null 2>"$tmp/err"
    [ $? = 2 ] || fail "[$KIND] unknown input device: exit code not 2"
    grep -q "nosuch.*testsink.monitor, srcsink.monitor" "$tmp/err" || fail "[$KIND] choices not named: $(cat "$tmp/err")"
    "$VANTOR" --output-device nosuch --run 1 >/dev/null 2>"$tmp/err"
    [ $? = 2 ] || fail "[$KIND] unknown output device: exit code not 2"
    grep -q "testsink, srcsink" "$tmp/err" || fail "[$KIND] output choices not named: $(cat "$tmp/err")"
    "$VANTOR" --input-device srcsink.monitor --input "$tmp/none.wav" --run 1 >/dev/null 2>"$tmp/err"
    [ $? = 2 ] || fail "[$KIND] --input-device with --input: exit code not 2"

    # ---- Sound through the chosen devices --------------------------------------------------
    # 10 s of a 1 kHz sine at half scale, s16le stereo 44100 Hz.
    perl -e 'for $i (0..441000-1) { $v = int(16384*sin(2*3.14159265358979*1000*$i/44100)); print pack("s<s<", $v, $v) }' \
        >"$tmp/sine.raw"
    pacat -d testsink --raw --format=s16le --rate=44100 --channels=2 --latency-msec=200 "$tmp/sine.raw" &
    PIDS+=($!)
    parec -d srcsink.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$tmp/played.raw" &
    PIDS+=($!)
    # Real-time wake-ups of the machine more than 10 ms late during the run:
    # named when the sound breaks (PipeWire skips cycles while the machine stalls).
    "$ROOT/scripts/rt-stall-probe" 7 10 >"$tmp/stalls" 2>/dev/null &
    PIDS+=($!)
    sleep 0.5
    "$VANTOR" --input-device testsink.monitor --output-device srcsink --format 44100,16,2 --run 5 --stats \
        >"$tmp/stats" 2>"$tmp/err" || fail "[$KIND] run on chosen devices: exit $? ($(cat "$tmp/err"))"
    sleep 0.5
    read -r blocks expected < <(sed -n 's/^stats: blocks=\([0-9]*\) expected=\([0-9]*\).*/\1 \2/p' "$tmp/stats")
    [ -n "${blocks:-}" ] || fail "[$KIND] no stats line: $(cat "$tmp/stats")"
    [ $((blocks - expected)) -le 1 ] && [ $((expected - blocks)) -le 1 ] || fail "[$KIND] blocks=$blocks expected=$expected"
    # The recording holds the sine: look at 2 s from its middle part.
    perl -e '
        local $/; $d = <STDIN>; @s = unpack("s<*", $d); $n = int(@s / 2);
        $n > 44100 * 4 or die "recording too short: $n frames\n";
        ($a, $b) = (int($n / 2) - 44100, int($n / 2) + 44100);
        $peak = 0; $cross = 0; $low = 0; $zeros = 0; @gaps = (); $skipped = 0;
        for $i ($a .. $b - 1) {
            $x = $s[2 * $i]; $peak = abs($x) if abs($x) > $peak;
            $low = 1 if $x < -4000;
            if ($low && $x > 4000) { $cross++; $low = 0 }
            # Where the sound broke: runs of exact zeros (the server plays
            # them for a cycle it skipped or a stream that ran dry).
            if ($x == 0) { $zeros++ } else {
                # Whole 1024-frame cycles (four at most) are cycles the
                # server skipped: the sine is judged over the time left.
                $whole = $zeros >= 1024 && $zeros % 1024 == 0 && $zeros <= 4096;
                $skipped += $zeros if $whole;
                push @gaps, sprintf("%d frames of zeros at %.3f s%s", $zeros, ($i - $zeros) / 44100,
                                    $whole ? " (whole quanta)" : "") if $zeros >= 64;
                $zeros = 0;
            }
        }
        $where = @gaps ? " (" . join(", ", @gaps) . ")" : " (no run of zeros)";
        ($peak > 12000 && $peak < 20000) or die "peak $peak$where\n";
        $expect = 2000 * (88200 - $skipped) / 88200;
        abs($cross - $expect) <= 20 or die "$cross rising crossings in 2 s, $expect expected$where\n";
        print "skipped $skipped$where\n" if $skipped;
    ' <"$tmp/played.raw" >"$tmp/skips" 2>"$tmp/why" ||
        fail "[$KIND] the chosen output did not play the input: $(cat "$tmp/why"); $(grep '^stats:' "$tmp/stats");" \
            "real-time wake-ups over 10 ms late: $(tr '\n' ';' <"$tmp/stalls")"
    if [ -s "$tmp/skips" ]; then
        # Told as the server's only while the program itself never ran dry.
        grep -q ' underruns=0 server_underflows=0 ' "$tmp/stats" ||
            fail "[$KIND] silence in the output while the program ran dry: $(cat "$tmp/skips"); $(grep '^stats:' "$tmp/stats")"
        echo "[$KIND] the server skipped cycles of the output: $(cat "$tmp/skips"); not judged" \
            "(real-time wake-ups over 10 ms late: $(tr '\n' ';' <"$tmp/stalls"))"
    fi
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    PIDS=()
    "$ROOT/scripts/test-audio-server" stop "$SERVER" >/dev/null 2>&1
    SERVER=""
}

for KIND in pulseaudio pipewire; do
    if [ "$KIND" = pipewire ] && ! command -v pipewire-pulse >/dev/null; then
        echo "pipewire is not installed: its cases are skipped"
        continue
    fi
    run_server_cases
done

# ---- No server ------------------------------------------------------------------------
PULSE_SERVER="unix:$tmp/nothing" "$VANTOR" --list-devices >/dev/null 2>"$tmp/err"
[ $? = 1 ] || fail "--list-devices without a server: exit code not 1"
grep -q "Cannot reach the sound server" "$tmp/err" || fail "no reason given: $(cat "$tmp/err")"
echo "ok"
