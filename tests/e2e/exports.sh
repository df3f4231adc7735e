#!/usr/bin/env bash
# The scripted exports over a tone made by sox (left 1 kHz at half scale,
# right 440 Hz at a quarter): the block CSV holds both tones sample by
# sample, the spectrum CSV peaks at 1 kHz, the SVG drawing is a well-formed
# SVG with both traces; the exports join the other outputs all or nothing;
# and a run ended by SIGTERM, SIGINT or SIGHUP leaves no temporary file.
source "$(dirname "$0")/common/preamble.bash"
need_tools sox python3
cd "$tmp" || exit 1
sox -D -n -r 22050 -b 16 -c 1 left.wav synth 2 sine 1000 vol 0.5 || fail "sox could not make the tone"
sox -D -n -r 22050 -b 16 -c 1 right.wav synth 2 sine 440 vol 0.25 || fail "sox could not make the tone"
sox -D -M left.wav right.wav sig.wav || fail "sox could not merge"

for option in "--export-svg FILE.svg" "--export-csv FILE.csv" "--export-spectrum-csv FILE.csv"; do
    "$VANTOR" --help | grep -qF -- "$option" || fail "--help does not list $option"
done

timeout 30 "$VANTOR" --input sig.wav --output out.wav --format 22050,16,2 --run 0.6 \
    --export-svg panes.svg --export-csv block.csv --export-spectrum-csv spectrum.csv 2>err.txt \
    || fail "the exporting run failed: $(cat err.txt)"
[ ! -s err.txt ] || fail "the exporting run printed: $(cat err.txt)"

python3 - <<'PY' || fail "the exports do not hold the tones"
import csv, math, re, sys, xml.etree.ElementTree as ET

def crossings_hz(x, rate):
    ups = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
    return (len(ups) - 1) * rate / (ups[-1] - ups[0])

rows = list(csv.reader(open("block.csv")))
assert rows[0] == ["time_s", "left", "right"], rows[0]
rows = rows[1:]
# 22050 Hz 16-bit stereo: the time pane shows 2048 samples of the block.
assert len(rows) == 2048, len(rows)
# Seconds in fixed notation, to a hundredth of a sample period.
assert all(re.fullmatch(r"\d+\.\d+", r[0]) and abs(float(r[0]) - i / 22050) < 0.01 / 22050
           for i, r in enumerate(rows)), rows[1][0]
left = [float(r[1]) for r in rows]
right = [float(r[2]) for r in rows]
assert abs(crossings_hz(left, 22050) - 1000) < 15, crossings_hz(left, 22050)
assert abs(crossings_hz(right, 22050) - 440) < 10, crossings_hz(right, 22050)
assert 16000 < max(left) < 16700 and 8000 < max(right) < 8400, (max(left), max(right))

spectrum = list(csv.reader(open("spectrum.csv")))
assert spectrum[0] == ["frequency_hz", "amplitude"], spectrum[0]
spectrum = [(float(f), float(a)) for f, a in spectrum[1:]]
assert len(spectrum) == 256
assert all(abs(f - k * 22050 / 512) < 1e-9 for k, (f, _) in enumerate(spectrum))
peak = max(spectrum[1:], key=lambda e: e[1])[0]
assert abs(peak - 1000) < 22050 / 512, peak

root = ET.parse("panes.svg").getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
strokes = {g.get("stroke") for g in root.iter("{http://www.w3.org/2000/svg}g")
           if g.find("{http://www.w3.org/2000/svg}polyline") is not None}
assert {"#ff0000", "#0000ff"} <= strokes, strokes
texts = [t.text.strip() for t in root.iter("{http://www.w3.org/2000/svg}text") if t.text]
assert "Lch" in texts and "Input" in texts, texts
PY

# All or nothing: an export that cannot be written keeps every other
# output from being put in place; the old files stay.
echo old >panes.svg
timeout 30 "$VANTOR" --export-svg panes.svg --export-csv /dev/full --screenshot shot.png >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "a failed export gave $rc: $(cat err.txt)"
grep -q "^vantor: cannot write /dev/full: " err.txt || fail "the failed export said: $(cat err.txt)"
[ "$(cat panes.svg)" = old ] || fail "the old drawing was replaced though the run failed"
[ ! -e shot.png ] || fail "the screenshot was put in place though the run failed"
timeout 30 "$VANTOR" --export-csv sig.wav --input sig.wav --run 1 >out.txt 2>err.txt
[ $? -eq 2 ] || fail "an export naming the input was not a usage error"
grep -q "^vantor: --export-csv sig.wav would overwrite --input sig.wav" err.txt || fail "$(cat err.txt)"

# A run ended by a signal leaves no temporary file: the monitor file (staged
# from the start of acquisition) and the exports never appear.
for signal in TERM INT HUP; do
    rm -f mon.wav .mon.wav.*
    # Started with the signal's default action (a background job would
    # ignore SIGINT).
    env --default-signal="$signal" "$VANTOR" --input sig.wav --output mon.wav --run 30 --export-csv b.csv \
        >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 100); do
        compgen -G ".mon.wav.*" >/dev/null && break
        sleep 0.05
    done
    compgen -G ".mon.wav.*" >/dev/null || fail "SIG$signal: the monitor file was never staged: $(cat err.txt)"
    kill -s "$signal" "$pid"
    { wait "$pid"; } 2>/dev/null
    rc=$?
    [ "$rc" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: the run ended with $rc, not by the signal"
    leftovers="$(ls -A | grep -E '^\.|^mon\.wav$|^b\.csv$')"
    [ -z "$leftovers" ] || fail "SIG$signal left: $leftovers"
done
echo "exports: ok"
