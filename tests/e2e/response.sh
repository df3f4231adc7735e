#!/usr/bin/env bash
# The loopback measurement against the simulated device: --measure-response
# with --ir and --frd writes the figures of a known chain (its delay to a
# fraction of a sample, its magnitude), an FRD file with frequencies strictly
# increasing and a float WAV impulse response; --averages lowers the noise
# in the response 3 dB each doubling. Spoiled runs (no sweep found,
# clipping, overlapping harmonics, a delay longer than the capture) end with
# exit 1, their own message and no files; wrong values with exit 2.
source "$(dirname "$0")/common/preamble.bash" "$1"
source "$(dirname "$0")/common/checks.bash"
need_tools python3 pdftotext
cd "$tmp" || exit 1

no_files() {  # what-ran
    local left
    left="$(ls -A | grep -v -e '^run$' -e '^config$' -e '^out.txt$' -e '^err.txt$')"
    [ -z "$left" ] || fail "$1 left files behind: $left"
}

# ---- A good run -------------------------------------------------------------------
DUT="delay=123.37,highpass=40,peak=1000:2:6,a2=0.01,a3=0.003,noise=-100"
timeout 60 "$VANTOR" --measure-response r.json --simulate-dut "$DUT" --ir r.wav --frd r.frd --report r.pdf 2>err.txt \
    || fail "the measurement failed: $(cat err.txt)"
python3 - <<'PY' || fail "the figures of the good run are wrong"
import json, math, struct
d = json.load(open("r.json"))
text = open("r.json").read()
assert "NaN" not in text and "Infinity" not in text, "a non-finite number"
assert abs(d["delay_samples"] - 123.37) < 0.05, "delay %r" % d["delay_samples"]
assert abs(d["delay_ms"] - 123.37 / 44.1) < 0.05 / 44.1, "delay_ms %r" % d["delay_ms"]
assert d["polarity"] == 1 and d["rate"] == 44100
assert abs(d["clock_offset_ppm"]) < 0.05, "clock offset %r" % d["clock_offset_ppm"]
assert -110 < d["noise_floor_dbfs"] < -95, "noise floor %r" % d["noise_floor_dbfs"]
rows = d["response"]
keys = {"frequency_hz", "magnitude_db", "phase_deg", "thd_db"} | {"h%d_db" % m for m in range(2, 10)}
assert all(keys <= set(r) for r in rows), "a row lacks a key"
at1k = min(rows, key=lambda r: abs(r["frequency_hz"] - 1000))
assert abs(at1k["frequency_hz"] - 1000) < 1e-6
# The closed form at 1 kHz: the peak's +6 dB and the 40 Hz high-pass (Q 0.7071).
w0 = 2 * math.pi * 40 / 44100
alpha = math.sin(w0) / (2 * 0.7071)
b = [(1 + math.cos(w0)) / 2, -(1 + math.cos(w0)), (1 + math.cos(w0)) / 2]
a = [1 + alpha, -2 * math.cos(w0), 1 - alpha]
z = complex(math.cos(2 * math.pi * 1000 / 44100), -math.sin(2 * math.pi * 1000 / 44100))
hp = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
want = 6 + 20 * math.log10(abs(hp))
assert abs(at1k["magnitude_db"] - want) < 0.05, "1 kHz: %r dB, want %r" % (at1k["magnitude_db"], want)
# Harmonics exist only where m f lies in the band: H9 of 10 kHz does not.
top = min(rows, key=lambda r: abs(r["frequency_hz"] - 10000))
assert top["h9_db"] is None and top["h2_db"] is None and at1k["h2_db"] is not None, "harmonics out of band"
# FRD: comments at the top only, three numbers a row, frequencies strictly increasing.
lines = open("r.frd").read().splitlines()
body = [l for l in lines if not l.startswith("*")]
assert lines.index(body[0]) == len(lines) - len(body), "a comment below the data"
freqs = [float(l.split()[0]) for l in body]
assert all(len(l.split()) == 3 for l in body)
assert all(f2 > f1 for f1, f2 in zip(freqs, freqs[1:])), "frequencies not strictly increasing"
assert len(body) > 200
# WAV: 32-bit IEEE float, mono, 44100 Hz, its peak where the delay says.
raw = open("r.wav", "rb").read()
assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE"
pos, fmt, data = 12, None, None
while pos + 8 <= len(raw):
    cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
    if cid == b"fmt ": fmt = struct.unpack("<HHIIHH", raw[pos + 8:pos + 24])
    if cid == b"data": data = raw[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
assert fmt == (3, 1, 44100, 176400, 4, 32), "fmt %r" % (fmt,)
ir = struct.unpack("<%df" % (len(data) // 4), data)
assert all(math.isfinite(v) for v in ir)
peak = max(range(len(ir)), key=lambda i: abs(ir[i]))
assert ir[peak] > 0.5, "impulse peak %r" % ir[peak]
PY
if command -v sox >/dev/null; then
    sox --i -e r.wav | grep -q "Floating Point" || fail "sox does not read r.wav as float"
fi
# The report: two pages whose text layer holds the key figures as the JSON
# has them, and plots drawn as vector paths (no images in the file).
pdftotext -layout r.pdf r.txt || fail "pdftotext cannot read r.pdf"
python3 - <<'PY' || fail "the report does not hold the figures"
import json, re, zlib
d = json.load(open("r.json"))
text = open("r.txt").read()
pages = text.split("\f")
assert len([p for p in pages if p.strip()]) == 2, "pages: %d" % len(pages)
assert re.search(r"Delay\s+%.3f samples \(%.4f ms\)" % (d["delay_samples"], d["delay_ms"]), text), "delay"
assert re.search(r"Polarity\s+\+1", text), "polarity"
assert re.search(r"Noise floor\s+%.1f dBFS" % d["noise_floor_dbfs"], text), "noise floor"
rows = d["response"]
at = lambda f: min(rows, key=lambda r: abs(r["frequency_hz"] - f))
for f, label in ((100, "100 Hz"), (1000, "1 kHz")):
    m = re.search(r"THD at %s\s+(-?[0-9.]+) dB" % label, text)
    assert m and abs(float(m.group(1)) - at(f)["thd_db"]) <= 0.051, "THD at %s: %r" % (label, m and m.group(1))
m = re.search(r"Within \+-3 dB\s+([0-9.]+) Hz to ([0-9.]+) kHz", text)
assert m, "the -3 dB limits"
lo, hi = float(m.group(1)), float(m.group(2)) * 1000
assert 700 < lo < 1000 < hi < 1400, (lo, hi)   # the 6 dB peak at 1 kHz, Q 2
for word in ("Magnitude", "Phase", "Distortion", "Impulse response", "Hz", "dB", "ms", "Verdict"):
    assert word in text, word
raw = open("r.pdf", "rb").read()
assert b"/Subtype /Image" not in raw and b"/Subtype/Image" not in raw, "an image in the report"
paths = 0
for m in re.finditer(rb"stream\r?\n", raw):
    end = raw.find(b"endstream", m.end())
    try:
        body = zlib.decompress(raw[m.end():end])
    except zlib.error:
        continue
    paths += len(re.findall(rb"[0-9.]+ [0-9.]+ l\b", body))
assert paths > 2000, "line segments in the page contents: %d" % paths
# The default printer's paper: A4 (595 x 842 points) or Letter (612 x 792).
boxes = set(re.findall(rb"/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\]", raw))
assert boxes and all((round(float(w)), round(float(h))) in ((595, 842), (612, 792)) for w, h in boxes), boxes
PY
rm -f r.json r.wav r.frd r.pdf r.txt

# All or nothing: a report that cannot be written leaves no other file.
timeout 60 "$VANTOR" --measure-response r.json --simulate-dut "$DUT" --frd r.frd --report no/such/dir/r.pdf >out.txt 2>err.txt
[ $? -eq 1 ] || fail "an unwritable report did not end with exit 1"
grep -qF "no/such/dir/r.pdf" err.txt || fail "the report's failure is not told: $(cat err.txt)"
no_files "an unwritable report"

# The polarity follows the device.
timeout 60 "$VANTOR" --measure-response inv.json --simulate-dut delay=10,invert 2>err.txt \
    || fail "the inverted run failed: $(cat err.txt)"
python3 -c "import json; d = json.load(open('inv.json')); assert d['polarity'] == -1 and abs(d['delay_samples'] - 10) < 0.05, d['polarity']" \
    || fail "the inverting device's polarity is not -1"
# A noiseless device leaves the 16-bit input silent in the lead-in: no floor to give.
python3 -c "import json; assert json.load(open('inv.json'))['noise_floor_dbfs'] is None" \
    || fail "a silent lead-in gave a noise floor"
rm -f inv.json

# --averages: the noise in the impulse response (before its peak) falls 3 dB
# each doubling of the sweeps averaged in step.
for n in 1 4; do
    timeout 60 "$VANTOR" --measure-response a$n.json --ir a$n.wav --simulate-dut delay=100,noise=-30 --averages $n \
        2>err.txt || fail "the run of $n averages failed: $(cat err.txt)"
done
python3 - <<'PY' || fail "averaging 4 sweeps did not lower the noise by 6 dB"
import json, math, struct
def noise(path):
    raw = open(path, "rb").read()
    i = raw.index(b"data")
    size = struct.unpack("<I", raw[i + 4:i + 8])[0]
    ir = struct.unpack("<%df" % (size // 4), raw[i + 8:i + 8 + size])
    part = ir[:4000]                       # well before the peak (16384 samples in)
    return 10 * math.log10(sum(v * v for v in part) / len(part))
drop = noise("a1.wav") - noise("a4.wav")
assert abs(drop - 6) < 1, "the noise fell %.2f dB" % drop
assert json.load(open("a4.json"))["sweep"]["averages"] == 4
PY
rm -f a1.json a1.wav a4.json a4.wav

# --reference: the card (before channel=) is on both inputs, the device on the
# right one only; relative to the left the right gives the device alone.
CARD="delay=50.25,lowpass=16000:0.8,ppm=10,noise=-100,channel=right"
timeout 60 "$VANTOR" --measure-response w.json --simulate-dut "$CARD" --reference left 2>err.txt \
    || fail "the straight loopback with a reference failed: $(cat err.txt)"
timeout 60 "$VANTOR" --measure-response d.json --simulate-dut "$CARD,delay=123.37,gain=-6" --reference left 2>err.txt \
    || fail "the device with a reference failed: $(cat err.txt)"
python3 - <<'PY' || fail "the figures relative to the reference are wrong"
import json
w, d = json.load(open("w.json")), json.load(open("d.json"))
for j in (w, d):
    assert j["reference"] == "left" and j["channel"] == "right", j["reference"]
    assert j["reference_delay_samples"] > 50.25 and abs(j["clock_offset_ppm"] - 10) < 0.05
assert abs(w["delay_samples"]) < 0.05, "relative delay %r" % w["delay_samples"]
assert abs(d["delay_samples"] - 123.37) < 0.05, "relative delay %r" % d["delay_samples"]
for j, gain in ((w, 0), (d, -6)):
    rows = [r for r in j["response"] if 20 <= r["frequency_hz"] <= 18000]
    assert all(abs(r["magnitude_db"] - gain) < 0.01 and abs(r["phase_deg"]) < 0.5 for r in rows), "not flat"
PY
rm -f w.json d.json

# ---- Spoiled runs: exit 1, their own message, no files -----------------------------
spoiled() {  # expected-message-part vantor-args...
    local message="$1"
    shift
    timeout 60 "$VANTOR" --measure-response s.json --ir s.wav --frd s.frd --report s.pdf "$@" >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -eq 1 ] || fail "vantor $* gave $rc, expected 1: $(cat err.txt)"
    [ "$(grep -c '^vantor: ' err.txt)" -eq 1 ] || fail "vantor $*: expected one message line: $(cat err.txt)"
    grep -qF -- "$message" err.txt || fail "vantor $*: expected \"$message\", got: $(cat err.txt)"
    no_files "vantor $*"
}
spoiled "no sweep found in the capture" --simulate-dut gain=-200
spoiled "no sweep found in the capture" --simulate-dut gain=-200,noise=-40
spoiled "the input clips (a sample at full scale)" --simulate-dut peak=1000:2:20
spoiled "harmonics 8 and 9 would overlap" --simulate-dut delay=1 --sweep 20,20000,65536
spoiled "is longer than the capture allows" --simulate-dut delay=30000
spoiled "1 gap(s) or lost block(s) in the stream during the run" --simulate-dut delay=10,drop=100000
spoiled "1 gap(s) or lost block(s) in the stream during the run" --simulate-dut delay=10,gap=200000:512
spoiled "the input fell silent for at least" --simulate-dut delay=10,mute=200000:1024
spoiled "and a timing marker with it: the sound server or the device dropped sound (a busy machine can hold the server up); measure again on a quieter system" \
    --simulate-dut delay=10,mute=342900:1500
spoiled "the clocks of the output and the input differ by 100.0 ppm, more than 50 ppm" --simulate-dut delay=10,ppm=100

# A clock offset within bounds is measured and taken out.
timeout 60 "$VANTOR" --measure-response c.json --simulate-dut delay=123.37,ppm=-20 2>err.txt \
    || fail "the run with a 20 ppm clock offset failed: $(cat err.txt)"
python3 -c "import json; d = json.load(open('c.json')); assert abs(d['clock_offset_ppm'] + 20) < 0.05 and abs(d['delay_samples'] - 123.37) < 0.05, d" \
    || fail "the 20 ppm clock offset was not measured or not taken out"
rm -f c.json

# The measuring formats: through --format the run records floats or 24-bit
# integers at 48000 Hz, and a device's third harmonic (a3 = 0.001 at -12 dBFS:
# THD a3 A^2 / 4, -96.04 dB) reads on its closed form, where 16 bits leave
# it several dB off.
for case in "48000,f32,2:32-bit float:0.05" "48000,s24,2:24-bit integer:0.1" "48000,16,2:16-bit integer:"; do
    IFS=: read -r format name within <<<"$case"
    timeout 60 "$VANTOR" --measure-response f.json --simulate-dut delay=10,a3=0.001 --format "$format" 2>err.txt \
        || fail "the run in $format failed: $(cat err.txt)"
    python3 - f.json "$name" "$within" <<'PY' || fail "the run in $format does not read the device's THD as it should"
import json, math, sys
d = json.load(open(sys.argv[1]))
assert d["rate"] == 48000 and d["format"] == sys.argv[2] + ", simulated input", (d["rate"], d["format"])
a = 10 ** (-12 / 20)
want = 20 * math.log10(0.001 * a * a / 4)
off = max(abs(r["thd_db"] - want) for r in d["response"] if 100 <= r["frequency_hz"] <= 5000)
if sys.argv[3]:
    assert off < float(sys.argv[3]), "THD %.3f dB off" % off
else:
    assert off > 3, "16 bits read THD within %.3f dB" % off
PY
    rm -f f.json
done

# ---- Wrong values: exit 2, one message naming the choices, no files ---------------
check() {  # expected-message-part args...
    refused "$@"
    shift
    no_files "vantor $*"
}
M=(--measure-response m.json)
check "--sweep-level 1: expected a level in dBFS from -60 to 0" "${M[@]}" --simulate-dut delay=1 --sweep-level 1
check "--sweep 20,10,65536: the frequencies run upwards" "${M[@]}" --simulate-dut delay=1 --sweep 20,10,65536
check "LENGTH is a number of samples from 65536 to 1048576" "${M[@]}" --simulate-dut delay=1 --sweep 20,20000,100
check "--averages 0: expected a number of sweeps from 1 to 64" "${M[@]}" --simulate-dut delay=1 --averages 0
check "expected F1,F2,LENGTH" "${M[@]}" --simulate-dut delay=1 --sweep 20,20000
check "unknown stage 'wobble' (stages: delay=" "${M[@]}" --simulate-dut wobble=1
check "--simulate-dut measures the simulated device: no --input-device" "${M[@]}" --simulate-dut delay=1 --input-device x
check "need --measure-response" --simulate-dut delay=1 --ir x.wav
check "need --measure-response" --report x.pdf
check "need --measure-response" --reference left
check "is named by both --frd and --report" "${M[@]}" --simulate-dut delay=1 --frd x.pdf --report x.pdf
check "--measure-response takes only --format, --input-device, --output-device and its own options" "${M[@]}" --simulate-dut delay=1 --run 1
check "--sweep: F2 must lie below half the rate" "${M[@]}" --simulate-dut delay=1 --sweep 20,20000,262144 --format 22050,16,1
check "--reference middle: expected left, right or none" "${M[@]}" --simulate-dut delay=1 --reference middle
check "--format native takes the input device's own format: with --simulate-dut there is no device" "${M[@]}" --simulate-dut delay=1 --format native
check "is named by both --measure-response and --frd" "${M[@]}" --simulate-dut delay=1 --frd m.json
# --help lists the options.
timeout 20 "$VANTOR" --help >out.txt 2>&1 || fail "--help failed"
for option in --measure-response --simulate-dut --sweep --sweep-level --averages --reference --ir --frd --report; do
    grep -q -- "^  $option " out.txt || fail "--help does not list $option"
done
echo "ok"
