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

python3 - <<'EOF' || fail "the tone could not be made"
import math, struct
a = 10 ** (-20 / 20)
with open("tone.raw", "wb") as f:
    for i in range(48000 * 12):
        x = a * math.sin(2 * math.pi * 997 * i / 48000)
        y = a * math.sin(2 * math.pi * 997 * i / 48000 + 1.0)
        f.write(struct.pack("<ff", x, y))
EOF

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
    python3 - out.wav tone.raw input.raw "$(sed -n 's/.* underruns=\([0-9]*\).*/\1/p' out.txt)" <<'EOF' ||
import struct, sys
d = open(sys.argv[1], "rb").read()
raw = open(sys.argv[2], "rb").read()
heard_in = open(sys.argv[3], "rb").read()
underruns = int(sys.argv[4] or 0)
i = d.find(b"data")
n = struct.unpack("<I", d[i + 4:i + 8])[0]
body = d[i + 8:i + 8 + n]
assert struct.unpack("<HHI", d[20:28]) == (3, 2, 48000), "not a 48000 Hz stereo float file"
# Every stretch of sound in the monitor file is a stretch of the tone, bit
# for bit (the tone never repeats a 64-frame stretch); between stretches
# only silence. A stretch of the tone missing between two of them must be
# missing from the server's input too, or be told as monitor underruns.
p, matched, gaps = 0, 0, []
prev_end = None
while p + 512 <= len(body):
    if body[p:p + 8] == b"\0" * 8:
        p += 8
        continue
    at = raw.find(body[p:p + 512])
    assert at >= 0 and at % 8 == 0, "frame %d of the monitor file is no stretch of the tone" % (p // 8)
    k = 0
    while p + k < len(body) and at + k < len(raw) and body[p + k] == raw[at + k]:
        k += 1
    k -= k % 4
    if prev_end is not None and at != prev_end:
        gaps.append((prev_end, at))
    matched += k
    prev_end = at + k
    p += k
    if p < len(body) and body[p:p + 4] != b"\0" * 4 and p + 512 <= len(body) and raw.find(body[p:p + 512]) < 0:
        raise AssertionError("sample %d differs from the tone" % (p // 4))
assert matched >= 48000 * 8, "less than a second of the tone: %d bytes" % matched
for start, end in gaps:
    missing_in_input = heard_in.find(raw[start:start + 64]) < 0 or heard_in.find(raw[start - 64:start + 64]) < 0
    assert missing_in_input or underruns > 0, \
        "tone frames %d to %d are missing from the monitor file, but the input had them and no underrun was told" % (
            start // 8, end // 8)
if gaps:
    print("note: %d gap(s) in the monitor file, from the input or told underruns" % len(gaps))
EOF
        fail "[$SERVER] the captured tone is not the one written, bit for bit: $(cat out.txt)"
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
