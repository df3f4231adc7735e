#!/usr/bin/env bash
# --analyze: whole files offline. sox makes the files: a 1 kHz stereo sine at
# -23 dBFS (30 s), 20 s at -20 dBFS then 20 s at -30 dBFS, and pink noise.
# Checks the figures' loudness against the known values (and against
# ffmpeg's ebur128 filter where ffmpeg is installed), the levels file's rows,
# the image's size, silence on stderr when it is not a terminal and a
# progress bar when it is, exit codes 2 for usage errors and 1 for files
# that cannot be read or written, with nothing written then.
source "$(dirname "${BASH_SOURCE[0]}")/common/preamble.bash"
need_tools sox python3
cd "$tmp" || exit 1

sox -D -n -r 48000 -b 16 -c 2 k.wav synth 30 sine 1000 vol 0.0707946 || fail "sox: k.wav"
k_sum="$(md5sum <k.wav)"
sox -D -n -r 48000 -b 16 -c 2 a.wav synth 20 sine 1000 vol 0.1 || fail "sox: a.wav"
sox -D -n -r 48000 -b 16 -c 2 b.wav synth 20 sine 1000 vol 0.0316228 || fail "sox: b.wav"
sox -D a.wav b.wav two.wav || fail "sox: two.wav"
sox -D -n -r 44100 -b 16 -c 2 pink.wav synth 30 pinknoise vol 0.3 || fail "sox: pink.wav"

timeout 60 "$VANTOR" --analyze k.wav --measure k.json --levels-csv k.csv --spectrogram-png k.png \
    >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "--analyze gave exit code $rc: $(cat err.txt)"
[ ! -s out.txt ] || fail "--analyze wrote to stdout: $(cat out.txt)"
[ ! -s err.txt ] || fail "--analyze wrote to stderr that is not a terminal: $(cat err.txt)"
python3 - k.json k.csv k.png <<'PY' || fail "wrong outputs: $(cat k.json)"
import json, struct, sys
m = json.load(open(sys.argv[1]))
loud = m["loudness"]
assert abs(loud["integrated_lufs"] + 23) <= 0.1, loud
assert abs(loud["range_lu"]) <= 0.1, loud
assert abs(loud["true_peak_dbtp"] + 23) <= 0.1, loud
assert len(loud["channels"]) == 2 and all(abs(c["sample_peak_dbfs"] + 23) <= 0.05 for c in loud["channels"]), loud
assert abs(m["left"]["fundamental_hz"] - 1000) < 1, m["left"]
rows = open(sys.argv[2]).read().splitlines()
assert len(rows) == 301, len(rows)
assert rows[0].startswith("time_s,left_peak_dbfs,left_rms_dbfs,left_momentary_lufs"), rows[0]
assert rows[-1].split(",")[0] == "30.0", rows[-1]
png = open(sys.argv[3], "rb").read(24)
assert png[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", png[16:24])
assert w > 1200 and h > 600, (w, h)   # the 1200x600 plot with axes and colour bar
PY

# The gated value of 20 s at -20 then 20 s at -30: about
# 10 log10((10^-2 + 10^-3) / 2) = -22.6 LUFS, and a range of 10 LU.
timeout 60 "$VANTOR" --analyze two.wav --measure two.json 2>err.txt || fail "two.wav: $(cat err.txt)"
python3 - two.json <<'PY' || fail "wrong gated loudness: $(cat two.json)"
import json, math, sys
loud = json.load(open(sys.argv[1]))["loudness"]
assert abs(loud["integrated_lufs"] - 10 * math.log10((1e-2 + 1e-3) / 2)) <= 0.1, loud
assert abs(loud["range_lu"] - 10) <= 0.2, loud
PY
timeout 60 "$VANTOR" --analyze pink.wav --measure pink.json 2>err.txt || fail "pink.wav: $(cat err.txt)"

# Against ffmpeg's ebur128 filter, where it is installed.
if command -v ffmpeg >/dev/null; then
    for f in k two pink; do
        ffmpeg -nostats -hide_banner -i "$f.wav" -af ebur128 -f null - 2>"$f.ff" || fail "ffmpeg on $f.wav"
        python3 - "$f.json" "$f.ff" <<'PY' || fail "$f.wav: loudness differs from ffmpeg's: $(tail -12 "$f.ff")"
import json, re, sys
loud = json.load(open(sys.argv[1]))["loudness"]
text = open(sys.argv[2]).read().split("Summary:")[-1]
i = float(re.search(r"I:\s+(-?[\d.]+) LUFS", text).group(1))
lra = float(re.search(r"LRA:\s+(-?[\d.]+) LU", text).group(1))
assert abs(loud["integrated_lufs"] - i) <= 0.1, (loud, i)
assert abs(loud["range_lu"] - lra) <= 0.1 + 0.05, (loud, lra)  # ffmpeg prints one decimal
PY
    done
else
    echo "note: ffmpeg is not installed; loudness not compared with it"
fi

# A progress bar when stderr is a terminal.
if command -v script >/dev/null; then
    script -qec "timeout 60 '$VANTOR' --analyze pink.wav --levels-csv tty.csv" /dev/null >tty.txt 2>&1 ||
        fail "--analyze on a terminal failed: $(cat tty.txt)"
    grep -q '100%' tty.txt || fail "no progress bar on a terminal: $(cat -v tty.txt | head -3)"
fi

# Usage errors: exit code 2, one line, nothing written.
for args in "--analyze k.wav" "--analyze k.wav --measure u.json --fft 1000" \
            "--analyze k.wav --measure u.json --run 2" "--analyze k.wav --measure k.wav"; do
    # shellcheck disable=SC2086
    timeout 30 "$VANTOR" $args >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 2 ] || fail "'$args' gave exit code $rc, expected 2"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -q '^vantor: ' err.txt || fail "'$args' message: $(cat err.txt)"
    [ ! -e u.json ] || fail "'$args' wrote u.json"
done
[ "$(md5sum <k.wav)" = "$k_sum" ] || fail "the analysed file changed"

# Files that cannot be read or written: exit code 1, no output at all.
timeout 30 "$VANTOR" --analyze k.wav --measure x.json --levels-csv nowhere/x.csv >out.txt 2>err.txt
[ $? -eq 1 ] || fail "an unwritable --levels-csv did not give exit code 1"
[ ! -e x.json ] || fail "x.json was written although another output failed"
echo "not sound" >t.wav
for input in t.wav missing.wav "$tmp"; do
    timeout 30 "$VANTOR" --analyze "$input" --measure x.json >out.txt 2>err.txt
    [ $? -eq 1 ] || fail "--analyze $input did not give exit code 1"
    grep -q "^vantor: cannot read" err.txt || fail "--analyze $input: $(cat err.txt)"
    [ ! -e x.json ] || fail "x.json was written for $input"
done
# The reason is ours, not the sound library's raw text.
timeout 30 "$VANTOR" --analyze t.wav --measure x.json 2>err.txt
grep -qx "vantor: cannot read t.wav: it is not in a sound file format this program reads" err.txt ||
    fail "--analyze of a text file: $(cat err.txt)"
"$VANTOR" --help | grep -q -- '--analyze FILE' || fail "--help does not name --analyze"
echo "PASS"
