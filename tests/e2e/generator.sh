#!/usr/bin/env bash
# The signal generator in a scripted run: --generate plays instead of the
# monitor of the input, and --output holds exactly what was played: the
# asked tone, level and channels after the lead-in silence. Wrong signals,
# keys, values and levels end with one message naming the choices, exit
# code 2 and no files.
source "$(dirname "$0")/common/preamble.bash" "$1"
source "$(dirname "$0")/common/checks.bash"
need_tools sox python3
cd "$tmp" || exit 1

# Something else comes in: a 300 Hz tone, which must not reach the output.
sox -n -r 44100 -b 16 -c 2 sig.wav synth 3 sine 300 vol 0.1 || fail "sox could not make the input"

analyse() {  # file frequency level-dBFS right-factor
    python3 - "$@" <<'PY'
import math, struct, sys, wave
path, freq, level, right = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
w = wave.open(path)
assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 44100, "format"
raw = w.readframes(w.getnframes())
s = struct.unpack("<%dh" % (len(raw) // 2), raw)
left, rite = s[0::2], s[1::2]
onset = next(i for i, v in enumerate(left) if v != 0)
part = range(onset + 4410, onset + 4410 + 22050)          # 0.1 s in, half a second
assert part[-1] < len(left), "the tone is too short"
rms = math.sqrt(sum(left[i] ** 2 for i in part) / len(part)) / 32767
got = 20 * math.log10(rms * math.sqrt(2))
assert abs(got - level) < 0.02, "level %.3f dBFS, asked %.2f" % (got, level)
# The frequency from the rising zero crossings, interpolated.
xs = [i + left[i] / (left[i] - left[i + 1]) for i in part if left[i] <= 0 < left[i + 1]]
f = (len(xs) - 1) / ((xs[-1] - xs[0]) / 44100)
assert abs(f - freq) < 0.05, "frequency %.3f Hz, asked %.2f" % (f, freq)
worst = max(abs(rite[i] - right * left[i]) for i in part)
assert worst <= 1, "right channel off by %d LSB" % worst
# The lead-in is silence, and the generator starts at zero phase with a ramp.
assert all(v == 0 for v in left[:onset]) and abs(left[onset]) < 200, "click at the start"
PY
}

V=(timeout 30 "$VANTOR" --input sig.wav --format 44100,16,2 --run 2)
"${V[@]}" --generate sine:f=997,level=-20 --generate-channels inverted --output out.wav 2>err.txt \
    || fail "the generator run failed: $(cat err.txt)"
analyse out.wav 997 -20 -1 || fail "out.wav does not hold the inverted 997 Hz tone at -20 dBFS"
"${V[@]}" --output=left.wav --generate=square:f=441,level=-6.5,duty=50 --generate-channels=left 2>err.txt \
    || fail "the square run failed: $(cat err.txt)"
analyse left.wav 441 -6.5 0 || fail "left.wav does not hold the square on the left only"
rm -f out.wav left.wav

# The measuring formats: the generator writes the engine's own samples (a
# float WAV stays float; 24 bits in 4 are stored packed), the asked tone at its
# level to within 0.01 dB (float) or its rounding, inverted on the right.
analyse_measuring() {  # file rate sample(f32|s24|s24-32|s32) frequency level-dBFS
    python3 - "$@" <<'PY'
import math, struct, sys
path, rate, sample, freq, level = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), float(sys.argv[5])
d = open(path, "rb").read()
assert d[:4] == b"RIFF" and d[8:12] == b"WAVE", "not a WAV file"
chunks, at = {}, 12
while at + 8 <= len(d):
    cid, size = d[at:at + 4], struct.unpack("<I", d[at + 4:at + 8])[0]
    chunks[cid] = d[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
tag, ch, r, _, align, bits = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
if tag == 0xFFFE:  # extensible: the sub-format's first two bytes are the tag
    valid = struct.unpack("<H", chunks[b"fmt "][18:20])[0]
    tag = struct.unpack("<H", chunks[b"fmt "][24:26])[0]
else:
    valid = bits
want = {"f32": (3, 32, 32), "s24": (1, 24, 24), "s24-32": (1, 24, 24), "s32": (1, 32, 32)}[sample]  # s24-32 is stored packed
assert (tag, bits, valid) == want and ch == 2 and r == rate, "format %r" % ((tag, ch, r, bits, valid),)
body = chunks[b"data"]
step = bits // 8
def value(k):
    b = body[k * step:(k + 1) * step]
    if sample == "f32":
        return struct.unpack("<f", b)[0]
    v = int.from_bytes(b, "little", signed=True)
    return v / float(2 ** (valid - 1) - 1)
n = len(body) // step // 2
left = [value(2 * i) for i in range(n)]
right = [value(2 * i + 1) for i in range(n)]
onset = next(i for i, v in enumerate(left) if v != 0)
part = range(onset + rate // 10, onset + rate // 10 + rate)  # a second: whole cycles of a whole frequency
assert part[-1] < n, "the tone is too short"
rms = math.sqrt(sum(left[i] ** 2 for i in part) / len(part))
got = 20 * math.log10(rms * math.sqrt(2))
assert abs(got - level) < 0.01, "level %.4f dBFS, asked %.2f" % (got, level)
xs = [i + left[i] / (left[i] - left[i + 1]) for i in part if left[i] <= 0 < left[i + 1]]
f = (len(xs) - 1) / ((xs[-1] - xs[0]) / rate)
assert abs(f - freq) < 0.05, "frequency %.3f Hz, asked %.2f" % (f, freq)
assert all(right[i] == -left[i] for i in part), "the right channel is not the left one inverted"
assert all(v == 0 for v in left[:onset]) and abs(left[onset]) < 0.01, "click at the start"
PY
}
for case in 48000,f32 96000,s24 48000,s24-32 192000,s32; do
    rate="${case%,*}" sample="${case#*,}"
    sox -n -r "$rate" -b 32 -e floating-point -c 2 "in$rate.wav" synth 3 sine 300 vol 0.1 ||
        fail "sox could not make the $rate Hz input"
    timeout 30 "$VANTOR" --input "in$rate.wav" --format "$rate,$sample,2" --run 2 --generate sine:f=997,level=-20 \
        --generate-channels inverted --output m.wav 2>err.txt || fail "the $case generator run failed: $(cat err.txt)"
    analyse_measuring m.wav "$rate" "$sample" 997 -20 || fail "m.wav ($case) does not hold the 997 Hz tone at -20 dBFS"
    rm -f m.wav "in$rate.wav"
done

# A frequency only a measuring rate carries: 30 kHz plays at 96000 Hz (and
# is refused at the classic rates, below).
sox -n -r 96000 -b 32 -e floating-point -c 2 in96.wav synth 3 sine 300 vol 0.1 || fail "sox could not make the input"
timeout 30 "$VANTOR" --input in96.wav --format 96000,f32,2 --run 2 --generate sine:f=30000,level=-6 --output m.wav 2>err.txt \
    || fail "the 30 kHz run at 96000 Hz failed: $(cat err.txt)"
python3 - m.wav <<'PY' || fail "m.wav does not hold the 30 kHz tone at -6 dBFS"
import math, struct, sys
d = open(sys.argv[1], "rb").read()
i = d.find(b"data")
n = struct.unpack("<I", d[i + 4:i + 8])[0]
x = struct.unpack("<%df" % (n // 4), d[i + 8:i + 8 + n])[0::2]
onset = next(k for k, v in enumerate(x) if v != 0)
part = x[onset + 9600:onset + 9600 + 96000]  # one second: 30000 whole cycles
assert len(part) == 96000, len(part)
level = 20 * math.log10(math.sqrt(sum(v * v for v in part) / len(part)) * math.sqrt(2))
assert abs(level + 6) < 0.01, level
ups = sum(1 for k in range(len(part) - 1) if part[k] <= 0 < part[k + 1])
assert abs(ups - 30000) <= 1, ups
PY
rm -f m.wav in96.wav

# ---- Wrong command lines: one message naming the choices, exit code 2, no files ----
check() {  # expected-message-part args...
    refused "$@"
    shift
    local left
    left="$(ls -A | grep -v -e '^run$' -e '^config$' -e '^out.txt$' -e '^err.txt$' -e '^sig.wav$')"
    [ -z "$left" ] || fail "vantor $* left files behind: $left"
}
R=(--input sig.wav --run 1 --output o.wav)
check "expected one of sine, square, triangle, sawtooth, white, pink, multitone, smpte, ccif, burst, sweep, linsweep, silence" \
    --generate noise "${R[@]}"
check "\"duty\" is no key of sine: its keys are f, level, dither" --generate sine:duty=30 "${R[@]}"
check "f=-1: expected a frequency in Hz above 0" --generate sine:f=-1 "${R[@]}"
check "shape=soft: expected naive or bandlimited" --generate square:shape=soft "${R[@]}"
check "the highest level possible is 3.01 dBFS for square" --generate square:level=3.5 "${R[@]}"
check "expected FREQUENCY@LEVEL" --generate "multitone:tones=100@-20;x" "${R[@]}"
check "--generate-channels centre: expected left, right, both or inverted" \
    --generate sine --generate-channels centre "${R[@]}"
check "--generate-channels needs --generate" --generate-channels left "${R[@]}"
check "--generate needs --run or --live" --generate sine --input sig.wav
check "--generate is given twice" --generate sine --generate pink "${R[@]}"
# Checked again at the run's rate: 20 kHz does not fit 11025 Hz.
check "ccif needs a tone at 19000 Hz" --generate ccif --format 11025,8,1 "${R[@]}"
check "the frequency 30000 Hz must be above 0 and below 22050 Hz" --generate sine:f=30000 "${R[@]}"
check "the frequency 100000 Hz must be above 0 and below 96000 Hz" --generate sine:f=100000 "${R[@]}"

# ---- On the sound server: the output's monitor as the input ---------------------
# The generator plays into the default sink; its monitor comes back as the
# input, so the form and the analyzer show the generated tone (left only).
if command -v pactl >/dev/null && pactl info >/dev/null 2>&1 && pactl list short sources | grep -q testsink.monitor; then
    timeout 30 "$VANTOR" --input-device testsink.monitor --format 44100,16,2 --run 3 \
        --generate sine:f=997,level=-20 --generate-channels left --measure m.json --export-csv b.csv --stats \
        >stats.txt 2>err.txt || fail "the loopback run failed: $(cat err.txt)"
    python3 - m.json b.csv stats.txt <<'PY' || fail "the loopback does not show the tone: $(cat stats.txt m.json)"
import json, math, re, sys
stats = open(sys.argv[3]).read()
# A machine stall that let the output run dry leaves a gap of the playout's
# lead in what came back; the program counts it, and that run is not judged.
dry = int(re.search(r"underruns=(\d+)", stats).group(1)) + int(re.search(r"server_underflows=(\d+)", stats).group(1))
if dry:
    print("info: the output ran dry %d time(s) in the loopback run (a stall of the machine): not judged" % dry)
    sys.exit(0)
m = json.load(open(sys.argv[1]))
left, right = m["left"], m["right"]
assert abs(left["frequency_hz"] - 997) < 0.1, left["frequency_hz"]
assert abs(left["fundamental_dbfs"] + 20) < 0.1, left["fundamental_dbfs"]
assert right["vpp"] == 0 or right["fundamental_dbfs"] is None or right["fundamental_dbfs"] < -100, right
rows = [r.split(",") for r in open(sys.argv[2]).read().splitlines()[1:]]
x = [float(r[1]) for r in rows]
rms = math.sqrt(sum(v * v for v in x) / len(x))
assert abs(20 * math.log10(rms * math.sqrt(2) / 32767) + 20) < 0.1, rms   # the form's block
PY
    rm -f m.json b.csv

    # --live: the shown window plays the generator until it is closed.
    "$VANTOR" --live --format 44100,16,2 --generate sine:f=441,level=-12 --stats >live.txt 2>&1 &
    pid=$!
    E2E_CLEANUP+=("kill $pid 2>/dev/null")
    for _ in $(seq 100); do
        pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$pid\"" && break
        sleep 0.1
    done
    sleep 0.5
    timeout 2 parec -d testsink.monitor --raw --format=s16le --rate=44100 --channels=2 >live.raw
    kill -TERM "$pid"
    wait "$pid"
    python3 - live.raw live.txt <<'PY' || fail "--live did not play the tone: $(cat live.txt)"
import math, re, struct, sys
stats = open(sys.argv[2]).read()
dry = sum(int(v) for v in re.findall(r"(?:underruns|server_underflows)=(\d+)", stats))
if dry:
    print("info: the output ran dry %d time(s) in the --live run (a stall of the machine): not judged" % dry)
    sys.exit(0)
raw = open(sys.argv[1], "rb").read()
s = struct.unpack("<%dh" % (len(raw) // 2), raw)
left = s[0::2][-44100:]
assert len(left) == 44100, len(left)
rms = math.sqrt(sum(v * v for v in left) / len(left)) / 32767
assert abs(20 * math.log10(rms * math.sqrt(2)) + 12) < 0.05, rms
xs = [i for i in range(len(left) - 1) if left[i] <= 0 < left[i + 1]]
assert abs(len(xs) - 441) <= 1, len(xs)
PY
    rm -f live.raw live.txt
fi

# Listed in --help (the man page is made from it).
"$VANTOR" --help >help.txt || fail "--help failed"
for text in "--generate KIND[:KEY=VALUE,...]" "--generate-channels left|right|both|inverted" "tones=HZ@DBFS"; do
    grep -qF -- "$text" help.txt || fail "--help lacks \"$text\""
done
echo "ok"
