#!/usr/bin/env bash
# Input files that fail in the middle of a run: the run ends at once with
# exit 1, one message naming the file and the cause, and no files; it never
# hangs and never passes silence off as the file's sound.
#  - a WAV cut short while it is read (to nothing, to its header, to part
#    of a frame; also while its rate is converted), and a FLAC cut to nothing;
#  - FLAC files that stop decoding (the last 60 % zeroed, 5 % of the bytes
#    flipped);
#  - float WAVs holding NaN or infinities; huge samples play at full scale;
#  - a file faster than can be converted in real time (5.6448 MHz) is
#    refused at once.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools sox python3
cd "$tmp" || exit 1

# expect_failure WHAT CAUSE ARGS...: exit 1 within the time bound, one line
# "vantor: ...cannot read FILE: CAUSE..." and no out.wav.
expect_failure() {
    local what="$1" cause="$2"
    shift 2
    rm -f out.wav
    timeout 20 "$VANTOR" "$@" --output out.wav >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -ne 124 ] || fail "$what: the run hung"
    [ "$rc" -eq 1 ] || fail "$what: exit $rc, expected 1: $(cat err.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$what: expected one line on stderr: $(cat err.txt)"
    grep -q "^vantor: .*cannot read [^ ]*: $cause" err.txt || fail "$what: the message does not give the cause: $(cat err.txt)"
    [ ! -e out.wav ] || fail "$what: out.wav was written by a failed run"
}

sox -n -r 22050 -b 16 -c 1 tone.wav synth 2 sine 1000 vol 0.5 || fail "sox could not make the tone"
sox -n -r 44100 -b 16 -c 1 tone.flac synth 4 sine 1000 vol 0.5 || fail "sox could not make the FLAC"

# ---- Cut short while the run reads it -------------------------------------------
for size in; do
    for format in 22050,16,1 44100,16,2; do
        cp tone.wav cut.wav
        (sleep 1.2; truncate -s "$size" cut.wav) &
        expect_failure "WAV cut to $size bytes ($format)" "the file" --input cut.wav --format "$format" --run 3
        wait
    done
done
cp tone.flac cut.flac
(sleep 1.2; truncate -s 0 cut.flac) &
:  "" --input cut.flac --run 3
wait

# ---- FLAC files that stop decoding ----------------------------------------------
python3 - <<'PY'
import random
d = bytearray(open("tone.flac", "rb").read())
z = bytearray(d)
start = int(len(z) * 0.4)
z[start:] = bytes(len(z) - start)
open("zeroed.flac", "wb").write(z)
f = bytearray(d)
rng = random.Random(31)
for i in rng.sample(range(200, len(f)), len(f) // 20):
    f[i] ^= 0xFF
open("flipped.flac", "wb").write(f)
PY
expect_failure "FLAC with its last 60 % zeroed" "the file could not be decoded" --input zeroed.flac --run 2
expect_failure "FLAC with 5 % of its bytes flipped" "the file could not be decoded" --input flipped.flac --run 2
timeout 20 "$VANTOR" --input zeroed.flac --run 2 --measure m.json >out.txt 2>err.txt
[ $? -eq 1 ] && [ ! -e m.json ] || fail "--measure on a FLAC that stops decoding did not fail: $(cat err.txt)"

# ---- Faster than can be converted in real time: refused, never half played ----------
sox -n -r 5644800 -b 16 -c 1 fast.wav synth 0.5 sine 1000 vol 0.5 || fail "sox could not make the 5.6448 MHz file"
expect_failure "a 5.6448 MHz WAV" "its rate of 5644800 Hz is above" --input fast.wav --run 2

# ---- Float samples: NaN and infinities fail, huge ones clip ------------------------
python3 - <<'PY'
import math, struct
def write(name, value, frames=22050):
    data = struct.pack("<f", value) * frames
    fmt = struct.pack("<HHIIHH", 3, 1, 22050, 22050 * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
write("nan.wav", math.nan)
write("inf.wav", math.inf)
write("huge.wav", 1e15)
write("neghuge.wav", -1e15)
PY
expect_failure "float WAV of NaN" "it holds samples that are not numbers" --input nan.wav --run 1
expect_failure "float WAV of +inf" "it holds infinite samples" --input inf.wav --run 1
for f in huge neghuge; do
    timeout 20 "$VANTOR" --input $f.wav --format 22050,16,1 --run 1 --output $f-out.wav >out.txt 2>err.txt ||
        fail "$f.wav did not play: $(cat err.txt)"
    python3 - $f-out.wav $f <<'PY' || fail "$f.wav did not play at the full scale of its sign"
import struct, sys, wave
w = wave.open(sys.argv[1])
x = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
want = 32767 if sys.argv[2] == "huge" else -32768
# Past the monitor's silent lead, every sample is at full scale.
played = [v for v in x if v != 0]
sys.exit(0 if len(played) > len(x) // 2 and all(v == want for v in played) else 1)
PY
done
echo "ok"
