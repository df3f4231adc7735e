# Checks of one run of vantor shared by the end-to-end scripts (sourced after
# preamble.bash; the run's output goes to out.txt and err.txt in the current
# folder).

# run CODE MESSAGE ARGS...: vantor ARGS exits with CODE and prints nothing on
# stderr when MESSAGE is empty, else exactly the line "vantor: MESSAGE"; with
# RUN_MESSAGE=start, one line beginning "vantor: MESSAGE" (a grep pattern).
RUN_MESSAGE=${RUN_MESSAGE:-exact}
run() {
    local code="$1" message="$2"
    shift 2
    timeout 30 "$VANTOR" "$@" >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -eq "$code" ] || fail "vantor $* gave $rc, expected $code: $(cat err.txt)"
    if [ -z "$message" ]; then
        [ ! -s err.txt ] || fail "vantor $* printed: $(cat err.txt)"
    elif [ "$RUN_MESSAGE" = start ]; then
        [ "$(wc -l <err.txt)" -eq 1 ] || fail "vantor $*: expected one line on stderr: $(cat err.txt)"
        grep -q "^vantor: $message" err.txt || fail "vantor $*: expected \"vantor: $message\", got: $(cat err.txt)"
    else
        [ "$(cat err.txt)" = "vantor: $message" ] || fail "vantor $*: expected \"vantor: $message\", got: $(cat err.txt)"
    fi
}

# refused MESSAGE-PART ARGS...: vantor ARGS is a wrong command line: exit
# code 2 and one "vantor: " line on stderr, holding MESSAGE-PART.
refused() {
    local message="$1"
    shift
    timeout 20 "$VANTOR" "$@" >out.txt 2>err.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "vantor $* gave $rc, expected 2: $(cat err.txt)"
    [ "$(grep -c '^vantor: ' err.txt)" -eq 1 ] || fail "vantor $*: expected one message line: $(cat err.txt)"
    grep -qF -- "$message" err.txt || fail "vantor $*: expected \"$message\", got: $(cat err.txt)"
}
