#!/usr/bin/env bash
# The settings file is never replaced when it is not a regular file (a link to
# a device, a device or FIFO itself): the settings are read-only for the run,
# said once, and a FIFO there never holds start-up, headless or windowed.
source "$(dirname "$0")/common/preamble.bash" "$1"
conf="$tmp/config/Tessaryn/Vantor.conf"
mkdir -p "$tmp/config/Tessaryn"
: >"$tmp/take.wav"
kind() { stat -c %F "$1"; }

mknod "$tmp/null" c 1 3 2>/dev/null || { echo "skipped: mknod is not permitted here"; exit 0; }
mknod "$tmp/conf-device" c 1 3
mkfifo "$tmp/conf-fifo"
# name | how the settings file is made | what it must stay | the reason told
cases=(
    "link to a device|ln -s $tmp/null $conf|$tmp/null=character special file|links to a character device"
    "link to a FIFO|ln -s $tmp/conf-fifo $conf|$tmp/conf-fifo=fifo|links to a FIFO"
    "a device itself|mv $tmp/conf-device $conf|$conf=character special file|is a character device"
    "a FIFO itself|mkfifo $conf|$conf=fifo|is a FIFO"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name make keep reason <<<"$c"
    rm -f "$conf"
    eval "$make" || fail "$name: could not make the settings file"
    keepPath="${keep%%=*}" keepKind="${keep#*=}"
    expected="vantor: the settings file $conf $reason; settings are read-only in this run"

    # Headless: starts, writes its file, tells it once on stderr.
    timeout 20 "$VANTOR" --screenshot "$tmp/shot.png" 2>"$tmp/err"
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name: the scripted run gave $rc (124: held at start-up): $(cat "$tmp/err")"
    [ "$(cat "$tmp/err")" = "$expected" ] || fail "$name: expected \"$expected\", got: $(cat "$tmp/err")"
    [ -s "$tmp/shot.png" ] || fail "$name: no screenshot"

    # The window: starts with a document (so closing saves the recent-file
    # list), closes on SIGTERM as a close does; nothing replaced.
    "$VANTOR" "$tmp/take.wav" 2>"$tmp/err" &
    pid=$!
    sleep 2
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "$name: the window did not end after SIGTERM"; }
    wait "$pid"
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name: the window ended with $rc (143: still held at start-up): $(cat "$tmp/err")"
    [ "$(kind "$keepPath")" = "$keepKind" ] || fail "$name: $keepPath became a $(kind "$keepPath")"
    [ "$(kind "$conf")" != "regular file" ] || fail "$name: the settings file was replaced by a regular file"
done

# QSettings also reads the organisation's file as a fallback: a FIFO there
# must not hold start-up either.
rm -f "$conf"
mkfifo "$tmp/config/Tessaryn.conf"
timeout 20 "$VANTOR" --screenshot "$tmp/shot.png" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "a FIFO as the organisation's settings file: the run gave $rc: $(cat "$tmp/err")"
[ "$(cat "$tmp/err")" = "vantor: the settings file $tmp/config/Tessaryn.conf is a FIFO; settings are read-only in this run" ] ||
    fail "a FIFO as the organisation's settings file: $(cat "$tmp/err")"
[ ! -e "$conf" ] || fail "the settings were written beside a FIFO fallback"
rm -f "$tmp/config/Tessaryn.conf"

# A regular settings file is still written: the recent-file list is kept.
rm -f "$conf"
"$VANTOR" "$tmp/take.wav" 2>"$tmp/err" &
pid=$!
sleep 2
kill -TERM "$pid"
wait "$pid"
grep -q "take.wav" "$conf" 2>/dev/null || fail "the settings were not saved to a regular file: $(cat "$conf" 2>&1)"
echo "ok"
