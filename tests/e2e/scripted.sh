#!/usr/bin/env bash
# Scripted runs of the vantor executable. A generated 1 kHz tone goes in as a
# WAV file; the run must end with exit code 0 and leave the printed page (with
# its texts), the form as shown (a red trace in the time pane) and the
# monitor output (the tone, in the chosen format). Wrong command lines end
# with one message line naming the problem, their exit code and no files.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools sox soxi pdftotext python3
cd "$tmp" || exit 1

# 1 kHz at 48 kHz, half scale: the program converts it to 22050 Hz 16-bit mono.
sox -n -r 48000 -b 16 -c 1 sig.wav synth 3 sine 1000 vol 0.5 || fail "sox could not make the tone"

# ---- A whole run, with no display at all (the offscreen platform by itself) ----
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$VANTOR" \
    --input sig.wav --format 22050,16,1 --run 2 --spin 1026=6 --click 1097 \
    --print-to-pdf page.pdf --screenshot shot.png --output out.wav >out.txt 2>err.txt
rc=$?
[ "$rc" -ne 124 ] || fail "the scripted run did not end by itself"
[ "$rc" -eq 0 ] || fail "the scripted run gave exit code $rc: $(cat err.txt)"
! grep -q '^vantor: ' err.txt || fail "the scripted run reported: $(grep '^vantor: ' err.txt)"
files="$(ls -A | grep -v -e '^run$' -e '^config$' | tr '\n' ' ')"
[ "$files" = "err.txt out.txt out.wav page.pdf shot.png sig.wav " ] || fail "unexpected files: $files"

# The printed page: the caption and the time and frequency axes of 22050 Hz.
pdftotext page.pdf page.txt || fail "pdftotext cannot read page.pdf"
for text in "Ondulix" "sound-card oscilloscope by Tessaryn" "16.327 ms" "11025 Hz" "0 Hz"; do
    grep -qF "$text" page.txt || fail "the page lacks \"$text\": $(tr '\n' ' ' <page.txt)"
done

# The form: a red trace (the time pane's pen) that spans the pane's width and
# swings up and down, above the blue spectrum of the frequency pane.
python3 - shot.png <<'EOF' || fail "the screenshot shows no time trace"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, width = 8, b"", 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        assert depth == 8 and ctype in (2, 6) and interlace == 0, "unexpected PNG layout"
        bpp = 3 if ctype == 2 else 4
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw, stride = zlib.decompress(idat), width * bpp
rows, prev, i = [], bytearray(stride), 0
for _ in range(height):
    f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
    i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b, c = prev[x], prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
def pixels(test):
    return [(x, y) for y, r in enumerate(rows) for x in range(width) if test(r[x * bpp], r[x * bpp + 1], r[x * bpp + 2])]
red = pixels(lambda r, g, b: r > 200 and g < 60 and b < 60)
blue = pixels(lambda r, g, b: b > 200 and r < 60 and g < 60)
assert len(red) > 300, "only %d red pixels" % len(red)
xs, ys = {x for x, _ in red}, {y for _, y in red}
assert max(xs) - min(xs) > 300, "the red trace spans %d columns" % (max(xs) - min(xs))
assert max(ys) - min(ys) > 40, "the red trace spans %d rows: no tone" % (max(ys) - min(ys))
assert blue and max(ys) < min(y for _, y in blue), "the red trace is not above the spectrum"
EOF

# The monitor output: the tone at 22050 Hz 16-bit mono, as long as the run.
[ "$(soxi -r out.wav)" = 22050 ] || fail "out.wav rate $(soxi -r out.wav)"
[ "$(soxi -c out.wav)" = 1 ] || fail "out.wav channels $(soxi -c out.wav)"
[ "$(soxi -b out.wav)" = 16 ] || fail "out.wav bits $(soxi -b out.wav)"
python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if 1.8 <= d <= 2.4 else 1)" "$(soxi -D out.wav)" \
    || fail "out.wav lasts $(soxi -D out.wav) s, not about 2 s"
# Past the lead-in silence: a 1 kHz tone at half scale.
sox out.wav -n trim 0.6 stat 2>stat.txt || fail "sox cannot read out.wav"
python3 - stat.txt <<'EOF' || fail "out.wav does not hold the tone: $(tr '\n' ' ' <stat.txt)"
import re, sys
s = open(sys.argv[1]).read()
freq = float(re.search(r"Rough\s+frequency:\s+(\S+)", s).group(1))
rms = float(re.search(r"RMS\s+amplitude:\s+(\S+)", s).group(1))
assert 950 <= freq <= 1050, freq
assert 0.3 <= rms <= 0.4, rms
EOF

# ---- Wrong command lines: one message, the exit code, nothing written ----------
rm -f page.pdf shot.png out.wav page.txt stat.txt
check() {  # expected-code expected-message-start args...
    local code="$1" message="$2"
    shift 2
    timeout 20 "$VANTOR" "$@" >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -eq "$code" ] || fail "vantor $* gave $rc, expected $code: $(cat err.txt)"
    [ "$(grep -c '^vantor: ' err.txt)" -eq 1 ] || fail "vantor $*: expected one message line: $(cat err.txt)"
    grep -q "^vantor: $message" err.txt || fail "vantor $*: expected \"vantor: $message\", got: $(cat err.txt)"
    local left
    left="$(ls -A | grep -v -e '^run$' -e '^config$' -e '^out.txt$' -e '^err.txt$' -e '^sig.wav$')"
    [ -z "$left" ] || fail "vantor $* left files behind: $left"
}
check 2 "--format 48001,16,2: the rate must be 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or 192000" --input sig.wav --format 48001,16,2 --run 1
check 2 "--run 0: expected a number of seconds above 0" --input sig.wav --run 0
check 2 "--spin 1026=11: the position must be from 0 to 10" --spin 1026=11 --print-to-pdf page.pdf
check 2 "--click 1030: 1030 is not a button of the form" --click 1030 --screenshot shot.png
check 2 "--output needs --run" --input sig.wav --output out.wav
check 2 "--print cannot be used in a scripted run" --print --run 1
check 2 "unknown option --frmat" --frmat 44100,16,2 --run 1
check 1 "cannot read missing.wav: " --input missing.wav --output out.wav --run 1
check 1 "cannot write nowhere/out.wav: the folder " --input sig.wav --output nowhere/out.wav --run 1
check 1 "cannot write nowhere/page.pdf: the folder " --input sig.wav --run 1 --print-to-pdf nowhere/page.pdf

# --help: the usage with the --stats line, exit code 0.
"$VANTOR" --help >out.txt 2>err.txt || fail "--help gave a non-zero exit code"
grep -qF "stats: blocks=B expected=E ticks=T peak_rss_kib=R seconds=S" out.txt || fail "--help lacks the stats line"
echo "ok"
