#!/usr/bin/env bash
# Capture in float at the server's own rate, on both servers run at 48000 Hz
# in float: a -20 dBFS 997 Hz tone written into srcsink comes back through
# the program (card input, monitor into a file) bit for bit, since a sink
# that passes one stream of its own format is a copy. The same capture at
# 44100 Hz is resampled by the server, and the stats say so.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools pactl pacat parec python3
SERVERS=()
stop_servers() {
    for d in "${SERVERS[@]}"; do "$ROOT/scripts/test-audio-server" stop "$d" >/dev/null 2>&1; done
}
E2E_CLEANUP+=(stop_servers)
FEEDER=""
RECORDER=""
stop_feeder() { [ -z "$FEEDER" ] || kill "$FEEDER" 2>/dev/null; [ -z "$RECORDER" ] || kill "$RECORDER" 2>/dev/null; }
E2E_CLEANUP+=(stop_feeder)
cd "$tmp" || exit 1

# The tone with every stretch unique (see common/monitor_copy.py), and the
# check of the checker: a whole copy passes wherever it starts in the tone,
# a repeated second fails naming the repeat.
COPY="$ROOT/tests/e2e/common/monitor_copy.py"
python3 "$COPY" selftest || fail "the monitor file check does not tell a whole copy from a repeat"
python3 "$COPY" tone tone.raw 12 || fail "the tone could not be made"

servers=(pulseaudio)
command -v pipewire >/dev/null && command -v wireplumber >/dev/null && servers+=(pipewire)
for SERVER in "${servers[@]}"; do
    exports="$("$ROOT/scripts/test-audio-server" start "--$SERVER" --rate 48000)" || fail "[$SERVER] no private server at 48000 Hz"
    eval "$exports"
    SERVERS+=("$VANTOR_AUDIO_DIR")
    pacat -d srcsink --raw --format=float32le --rate=48000 --channels=2 --latency-msec=50 <tone.raw &
    FEEDER=$!
    sleep 0.5
    # The input as the server delivers it, beside the program: a gap the
    # feeder left there is no fault of the program.
    parec -d srcsink.monitor --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 >input.raw &
    RECORDER=$!
    timeout 30 "$VANTOR" --format native --output out.wav --run 3 --stats >out.txt 2>err.txt
    rc=$?
    kill "$RECORDER" 2>/dev/null
    wait "$RECORDER" 2>/dev/null
    [ "$rc" -eq 0 ] || fail "[$SERVER] the native capture gave exit code $rc: $(cat err.txt)"
    grep -qF "stats: format=48000,f32,2 " out.txt || fail "[$SERVER] native is not 48000 Hz f32 stereo: $(cat out.txt)"
    ! grep -q "resampled" out.txt || fail "[$SERVER] a 48000 Hz capture is said to be resampled: $(cat out.txt)"
    if ! python3 "$COPY" check out.wav tone.raw input.raw "$(sed -n 's/.* underruns=\([0-9]*\).*/\1/p' out.txt)"; then
        # With VANTOR_E2E_KEEP naming a folder, the files of the failed run stay there.
        if [ -n "${VANTOR_E2E_KEEP:-}" ] && mkdir -p "$VANTOR_E2E_KEEP/measuring-$SERVER-$$"; then
            cp out.wav input.raw out.txt err.txt "$VANTOR_E2E_KEEP/measuring-$SERVER-$$/"
        fi
        fail "[$SERVER] the captured tone is not the one written, bit for bit: $(cat out.txt)"
    fi
    rm -f out.wav
    timeout 30 "$VANTOR" --format 44100,f32,2 --run 2 --stats >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 0 ] || fail "[$SERVER] the 44100 Hz capture gave exit code $rc: $(cat err.txt)"
    grep -qF "stats: format=44100,f32,2 clipped=0 refused=0 resampled by the server: device at 48000 Hz" out.txt ||
        fail "[$SERVER] the 44100 Hz capture is not said to be resampled: $(cat out.txt)"
    kill "$FEEDER" 2>/dev/null
    wait "$FEEDER" 2>/dev/null
    FEEDER=""
    "$ROOT/scripts/test-audio-server" stop "$VANTOR_AUDIO_DIR"
    SERVERS=()
done
echo "ok (${servers[*]})"
