#!/usr/bin/env bash
# Scripted runs in the measuring formats, file in and file out: a 48000 Hz
# float file (with values above full scale) and a 96000 Hz 24-bit one go
# through the engine and come out in the monitor file bit for bit; the
# stats tell the format; formats the engine does not run are usage errors.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools python3
cd "$tmp" || exit 1

python3 - <<'EOF' || fail "the input files could not be made"
import math, random, struct
random.seed(7)
def wav(path, fmt, rate, ch, bits, data):
    hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack(
        "<IHHIIHH", 16, fmt, ch, rate, rate * ch * bits // 8, ch * bits // 8, bits) + b"data" + struct.pack("<I", len(data))
    open(path, "wb").write(hdr + data + (b"\0" if len(data) % 2 else b""))
    open(path + ".raw", "wb").write(data)
n = 48000 * 2
f32 = b"".join(struct.pack("<ff", 0.1 * math.sin(2 * math.pi * 997 * i / 48000) + 1e-3,
                           (random.random() - 0.5) * 2.2 or 0.25) for i in range(n))
wav("f32.wav", 3, 48000, 2, 32, f32)
s24 = b"".join(struct.pack("<i", (random.randrange(-2**23, 2**23) | 1))[:3] for i in range(96000 * 2))
wav("s24.wav", 1, 96000, 1, 24, s24)
EOF

# Runs vantor with the arguments; the monitor file must hold the input's
# samples bit for bit after its leading silence.
bit_exact() {
    local input="$1" frame="$2" fmt="$3"
    shift 3
    timeout 30 "$VANTOR" --input "$input" --output out.wav --run 3 --stats "$@" >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -eq 0 ] || fail "$* gave exit code $rc: $(cat err.txt)"
    grep -qF "stats: format=$fmt clipped=" out.txt || fail "$*: the stats do not tell the format $fmt: $(cat out.txt)"
    python3 - out.wav "$input.raw" "$frame" <<'EOF' || fail "$*: the monitor file is not the input bit for bit"
import struct, sys
d = open(sys.argv[1], "rb").read()
raw = open(sys.argv[2], "rb").read()
frame = int(sys.argv[3])
i = d.find(b"data")
n = struct.unpack("<I", d[i + 4:i + 8])[0]
body = d[i + 8:i + 8 + n]
s = 0
while s < len(body) and body[s] == 0:
    s += 1
s -= s % frame
seg = body[s:]
assert len(seg) > len(raw) // 2, "too little sound: %d bytes" % len(seg)
bad = next((k for k in range(len(seg)) if seg[k] != raw[k % len(raw)]), None)
assert bad is None, "byte %d differs" % bad
EOF
    rm -f out.wav
}

bit_exact f32.wav 8 48000,f32,2 --format native
bit_exact f32.wav 8 48000,f32,2 --format 48000,f32,2
bit_exact s24.wav 3 96000,s24,1 --format 96000,s24,1
grep -q "clipped=[1-9]" <(timeout 30 "$VANTOR" --input f32.wav --output out.wav --run 2 --stats --format native 2>&1) ||
    fail "the float input's samples above full scale are not counted as clipped"
rm -f out.wav

# Formats the engine does not run: a usage error naming the choices, no files.
timeout 10 "$VANTOR" --input f32.wav --format 48000,8,2 --run 1 --output out.wav >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 2 ] || fail "48000,8,2 gave exit code $rc"
grep -qF "vantor: --format 48000,8,2: 8-bit samples run only at 11025, 22050 or 44100 Hz; at 48000 Hz the sample must be s16, s24, s24-32, s32 or f32" err.txt ||
    fail "48000,8,2: $(cat err.txt)"
[ ! -e out.wav ] || fail "a refused format left out.wav"
echo "ok"
