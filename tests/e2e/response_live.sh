#!/usr/bin/env bash
# The loopback measurement through the sound card, on a private server: the
# run played into testsink and recorded from testsink.monitor. In each of 5
# runs the response is flat within 0.01 dB and 0.5 degree from 20 Hz to
# 20 kHz, THD below -90 dB everywhere (16-bit), no clock difference, and the
# JSON gives the measured delay beside the server's own latency figures for
# both streams; with the left input as the loopback reference the right
# one's delay relative to it is 0 within 0.05 sample in each of 5 runs. The
# delays and latencies are printed (their spread between runs is told, not
# bounded: separate streams start at different points of the server's cycle).
# The same again in a measuring format, 48000 Hz float, on a server whose
# sinks run at 48000 Hz in float: there the null sink is a copy of the run's
# own samples, so the response is exact (within 1e-9 dB and 1e-6 degree)
# and THD below -130 dB everywhere. And with --format native on that server:
# the run takes the input device's own rate and samples, 48000 Hz float, and
# is as exact.
# On a private PulseAudio server and again on a private PipeWire one
# (E2E_SERVERS narrows them; VANTOR_RESPONSE_LIVE_RUNS sets the runs of
# each kind, 5 unless told: scripts/test asks for fewer to keep the suite
# short, since each run plays a 6 s sweep). A run spoiled because the
# server skipped cycles (the input fell silent mid-run) is measured again.
source "$(dirname "$0")/common/preamble.bash" "$1"
need_tools python3
SERVER=""
E2E_CLEANUP+=('[ -n "$SERVER" ] && "$ROOT/scripts/test-audio-server" stop "$SERVER" >/dev/null 2>&1')
cd "$tmp" || exit 1

run_server_cases() {  # kind [rate format]: the server at RATE, the runs in FORMAT (the defaults without)
    local kind="$1" rate="${2:-}" format="${3:-}" exports label="$1${3:+ $3}"
    exports="$("$ROOT/scripts/test-audio-server" start "--$kind" ${rate:+--rate "$rate"})" || fail "[$label] no private $kind server"
    eval "$exports"
    SERVER="$VANTOR_AUDIO_DIR"
    local run reference
    for reference in none left; do
        for run in $(seq "$RUNS"); do
            local attempt=1
            until timeout 60 "$VANTOR" --measure-response "$kind-$reference-$run.json" --reference "$reference" \
                --input-device testsink.monitor --output-device testsink ${format:+--format "$format"} 2>err.txt; do
                # A server held up by the machine skips cycles of its graph
                # and hands every stream silence for them; the run tells it
                # and is spoiled, as it must be. Measured again, twice at most.
                grep -qF "the input fell silent" err.txt && [ "$attempt" -lt 3 ] \
                    || fail "[$label] run $run (reference $reference) failed: $(cat err.txt)"
                echo "[$label] run $run (reference $reference), attempt $attempt: $(cat err.txt)"
                attempt=$((attempt + 1))
            done
        done
    done
    python3 - "$label" "$RUNS" "$kind" "${rate:-44100}" "$format" <<'PY' || fail "[$label] the figures through the card are wrong"
import json, sys
label, runs, kind, rate, fmt = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
# The stream in the sinks' own format (asked for, or the device's own on a
# server at 48000 Hz in float): a copy.
exact = fmt.endswith(",f32,2") or fmt == "native"
for reference in ("none", "left"):
    for run in range(1, runs + 1):
        d = json.load(open("%s-%s-%d.json" % (kind, reference, run)))
        where = "%s, reference %s, run %d" % (label, reference, run)
        assert d["reference"] == reference, where
        assert d["rate"] == rate, where
        assert not exact or d["format"] == "32-bit float, stereo, sound card", (where, d["format"])
        assert d["polarity"] == 1 and abs(d["clock_offset_ppm"]) < 0.5, where
        lat = d["server_latency_ms"]
        assert len(lat) == 1 and all(isinstance(lat[0][k], (int, float)) for k in ("output", "input")), where
        rows = [r for r in d["response"] if 20 <= r["frequency_hz"] <= 20000]
        assert len(rows) > 24 * 9, where
        flat, phase = (1e-9, 1e-6) if exact else (0.01, 0.5)
        thd = -130 if fmt.endswith(",f32,2") else -90
        for r in rows:
            f = r["frequency_hz"]
            assert abs(r["magnitude_db"]) <= flat, "%s: %.1f Hz %r dB" % (where, f, r["magnitude_db"])
            assert abs(r["phase_deg"]) <= phase, "%s: %.1f Hz %r deg" % (where, f, r["phase_deg"])
            assert r["thd_db"] is None or r["thd_db"] < thd, "%s: %.1f Hz THD %r dB" % (where, f, r["thd_db"])
        if reference == "none":
            assert 0 < d["delay_samples"] < 2 * rate, where
            print("[%s] run %d: delay %.3f samples (%.2f ms); server latency output %.2f ms, input %.2f ms"
                  % (label, run, d["delay_samples"], d["delay_ms"], lat[0]["output"], lat[0]["input"]))
        else:
            assert abs(d["delay_samples"]) <= 0.05, "%s: relative delay %r" % (where, d["delay_samples"])
            print("[%s] run %d with the reference: relative delay %.4f samples, the reference's own %.3f samples"
                  % (label, run, d["delay_samples"], d["reference_delay_samples"]))
PY
    "$ROOT/scripts/test-audio-server" stop "$SERVER" >/dev/null 2>&1
    SERVER=""
}

RUNS="${VANTOR_RESPONSE_LIVE_RUNS:-5}"
servers="${E2E_SERVERS:-pulseaudio pipewire}"
for kind in $servers; do
    if ! command -v "$kind" >/dev/null; then
        echo "[$kind] skipped: $kind is not installed"
        continue
    fi
    run_server_cases "$kind"
    run_server_cases "$kind" 48000 48000,f32,2
    run_server_cases "$kind" 48000 native
done
echo "ok"
