#!/usr/bin/env bash
# Start-up of the vantor executable: it keeps running with no argument, and an
# unreadable file argument ends it at once with one line on stderr.
source "$(dirname "$0")/common/preamble.bash" "$1"

timeout 3 "$VANTOR" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 124 ] || fail "vantor without arguments ended by itself with $rc: $(cat "$tmp/err")"

"$VANTOR" "$tmp/missing.wav" 2>"$tmp/err"
rc=$?
[ "$rc" -ne 0 ] || fail "an unreadable file argument gave exit code 0"
grep -q "^vantor: Cannot open \"$tmp/missing.wav\": " "$tmp/err" || fail "no message naming the file: $(cat "$tmp/err")"
[ "$(grep -c '^vantor:' "$tmp/err")" -eq 1 ] || fail "expected one message line: $(cat "$tmp/err")"

: >"$tmp/take.wav"
timeout 3 "$VANTOR" "$tmp/take.wav" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 124 ] || fail "vantor with a readable file ended by itself with $rc: $(cat "$tmp/err")"
echo "ok"
