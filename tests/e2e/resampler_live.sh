#!/usr/bin/env bash
# What the server's resampler adds, in the analyzer's own figures. On each
# test server run at 48000 Hz in float, a -20 dBFS 997 Hz tone is written
# bit for bit into srcsink and captured twice with the same analysis (65536
# points, Hann, --measure and --spectrum-csv of the last
# capture): at 48000 Hz f32, the device's own format, where the capture is a
# copy of the tone, and at 44100 Hz f32, which the server resamples. The
# analyzer's floor for this tone and analysis is read from the same tone as
# a float file, with no server at all. The native capture reads that floor
# (the median of the spectrum between 2 and 20 kHz, the noise, within 1 dB;
# THD+N within 3 dB); the resampled one is told as such by --stats and reads
# measurably worse: the noise at least 5 dB and THD+N at least 2 dB above
# the floor (PipeWire's resampler adds far less than PulseAudio's). The
# highest spur away from the tone is printed beside them.
# The figures are printed (docs/measuring-formats.md keeps a run of them).
# E2E_SERVERS narrows the servers (default: both, PipeWire when installed).
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools pactl pacat parec python3
SERVER_DIR=""
FEEDER=""
RECORDER=""
E2E_CLEANUP+=('[ -z "$FEEDER" ] || kill "$FEEDER" 2>/dev/null' '[ -z "$RECORDER" ] || kill "$RECORDER" 2>/dev/null'
              '[ -z "$SERVER_DIR" ] || "$ROOT/scripts/test-audio-server" stop "$SERVER_DIR" >/dev/null 2>&1')
cd "$tmp" || exit 1

python3 - <<'EOF' || fail "the tone could not be made"
import math, struct
a = 10 ** (-20 / 20)
frames = 48000 * 20
data = b"".join(struct.pack("<ff", *(2 * (a * math.sin(2 * math.pi * 997 * i / 48000),))) for i in range(frames))
open("tone.raw", "wb").write(data)
hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack(
    "<IHHIIHH", 16, 3, 2, 48000, 48000 * 8, 8, 32) + b"data" + struct.pack("<I", len(data))
open("tone.wav", "wb").write(hdr + data)
EOF

ANALYSIS=(--run 3 --stats --fft 65536 --window hann)
# The figures of one capture (its JSON and CSV) as one line of key=value:
# THD+N, SNR and THD of the left channel, the median level of the spectrum
# between 2 and 20 kHz (the noise, in dBFS per bin) and the highest bin
# outside the tone's +-200 Hz above 20 Hz (the highest spur).
figures() {
    python3 - "$1.json" "$1.csv" <<'EOF'
import csv, json, statistics, sys
d = json.load(open(sys.argv[1]))["left"]
# A bin with no power at all has no level: the lowest of all.
rows = [(float(r[0]), float(r[1]) if r[1] else float("-inf")) for r in list(csv.reader(open(sys.argv[2])))[1:]]
noise = statistics.median(v for f, v in rows if 2000 <= f <= 20000)
spur, spur_hz = max((v, f) for f, v in rows if f >= 20 and abs(f - 997) > 200)
empty = sum(1 for f, v in rows if v == float("-inf"))
print("thdn=%.2f snr=%.2f thd=%.2f noise=%.2f spur=%.2f spur_hz=%.0f%s"
      % (d["thdn_db"], d["snr_db"], d["thd_db"], noise, spur, spur_hz, " bins_without_level=%d" % empty if empty else ""))
EOF
}

# The analyzer's floor: the tone read from the float file.
timeout 60 "$VANTOR" --input tone.wav --output file-out.wav --format 48000,f32,2 "${ANALYSIS[@]}" \
    --measure file.json --spectrum-csv file.csv >out.txt 2>err.txt || fail "the file analysis failed: $(cat err.txt)"
floor="$(figures file)" || fail "no figures from the file analysis"
echo "[float file]         $floor"

servers="${E2E_SERVERS:-pulseaudio pipewire}"
for SERVER in $servers; do
    if ! command -v "$SERVER" >/dev/null; then
        echo "[$SERVER] skipped: $SERVER is not installed"
        continue
    fi
    exports="$("$ROOT/scripts/test-audio-server" start "--$SERVER" --rate 48000)" || fail "[$SERVER] no private server at 48000 Hz"
    eval "$exports"
    SERVER_DIR="$VANTOR_AUDIO_DIR"
    # The feed holds a second in the server, so that a busy machine does not
    # leave srcsink without it.
    pacat -d srcsink --raw --format=float32le --rate=48000 --channels=2 --latency-msec=1000 <tone.raw &
    FEEDER=$!
    sleep 1
    for fmt in 48000,f32,2 44100,f32,2; do
        # The input recorded beside the capture: a feed that broke all the
        # same (silence in srcsink) spoils the figures, and is measured again.
        for attempt in 1 2 3; do
            parec -d srcsink.monitor --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 >input.raw &
            RECORDER=$!
            timeout 30 "$VANTOR" --format "$fmt" "${ANALYSIS[@]}" --measure "$SERVER-$fmt.json" \
                --spectrum-csv "$SERVER-$fmt.csv" >"$SERVER-$fmt.txt" 2>err.txt
            rc=$?
            kill "$RECORDER" 2>/dev/null
            wait "$RECORDER" 2>/dev/null
            [ "$rc" -eq 0 ] || fail "[$SERVER] the capture at $fmt gave exit code $rc: $(cat err.txt)"
            grep -q " lost=0 restarts=0 .* missing=0" "$SERVER-$fmt.txt" ||
                fail "[$SERVER] the capture at $fmt lost sound: $(cat "$SERVER-$fmt.txt")"
            broke="$(python3 - input.raw <<'PY'
import array, sys
data = open(sys.argv[1], "rb").read()
x = array.array("f", data[: len(data) // 8 * 8])[0::2]
nz = [i for i, v in enumerate(x) if v != 0.0]
run, worst = 0, 0
for v in x[nz[0]:nz[-1]] if nz else []:
    run = run + 1 if v == 0.0 else 0
    worst = max(worst, run)
print(worst if worst > 1 else "")
PY
)"
            [ -n "$broke" ] || break
            [ "$attempt" -lt 3 ] || fail "[$SERVER] the feed broke in each of 3 captures at $fmt"
            echo "[$SERVER] the feed broke during the capture at $fmt ($broke frames of silence in srcsink): measured again"
        done
    done
    kill "$FEEDER" 2>/dev/null
    wait "$FEEDER" 2>/dev/null
    FEEDER=""
    "$ROOT/scripts/test-audio-server" stop "$SERVER_DIR"
    SERVER_DIR=""
    ! grep -q "resampled" "$SERVER-48000,f32,2.txt" ||
        fail "[$SERVER] the 48000 Hz capture is said to be resampled: $(cat "$SERVER-48000,f32,2.txt")"
    grep -qF "resampled by the server: device at 48000 Hz" "$SERVER-44100,f32,2.txt" ||
        fail "[$SERVER] the 44100 Hz capture is not said to be resampled: $(cat "$SERVER-44100,f32,2.txt")"
    native="$(figures "$SERVER-48000,f32,2")" || fail "[$SERVER] no figures from the native capture"
    resampled="$(figures "$SERVER-44100,f32,2")" || fail "[$SERVER] no figures from the resampled capture"
    printf '[%-10s 48000] %s\n[%-10s 44100] %s\n' "$SERVER" "$native" "$SERVER" "$resampled"
    python3 - "$floor" "$native" "$resampled" <<'EOF' || fail "[$SERVER] the figures do not show the resampler"
import sys
floor, native, resampled = (dict((k, float(v)) for k, v in (kv.split("=") for kv in a.split())) for a in sys.argv[1:])
# The noise is steady from run to run; THD+N moves by a dB or two with the
# stretch of the tone the analysis sees.
assert abs(native["noise"] - floor["noise"]) <= 1, ("the native capture's noise is not the floor's", native, floor)
assert abs(native["thdn"] - floor["thdn"]) <= 3, ("the native capture's THD+N is not the floor's", native, floor)
assert resampled["noise"] >= floor["noise"] + 5, ("the resampled noise is not 5 dB above the floor", resampled, floor)
assert resampled["thdn"] >= floor["thdn"] + 2, ("the resampled THD+N is not 2 dB above the floor", resampled, floor)
print("  the resampler adds %.1f dB to THD+N, %.1f dB to the noise (against the floor), the highest spur %+.1f dB"
      % (resampled["thdn"] - floor["thdn"], resampled["noise"] - floor["noise"], resampled["spur"] - floor["spur"]))
EOF
done
echo "ok"
