#!/usr/bin/env bash
# The monitor after the program was held up for longer than the server's
# lead (the process stopped for 0.4 s while the server plays on): the server
# runs dry once, then the monitor starts over with the newest sound (the
# input's backlog from the stall is not played late), so the input-to-output
# delay comes back near what it was before the stall and stays within a block
# plus 200 ms; the run still moves every block. The delay is
# read from 10 ms silent markers fed once a second, in recordings of the
# input (srcsink.monitor) and of the output (testsink.monitor). On a private
# PulseAudio server and again on a private PipeWire one.
source "$(dirname "$0")/common/preamble.bash" "$1"
SERVERS=()
PIDS=()
stop_all() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    for d in "${SERVERS[@]}"; do "$ROOT/scripts/test-audio-server" stop "$d" >/dev/null 2>&1; done
}
E2E_CLEANUP+=(stop_all)
need_tools pulseaudio pacat parec perl

# 12 s of a 1 kHz sine at half scale, s16le stereo 44100 Hz, silent for the
# first 10 ms of every second.
perl -e 'for $i (0..44100*12-1) { $v = ($i % 44100) < 441 ? 0 : int(16384*sin(2*3.14159265358979*1000*$i/44100));
         print pack("s<s<", $v, $v) }' >"$tmp/signal.raw"

# The machine's stalls seen during the case, for a failure message.
stalls() {
    [ -s "$tmp/stalls" ] || { echo "; no real-time wake-up of the machine came more than 23 ms late"; return; }
    echo "; real-time wake-ups of the machine more than 23 ms late: $(awk '{printf "%s%.0f ms", (NR > 1 ? ", " : ""), $3}' "$tmp/stalls")"
}

run_case() {  # server kind
    local kind=$1 exports
    exports="$("$ROOT/scripts/test-audio-server" start "--$kind")" || fail "[$kind] no private $kind server"
    eval "$exports"
    SERVERS+=("$VANTOR_AUDIO_DIR")
    parec -d srcsink.monitor --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 >"$tmp/in.raw" &
    PIDS+=($!)
    parec -d testsink.monitor --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 >"$tmp/out.raw" &
    PIDS+=($!)
    pacat -d srcsink --raw --format=s16le --rate=44100 --channels=2 --latency-msec=200 "$tmp/signal.raw" &
    PIDS+=($!)
    # The machine's real-time wake-ups more than a PipeWire quantum (23 ms)
    # late, to tell a stall of the machine from a fault of the program when
    # the case fails (scripts/rt-stall-probe).
    "$ROOT/scripts/rt-stall-probe" 15 23 >"$tmp/stalls" 2>/dev/null &
    PIDS+=($!)
    sleep 0.5
    XDG_RUNTIME_DIR="$tmp/run" "$VANTOR" --format 44100,16,2 --run 8 --stats >"$tmp/stats" 2>"$tmp/err" &
    local pid=$!
    sleep 4
    kill -STOP "$pid"
    sleep 0.4
    kill -CONT "$pid"
    wait "$pid" || fail "[$kind] the run failed (exit $?): $(cat "$tmp/err")$(stalls)"
    sleep 0.5
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    PIDS=()
    read -r blocks expected < <(sed -n 's/^stats: blocks=\([0-9]*\) expected=\([0-9]*\).*/\1 \2/p' "$tmp/stats")
    [ -n "${blocks:-}" ] || fail "[$kind] no stats line: $(cat "$tmp/stats")"
    [ $((blocks - expected)) -le 1 ] && [ $((expected - blocks)) -le 1 ] ||
        fail "[$kind] blocks=$blocks expected=$expected$(stalls)"
    # A marker is a silence of 7 to 34 ms with sound on both sides (the end
    # of the run is not one). Each output marker belongs to the latest input
    # marker before it (both recordings start together). Markers before the stall give the delay;
    # those from a second after the stall on must show the same delay.
    perl -e '
        sub markers { my ($f) = @_; open(my $h, "<", $f) or die "$f: $!\n"; binmode $h; local $/; my @s = unpack("s<*", <$h>);
            my (@m, $run, $seen); for (my $i = 0; $i < @s / 2; $i++) { my $x = abs($s[2 * $i]);
                $seen = 1 if $x > 8000; next unless $seen;
                if ($x < 1000) { $run++ } else { push @m, $i - $run if $run >= 300 && $run <= 1500; $run = 0 } }
            return @m; }
        my @in = markers($ARGV[0]); my @out = markers($ARGV[1]);
        @in >= 6 && @out >= 5 or die "too few markers: ".@in." in the input, ".@out." in the output\n";
        my (@before, @after, $j);
        for my $t (@out) { $j = 0; $j++ while $j + 1 < @in && $in[$j + 1] < $t; next unless $in[$j] < $t;
            my $d = ($t - $in[$j]) / 44.1; my $at = $t / 44100;
            push @before, $d if $at < 3.5; push @after, $d if $at > 5.5; }
        @before >= 2 && @after >= 2 or die "markers before / after the stall: ".@before." / ".@after."\n";
        my $d0 = $before[0]; my $text = "delays before ".join(" ", map { sprintf "%.0f", $_ } @before)." ms, after ".join(" ", map { sprintf "%.0f", $_ } @after)." ms";
        # The start over may land a little apart from the first start (the
        # delay of a start varies by some tens of ms from run to run), but
        # never keeps the stall: within half a block of the delay before,
        # steady, and within a block plus 200 ms.
        for (@before) { abs($_ - $d0) <= 10 or die "the delay moved before the stall: $text\n"; }
        for (@after) { abs($_ - $d0) <= 62 && abs($_ - $after[0]) <= 10 or die "the delay did not come back: $text\n";
                       $_ <= 125 + 200 or die "delay above a block plus 200 ms: $text\n"; }
    ' "$tmp/in.raw" "$tmp/out.raw" 2>"$tmp/why" || fail "[$kind] $(cat "$tmp/why") ($(cat "$tmp/stats"))$(stalls)"
}

# On PipeWire a stall of the whole machine longer than the graph's quantum
# (a virtual machine whose CPUs the host held up: scripts/rt-stall-probe
# sees its own real-time wake-ups that late) makes the server skip its
# clients for a cycle or more: silence in the input and the output at the
# same moment, no underflow, the delay longer by what was skipped. That
# breaks this case before its stall with no fault of the program. So a case
# that fails while the machine stalled that long is run once more (saying
# so); a failure with no such stall, or a second one, fails the test.
KINDS=(pulseaudio pipewire)
for kind in "${KINDS[@]}"; do
    if [ "$kind" = pipewire ] && ! command -v pipewire-pulse >/dev/null; then
        echo "pipewire is not installed: its case is skipped"
        continue
    fi
    # In a subshell: a failure ends only the case, which cleans up after itself.
    ( trap stop_all EXIT; run_case "$kind" ) >"$tmp/case" 2>&1 && continue
    cat "$tmp/case"
    [ -s "$tmp/stalls" ] || exit 1
    echo "[$kind] the machine held real-time threads up longer than a quantum during the case: once more"
    ( trap stop_all EXIT; run_case "$kind" ) || exit 1
done
echo "ok"
