#!/usr/bin/env bash
# Files in and out of the vantor executable: outputs never replace what is not
# a regular file and never lie (a full disk fails, the old files stay, all
# outputs or none), an output is never the input, unusual inputs (unknown
# length, pipes, FIFOs, a 1 GB file) run or answer at once, and wrong command
# lines are usage errors in every mode. Library messages never reach stderr.
source "$(dirname "$0")/common/preamble.bash" "$1"
RUN_MESSAGE=start  # each message below is the start of the line
source "$(dirname "$0")/common/checks.bash"
mounted=""
E2E_CLEANUP+=('[ -n "$mounted" ] && umount "$mounted" 2>/dev/null')
need_tools sox soxi python3
cd "$tmp" || exit 1
sox -n -r 22050 -b 16 -c 1 sig.wav synth 1 sine 1000 vol 0.5 || fail "sox could not make the tone"

# run CODE MESSAGE-START ARGS... (checks.bash): the exit code and exactly one
# stderr line, "vantor: MESSAGE-START..." (none when MESSAGE-START is empty).
kind() { stat -c %F "$1"; }

# ---- Command lines: usage errors in every mode --------------------------------
run 2 "unknown option --bogus (see --help)" --bogus
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$VANTOR" --bogus >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 2 ] || fail "--bogus without a display gave $rc: $(cat err.txt)"
[ "$(cat err.txt)" = "vantor: unknown option --bogus (see --help)" ] || fail "--bogus without a display: $(cat err.txt)"
run 2 "unknown option --bogus" --print --bogus
run 2 "unknown option --bogus" sig.wav --bogus
run 2 "unknown option --bogus" --screenshot s.png --bogus
run 2 "--spin 1026=99999999999999: the position must be from 0 to 10" --spin 1026=99999999999999
run 2 "unexpected argument FILE2: only one file can be opened" --print-to-pdf P FILE1 FILE2
run 2 "unexpected argument b.wav: only one file can be opened" a.wav b.wav
[ ! -e P ] || fail "a refused command line wrote P"

# No message of Qt's own, even without XDG_RUNTIME_DIR.
env -u XDG_RUNTIME_DIR "$VANTOR" --screenshot s.png 2>err.txt || fail "the screenshot failed: $(cat err.txt)"
[ ! -s err.txt ] || fail "a run without XDG_RUNTIME_DIR printed: $(cat err.txt)"
rm -f s.png

# ---- An output that is the input is never written ------------------------------
ln -s sig.wav link.wav
sum="$(md5sum <sig.wav)"
run 2 "--output link.wav would overwrite --input sig.wav" --input sig.wav --run 1 --output link.wav
run 2 "--print-to-pdf sig.wav would overwrite the document sig.wav" --print-to-pdf sig.wav sig.wav
[ "$(md5sum <sig.wav)" = "$sum" ] || fail "the input was changed"
[ "$(kind link.wav)" = "symbolic link" ] || fail "the link was replaced"

# ---- Outputs that are not regular files: written into, never replaced ----------
mkfifo fifo
cat fifo >got.pdf &
reader=$!
run 0 "" --print-to-pdf fifo
wait "$reader"
[ "$(kind fifo)" = "fifo" ] || fail "the FIFO became a $(kind fifo)"
[ "$(head -c 5 got.pdf)" = "%PDF-" ] || fail "the FIFO's reader got no PDF"
start=$(date +%s)
run 1 "cannot write fifo: no program reads from the FIFO" --print-to-pdf fifo
[ $(($(date +%s) - start)) -le 10 ] || fail "a FIFO nobody reads held the run for $(($(date +%s) - start)) s"
[ "$(kind fifo)" = "fifo" ] || fail "the FIFO without reader became a $(kind fifo)"
# All or nothing: the page is not put in place when the screenshot fails.
run 1 "cannot write fifo: no program reads from the FIFO" --print-to-pdf page.pdf --screenshot fifo
[ ! -e page.pdf ] || fail "the page was written although the screenshot failed"
python3 -c "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" sock
run 1 "cannot write sock: it is a socket" --print-to-pdf sock
[ "$(kind sock)" = "socket" ] || fail "the socket became a $(kind sock)"
if mknod null c 1 3 2>/dev/null; then
    run 0 "" --print-to-pdf null --screenshot shot.png
    [ "$(kind null)" = "character special file" ] || fail "the device node became a $(kind null)"
    [ -s shot.png ] || fail "the screenshot beside the device is missing"
    rm -f shot.png
else
    echo "note: device node cases skipped (mknod not permitted)"
fi
leftovers="$(ls -A | grep -v -x -e run -e config -e out.txt -e err.txt -e sig.wav -e link.wav -e fifo -e got.pdf -e sock -e null)"
[ -z "$leftovers" ] || fail "files left behind: $leftovers"

# ---- A full disk: exit 1, the old files kept, nothing left over ------------------
mkdir small
if mount -t tmpfs -o size=128k tmpfs small 2>/dev/null; then
    mounted="$tmp/small"
    echo "old page" >small/page.pdf
    echo "old shot" >small/shot.png
    echo "old page" >page.pdf
    head -c $((112 * 1024)) /dev/zero >small/filler  # 8 KiB left
    run 1 "cannot write small/page.pdf: No space left on device" --print-to-pdf small/page.pdf --screenshot small/shot.png
    [ "$(cat small/page.pdf)" = "old page" ] || fail "the old page on the full disk was replaced"
    [ "$(cat small/shot.png)" = "old shot" ] || fail "the old screenshot on the full disk was replaced"
    # All or nothing: the page has room, the screenshot does not.
    run 1 "cannot write small/shot.png: No space left on device" --print-to-pdf page.pdf --screenshot small/shot.png
    [ "$(cat page.pdf)" = "old page" ] || fail "the page was replaced although the screenshot failed"
    run 1 "cannot write small/out.wav: No space left on device" --input sig.wav --run 1 --output small/out.wav
    [ "$(ls -A small | tr '\n' ' ')" = "filler page.pdf shot.png " ] || fail "left on the full disk: $(ls -A small)"
    rm -f page.pdf
    umount small && mounted=""
else
    echo "note: full-disk cases skipped (mounting a tmpfs is not permitted here)"
fi

# ---- Inputs ----------------------------------------------------------------------
# A FLAC stream whose header does not give its length.
sox -n -r 22050 -b 16 -c 1 -t flac - synth 1 sine 1000 vol 0.5 2>/dev/null | cat >unknown.flac
python3 - unknown.flac <<'EOF' || fail "the FLAC file gives its length: not the case to test"
import sys
info = open(sys.argv[1], "rb").read()[8:42]
assert int.from_bytes(info[10:18], "big") & ((1 << 36) - 1) == 0
EOF
run 0 "" --input unknown.flac --run 1 --output flac.wav
# Ogg Vorbis from a pipe.
sox -n -r 44100 -c 2 -t ogg - synth 1 sine 440 vol 0.5 2>/dev/null |
    timeout 30 "$VANTOR" --input /dev/stdin --run 1 --output ogg.wav 2>err.txt || fail "Ogg from a pipe: $(cat err.txt)"
for wav in flac.wav ogg.wav; do
    python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if 0.8 <= d <= 1.3 else 1)" "$(soxi -D $wav)" ||
        fail "$wav lasts $(soxi -D $wav) s, not about 1 s"
done
# A FIFO nobody writes into: answered within seconds, as --input and as the document.
start=$(date +%s)
run 1 "cannot read fifo: nothing arrived from the FIFO within 3 s" --input fifo --run 1
[ $(($(date +%s) - start)) -le 10 ] || fail "the FIFO input held the run for $(($(date +%s) - start)) s"
run 0 "" fifo --screenshot doc.png
# A FIFO with a writer: read to its end, then played looping.
(sleep 1; cat sig.wav >fifo) &
run 0 "" --input fifo --run 1 --output fifo.wav
wait
# A 1 GB WAV (sparse: silence) runs in bounded memory.
python3 - <<'EOF'
import struct
n = 1 << 30
header = (b"RIFF" + struct.pack("<I", 36 + n) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 48000, 192000, 4, 16)
          + b"data" + struct.pack("<I", n))
with open("big.wav", "wb") as f:
    f.write(header)
    f.truncate(len(header) + n)
EOF
run 0 "" --input big.wav --format 44100,16,2 --run 2 --output big-out.wav --stats
rss="$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' out.txt)"
[ -n "$rss" ] && [ "$rss" -le 102400 ] || fail "a 1 GB input took $rss KiB resident: $(cat out.txt)"
echo "ok"
