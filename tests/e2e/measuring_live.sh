#!/usr/bin/env bash
# Capture in float at the server's own rate, on both servers run at 48000 Hz
# in float: a -20 dBFS 997 Hz tone written into srcsink comes back through
# the program (card input, monitor into a file) bit for bit, since a sink
# that passes one stream of its own format is a copy. The same capture at
# 44100 Hz is resampled by the server, and the stats say so.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools pactl pacat python3
SERVERS=()
stop_servers() {
    for d in "${SERVERS[@]}"; do "$ROOT/scripts/test-audio-server" stop "$d" >/dev/null 2>&1; done
}
E2E_CLEANUP+=(stop_servers)
FEEDER=""
stop_feeder() { [ -z "$FEEDER" ] || kill "$FEEDER" 2>/dev/null; }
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
    timeout 30 "$VANTOR" --format native --output out.wav --run 3 --stats >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 0 ] || fail "[$SERVER] the native capture gave exit code $rc: $(cat err.txt)"
    grep -qF "stats: format=48000,f32,2 " out.txt || fail "[$SERVER] native is not 48000 Hz f32 stereo: $(cat out.txt)"
    ! grep -q "resampled" out.txt || fail "[$SERVER] a 48000 Hz capture is said to be resampled: $(cat out.txt)"
    python3 - out.wav tone.raw <<'EOF' || fail "[$SERVER] the captured tone is not the one written, bit for bit"
import struct, sys
d = open(sys.argv[1], "rb").read()
raw = open(sys.argv[2], "rb").read()
i = d.find(b"data")
n = struct.unpack("<I", d[i + 4:i + 8])[0]
body = d[i + 8:i + 8 + n]
assert struct.unpack("<HHI", d[20:28]) == (3, 2, 48000), "not a 48000 Hz stereo float file"
s = 0
while s < len(body) and body[s] == 0:
    s += 1
s -= s % 8
sound = body[s:]
assert len(sound) >= 48000 * 8, "less than a second of sound: %d bytes" % len(sound)
# Where the monitor file's sound starts in the tone (the tone never
# repeats a 64-sample stretch), then every sample after it.
at = raw.find(sound[:512])
assert at >= 0 and at % 8 == 0, "the start of the captured sound is not in the tone"
length = min(len(sound), len(raw) - at)
bad = next((k for k in range(0, length, 4) if sound[k:k + 4] != raw[at + k:at + k + 4]), None)
assert bad is None, "sample %d of %d differs" % (bad // 4, length // 4)
EOF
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
