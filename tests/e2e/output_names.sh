#!/usr/bin/env bash
# Outputs with unusual names and in unfriendly places: names that are not
# UTF-8 and names up to the longest a folder allows are written as given;
# links planted by another user in a sticky world-writable folder are not
# followed; a failure to write is told with its own cause; every signal that
# ends the process leaves no temporary file behind.
source "$(dirname "$0")/common/preamble.bash" "$1"
source "$(dirname "$0")/common/checks.bash"
need_tools sox
cd "$tmp" || exit 1
sox -n -r 22050 -b 16 -c 1 sig.wav synth 1 sine 1000 vol 0.5 || fail "sox could not make the tone"

# run CODE MESSAGE ARGS... (checks.bash): the exit code and stderr exactly
# "vantor: MESSAGE" (nothing when MESSAGE is empty).
# No temporary file (".NAME.XXXXXX") is left in the folder.
no_leftovers() {
    local left
    left="$(find "${1:-.}" -maxdepth 1 -name '.*.??????' -print)"
    [ -z "$left" ] || fail "$2: temporary files left: $left"
}

# ---- Names that are not UTF-8 pass through as bytes ---------------------------
cp sig.wav $'in\xff.wav'
run 0 "" --input $'in\xff.wav' --run 0.5 --output $'o\xff\xfe.wav'
[ -s $'o\xff\xfe.wav' ] || fail "the output with a non-UTF-8 name is missing: $(ls | od -c | head -5)"
[ -z "$(ls | grep -F $'\xef\xbf\xbd')" ] || fail "a name was changed to replacement characters: $(ls)"
run 0 "" --print-to-pdf $'p\xe9ge.pdf'
[ "$(head -c 5 $'p\xe9ge.pdf')" = "%PDF-" ] || fail "the page with a Latin-1 name is missing"
run 1 "cannot write missing\\xff/out.wav: the folder $tmp/missing\\xff does not exist" \
    --input sig.wav --run 0.5 --output $'missing\xff/out.wav'
rm -f $'in\xff.wav' $'o\xff\xfe.wav' $'p\xe9ge.pdf'

# ---- What the user typed is quoted whole, on one line ---------------------------
run 2 'unknown option --bogus\n\x1b[31m (see --help)' --bogus$'\n\e[31m'
run 2 '--window hann\nx: expected one of rectangular, hann, hamming, blackman-harris, flat-top' \
    --input sig.wav --run 1 --window $'hann\nx'
run 2 'unexpected argument b\tc: only one file can be opened (see --help)' a.wav $'b\tc'

# ---- The longest names the folder allows --------------------------------------
max="$(getconf NAME_MAX .)"
for n in $((max - 8)) $((max - 7)) $((max - 3)) "$max"; do
    name="$(head -c $((n - 4)) /dev/zero | tr '\0' a).wav"
    run 0 "" --input sig.wav --run 0.3 --output "$name"
    [ -s "$name" ] || fail "no output named with $n bytes"
    run 0 "" --print-to-pdf "${name%.wav}.pdf"
    [ -s "${name%.wav}.pdf" ] || fail "no page named with $n bytes"
    no_leftovers . "a name of $n bytes"
    rm -f "$name" "${name%.wav}.pdf"
done

# ---- A failure to write is told with its own cause ---------------------------
# A scratch device node of a number no driver serves (240: local use) cannot
# be opened; the message is that, not that the sound streams did not start.
if ! grep -qw '^ *240' /proc/devices && mknod nodriver c 240 0 2>/dev/null; then
    run 1 "cannot write nodriver: No such device or address" --input sig.wav --run 0.5 --output nodriver
    [ "$(stat -c %F nodriver)" = "character special file" ] || fail "the device node was replaced"
    rm -f nodriver
else
    echo "note: the device without driver case is skipped (mknod not permitted or 240 in use)"
fi

# ---- Links planted in a sticky world-writable folder -----------------------------
if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$tmp"  # others may reach the sticky folder inside
    mkdir -m 1777 sticky
    echo "victim" >victim.txt
    other=nobody
    otherId="$(id -u "$other")"
    as_other() { setpriv --reuid="$other" --regid="$(id -g "$other")" --clear-groups "$@"; }
    as_other ln -s "$tmp/victim.txt" sticky/page.pdf || fail "could not plant the link as $other"
    as_other ln -s "$tmp/victim.txt" sticky/out.wav
    why="it is a symbolic link in the sticky world-writable folder sticky owned by another user (uid $otherId), and such links are not followed"
    run 1 "cannot write sticky/page.pdf: $why" --print-to-pdf sticky/page.pdf
    run 1 "cannot write sticky/out.wav: $why" --input sig.wav --run 0.5 --output sticky/out.wav
    [ "$(cat victim.txt)" = "victim" ] || fail "the planted link's target was written"
    [ -L sticky/page.pdf ] && [ -L sticky/out.wav ] || fail "a planted link was replaced"
    no_leftovers sticky "the planted links"
    # A link of the user running, or of the folder's owner, is followed.
    echo "old" >mine.pdf
    ln -s "$tmp/mine.pdf" sticky/mine.pdf
    run 0 "" --print-to-pdf sticky/mine.pdf
    [ "$(head -c 5 mine.pdf)" = "%PDF-" ] || fail "the user's own link in the sticky folder was not followed"
    mkdir -m 1777 theirs && chown "$other" theirs
    echo "old" >shared.pdf
    as_other ln -s "$tmp/shared.pdf" theirs/shared.pdf
    run 0 "" --print-to-pdf theirs/shared.pdf
    [ "$(head -c 5 shared.pdf)" = "%PDF-" ] || fail "the folder owner's link was not followed"
    chmod 700 "$tmp"
else
    echo "note: the planted link cases are skipped (needs root and setpriv)"
fi

# ---- Every signal that ends the process removes the temporary file -------------
ulimit -c 0
# Under AddressSanitizer a signal sent with kill must reach the program as
# it would in a plain build, not be taken for a fault by the sanitizer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
for sig in HUP INT QUIT ILL ABRT FPE USR1 SEGV USR2 PIPE ALRM TERM XCPU XFSZ VTALRM PROF IO PWR SYS RTMIN RTMAX; do
    rm -f out.wav
    # A background job starts with SIGINT and SIGQUIT ignored: give every
    # signal its default, as a program started from a terminal has.
    env --default-signal "$VANTOR" --input sig.wav --run 30 --output out.wav >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 100); do
        [ -n "$(find . -maxdepth 1 -name '.out.wav.??????')" ] && break
        sleep 0.1
    done
    [ -n "$(find . -maxdepth 1 -name '.out.wav.??????')" ] || { kill -KILL $pid; fail "SIG$sig: the run never started its output"; }
    kill -s "$sig" $pid
    wait $pid
    rc=$?
    [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: the run ended with $rc, not by the signal: $(cat err.txt)"
    no_leftovers . "SIG$sig"
    [ ! -e out.wav ] || fail "SIG$sig: an output was put in place"
done
echo "ok"
