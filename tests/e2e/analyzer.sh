#!/usr/bin/env bash
# The analyzer's scripted outputs over a WAV file made by sox: on the left a
# 1 kHz sine at -6 dBFS with a 2nd harmonic 40 dB and a 3rd 50 dB below it,
# on the right a 440 Hz sine at -12 dBFS. The measurements, the distortion
# figures and the spectrum must read what went in; the window's screenshot
# follows the screen's pixel ratio; wrong options end with exit code 2 and
# one line naming the choices; an unwritable file ends with exit code 1 and
# no file at all.
set -u
VANTOR="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
fail() { echo "FAIL: $*"; exit 1; }
for tool in sox python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
cd "$tmp" || exit 1

tone() { sox -D -n -r 44100 -b 16 -c 1 "$1" synth 3 sine "$2" vol "$3" || fail "sox could not make $1"; }
tone h1.wav 1000 0.5
tone h2.wav 2000 0.005
tone h3.wav 3000 0.0015811388
tone right.wav 440 0.25
sox -D -m -v 1 h1.wav -v 1 h2.wav -v 1 h3.wav left.wav || fail "sox could not mix"
sox -D -M left.wav right.wav sig.wav || fail "sox could not merge"

run() { timeout 30 "$VANTOR" --input sig.wav --output out.wav --format 44100,16,2 "$@" >out.txt 2>err.txt; }

# ---- Measurements and spectrum -----------------------------------------------
run --run 2 --fft 65536 --window blackman-harris --average 4 --calibrate 2,1 \
    --measure m.json --spectrum-csv s.csv --screenshot-analyzer a.png
rc=$?
[ "$rc" -eq 0 ] || fail "the run gave exit code $rc: $(cat err.txt)"
python3 - m.json s.csv <<'PY' || fail "wrong figures: $(cat m.json)"
import json, math, sys
m = json.load(open(sys.argv[1]))
left, right = m["left"], m["right"]
def near(name, got, want, tol):
    assert got is not None and abs(got - want) <= tol, f"{name}: {got}, expected {want} +- {tol}"
near("left frequency", left["frequency_hz"], 1000.0, 0.1)
near("left period", left["period_s"], 1e-3, 1e-7)
assert left["unit"] == "V" and right["unit"] == "V", "units (1 V at full scale on the right)"
# 2 V at full scale; the harmonics shift the peaks a little.
near("left Vpp", left["vpp"], 2.0, 0.02)
near("left RMS", left["vrms"], 2 * math.sqrt(0.125 + 0.005**2 / 2 + 0.0015811388**2 / 2), 0.002)
near("left fundamental", left["fundamental_hz"], 1000.0, 0.05)
near("left fundamental level", left["fundamental_dbfs"], -6.02, 0.1)
near("THD", left["thd_db"], 10 * math.log10(1e-4 + 1e-5), 0.2)
near("THD+N", left["thdn_db"], 10 * math.log10(1e-4 + 1e-5), 0.3)
assert left["snr_db"] > 70, f"SNR {left['snr_db']}"
assert left["clipping"] is False
near("right frequency", right["frequency_hz"], 440.0, 0.05)
near("right Vpp", right["vpp"], 0.5, 0.001)
near("right RMS", right["vrms"], 0.25 / math.sqrt(2), 0.0004)
near("right level", right["fundamental_dbfs"], -12.04, 0.1)
near("right crest", right["crest"], math.sqrt(2), 0.003)

rows = open(sys.argv[2]).read().splitlines()
assert rows[0] == "frequency_hz,left_dbfs,right_dbfs", rows[0]
assert len(rows) == 1 + 65536 // 2 + 1, len(rows)
bins = [r.split(",") for r in rows[1:]]
near("bin width", float(bins[1][0]), 44100 / 65536, 1e-9)
best = max(bins, key=lambda b: float(b[1]))
near("left peak bin", float(best[0]), 1000.0, 0.7)
near("left peak level", float(best[1]), -6.02, 0.5)
best = max(bins, key=lambda b: float(b[2]))
near("right peak bin", float(best[0]), 440.0, 0.7)
PY
file a.png | grep -q 'PNG image data' || fail "no analyzer screenshot"

# The window at pixel ratio 2: twice the pixels.
QT_SCALE_FACTOR=2 run --run 0.5 --screenshot-analyzer a2.png || fail "the pixel-ratio-2 run failed: $(cat err.txt)"
python3 - a.png a2.png <<'PY' || fail "the screenshot does not follow the pixel ratio"
import struct, sys
def size(p):
    d = open(p, "rb").read(24)
    return struct.unpack(">II", d[16:24])
(w1, h1), (w2, h2) = size(sys.argv[1]), size(sys.argv[2])
assert (w2, h2) == (2 * w1, 2 * h1), ((w1, h1), (w2, h2))
PY

# The analyzer's picture as vectors: SVG lines and texts, a PDF; a name of
# another kind is refused before the run.
run --run 0.5 --export-analyzer a.svg || fail "--export-analyzer a.svg failed: $(cat err.txt)"
grep -q '<polyline' a.svg && grep -q '>Hz<' a.svg && grep -q 'ms/div' a.svg || fail "the SVG lacks lines or texts"
run --run 0.5 --export-analyzer a.pdf || fail "--export-analyzer a.pdf failed: $(cat err.txt)"
head -c 5 a.pdf | grep -q '%PDF-' || fail "no PDF"
run --run 0.5 --export-analyzer a.bmp
[ $? -ne 0 ] && [ ! -e a.bmp ] || fail "--export-analyzer a.bmp was not refused"

# ---- A tone near half the rate, white noise, the density scale ----------------
# Left 21713.9 Hz (its crossings are lost where the sampled envelope dips):
# the spectrum's frequency. Right white noise: no frequency, and on the
# density scale its own density in dBFS/Hz.
tone hi.wav 21713.9 0.5
sox -D -n -r 44100 -b 16 -c 1 noise.wav synth 3 whitenoise vol 0.2 || fail "sox could not make noise"
sox -D -M hi.wav noise.wav hn.wav || fail "sox could not merge"
timeout 30 "$VANTOR" --input hn.wav --output out.wav --format 44100,16,2 --run 2 --fft 16384 --average 8 \
    --spectrum-scale density --measure d.json --spectrum-csv d.csv >out.txt 2>err.txt ||
    fail "the density run failed: $(cat err.txt)"
python3 - d.json d.csv noise.wav <<'PY' || fail "near Nyquist, noise or density: $(cat d.json)"
import json, math, struct, sys, wave
m = json.load(open(sys.argv[1]))
f = m["left"]["frequency_hz"]
assert f is not None and abs(f - 21713.9) < 0.5, f"21713.9 Hz read {f}"
assert m["right"]["frequency_hz"] is None and m["right"]["period_s"] is None, m["right"]
rows = open(sys.argv[2]).read().splitlines()
assert rows[0] == "frequency_hz,left_dbfs_per_hz,right_dbfs_per_hz", rows[0]
w = wave.open(sys.argv[3])
x = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
ms = sum((v / 32768) ** 2 for v in x) / len(x)
want = 10 * math.log10(ms / 22050 / 0.5)
vals = [10 ** (float(r.split(",")[2]) / 10) for r in rows[20:-20]]
got = 10 * math.log10(sum(vals) / len(vals))
assert abs(got - want) < 0.5, f"noise density {got:.2f} dBFS/Hz, expected {want:.2f}"
PY

# ---- Silence: null figures, never NaN ----------------------------------------
sox -D -n -r 44100 -b 16 -c 2 quiet.wav trim 0 2 || fail "sox could not make silence"
timeout 30 "$VANTOR" --input quiet.wav --output out.wav --format 44100,16,2 --run 1 --measure q.json >out.txt 2>err.txt ||
    fail "the silent run failed: $(cat err.txt)"
! grep -qi nan q.json || fail "NaN in $(cat q.json)"
python3 - q.json <<'PY' || fail "silence: $(cat q.json)"
import json, sys
m = json.load(open(sys.argv[1]))
for side in ("left", "right"):
    for k in ("frequency_hz", "crest", "fundamental_hz", "thd_db", "thdn_db", "snr_db", "sinad_db"):
        assert m[side][k] is None, (side, k, m[side][k])
    assert m[side]["vrms"] == 0
PY

# ---- Usage errors: exit code 2, one line naming the choices, no files ---------
rm -f m.json s.csv
usage() {
    local expect="$1"; shift
    timeout 20 "$VANTOR" "$@" >out.txt 2>err.txt
    local code=$?
    [ "$code" -eq 2 ] || fail "$* gave exit code $code, expected 2"
    [ "$(grep -c '^vantor: ' err.txt)" -eq 1 ] || fail "$*: expected one message line, got: $(cat err.txt)"
    grep -q -- "$expect" err.txt || fail "$*: the message lacks \"$expect\": $(cat err.txt)"
}
usage "512, 1024" --input sig.wav --output o.wav --run 1 --fft 1000 --measure m.json
usage "rectangular, hann, hamming, blackman-harris, flat-top" --input sig.wav --output o.wav --run 1 --window kaiser
usage "whole number" --input sig.wav --output o.wav --run 1 --average 0
usage "sine (dBFS) or density" --input sig.wav --output o.wav --run 1 --spectrum-scale psd
usage "positive" --input sig.wav --output o.wav --run 1 --calibrate 0,1 --measure m.json
usage "up to 10000" --input sig.wav --output o.wav --run 1 --calibrate 1e308,2 --measure m.json
usage "needs --run" --input sig.wav --measure m.json
usage "needs --run" --input sig.wav --spectrum-csv s.csv
[ ! -e m.json ] && [ ! -e s.csv ] && [ ! -e o.wav ] || fail "a usage error left a file"

# ---- An unwritable file: exit code 1, nothing written -------------------------
run --run 0.5 --measure m.json --spectrum-csv missing/s.csv
[ $? -eq 1 ] || fail "an unwritable --spectrum-csv did not give exit code 1"
grep -q 'missing' err.txt || fail "the message does not name the file: $(cat err.txt)"
[ ! -e m.json ] || fail "--measure was written although the run failed"
echo "ok"
