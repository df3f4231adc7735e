#!/usr/bin/env bash
# The print switches of the vantor executable: with no printer to take the
# page, "--print" and "--print-to PRINTER" end at once with one message line
# on stderr and a non-zero exit code, without waiting for anyone.
source "$(dirname "$0")/common/preamble.bash" "$1"

# A machine with a printer would really print: nothing to check there.
if command -v lpstat >/dev/null && [ -n "$(lpstat -e 2>/dev/null)" ]; then
    echo "skipped: printers are installed"
    exit 0
fi

check() {
    timeout 20 "$VANTOR" "$@" 2>"$tmp/err"
    rc=$?
    [ "$rc" -ne 124 ] || fail "vantor $* did not end by itself"
    [ "$rc" -ne 0 ] || fail "vantor $* gave exit code 0 with no printer"
    # One line for the print job (a line about the sound devices may come first).
    [ "$(grep -c '^vantor: ' "$tmp/err")" -ge 1 ] || fail "vantor $*: expected a message line: $(cat "$tmp/err")"
}
check --print
# The line says why the job did not start, not only that it did not.
grep -q "^vantor: .* (no printer is installed)$" "$tmp/err" || fail "vantor --print does not say why: $(cat "$tmp/err")"
check --print-to "No Such Printer"
grep -q "No Such Printer" "$tmp/err" || fail "vantor --print-to does not name the printer: $(cat "$tmp/err")"
check --print-to=Nowhere
: >"$tmp/take.wav"
check -p "$tmp/take.wav"
# Printing needs no display.
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$VANTOR" --print 2>"$tmp/err"
rc=$?
[ "$rc" -eq 1 ] || fail "vantor --print without a display gave $rc: $(cat "$tmp/err")"
grep -q '^vantor: ' "$tmp/err" || fail "vantor --print without a display: no message: $(cat "$tmp/err")"
echo "ok"
