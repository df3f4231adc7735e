"""A float tone whose every stretch occurs once, and the check that a monitor
file copies it bit for bit.

A 997 Hz tone at 48000 Hz repeats exactly every 48000 frames (997 and 48000
share no factor), so a stretch of it cut from the file matches the tone once
a second: a file that is a perfect copy can be matched a second too early,
and a file that really repeated a second cannot be told from a whole one.
Here each sample's lowest mantissa bit comes from a seeded generator (a
change of at most one unit in the last place, about -160 dBFS at this
level), which makes every 64-frame stretch of the tone unique while it stays
the -20 dBFS 997 Hz tone.

  monitor_copy.py tone PATH SECONDS            writes the tone (float32le stereo)
  monitor_copy.py check WAV TONE INPUT TOLD    checks a monitor file (below)
  monitor_copy.py selftest                     the check on made-up files
"""
import math
import random
import struct
import sys

RATE = 48000
FRAME = 8         # float32 stereo
WINDOW = 512      # 64 frames: enough to place a stretch


def tone(seconds, seed=23):
    a = 10 ** (-20 / 20)
    gen = random.Random(seed)
    out = bytearray()
    for i in range(RATE * seconds):
        for phase in (0.0, 1.0):
            x = a * math.sin(2 * math.pi * 997 * i / RATE + phase)
            (bits,) = struct.unpack("<I", struct.pack("<f", x))
            out += struct.pack("<I", (bits & ~1) | gen.getrandbits(1))
    return bytes(out)


def wav_body(data):
    i = data.find(b"data")
    n = struct.unpack("<I", data[i + 4:i + 8])[0]
    if struct.unpack("<HHI", data[20:28]) != (3, 2, RATE):
        raise AssertionError("not a 48000 Hz stereo float file")
    return data[i + 8:i + 8 + n]


def check(body, raw, heard_in, told):
    """Every stretch of sound in `body` is a stretch of the tone `raw`, bit
    for bit, with only silence between stretches. A later stretch never
    starts before the end of the one before (the file repeated sound). A
    stretch of the tone missing between two of them must be missing from
    `heard_in` (the input recorded beside the program) too, or be told
    (`told`: the underruns and skips the program reported). Answers the
    notes to print; raises AssertionError naming the fault."""
    p, matched, prev_end, notes = 0, 0, None, []
    while p + WINDOW <= len(body):
        if body[p:p + FRAME] == b"\0" * FRAME:
            p += FRAME
            continue
        at = raw.find(body[p:p + WINDOW])
        if at < 0 or at % FRAME:
            raise AssertionError("frame %d of the monitor file is no stretch of the tone" % (p // FRAME))
        if prev_end is not None and at < prev_end:
            raise AssertionError(
                "the monitor file repeats sound: at its frame %d it goes back %d frames in the tone "
                "(to tone frame %d after tone frame %d)" % (p // FRAME, (prev_end - at) // FRAME,
                                                           at // FRAME, prev_end // FRAME))
        if prev_end is not None and at > prev_end:
            start, end = prev_end, at
            missing_in_input = heard_in.find(raw[start:start + WINDOW]) < 0
            if not (missing_in_input or told > 0):
                raise AssertionError(
                    "tone frames %d to %d are missing from the monitor file, but the input had them and "
                    "no underrun or skip was told" % (start // FRAME, end // FRAME))
            notes.append("tone frames %d to %d missing (%s)" % (
                start // FRAME, end // FRAME, "missing from the input" if missing_in_input else "told"))
        k = 0
        while p + k < len(body) and at + k < len(raw) and body[p + k] == raw[at + k]:
            k += 1
        k -= k % FRAME
        matched += k
        prev_end = at + k
        p += k
        if p + WINDOW <= len(body) and body[p:p + FRAME] != b"\0" * FRAME and raw.find(body[p:p + WINDOW]) < 0:
            raise AssertionError("frame %d of the monitor file differs from the tone" % (p // FRAME))
    if matched < RATE * FRAME:
        raise AssertionError("less than a second of the tone: %d frames" % (matched // FRAME))
    return notes


def selftest():
    """A whole copy, and one with an underrun's silence, pass wherever they
    start in the tone; one that repeats a second fails naming the repeat; one
    that lost sound the input had fails unless a gap was told."""
    raw = tone(6)
    f = lambda a, b: raw[a * FRAME:b * FRAME]
    silence = lambda n: b"\0" * FRAME * n
    for start in (3000, 52000, 100000, 148000):
        heard = f(max(0, start - 20000), start + 150000)
        check(silence(12000) + f(start, start + 120000), raw, heard, 0)
        check(silence(12000) + f(start, start + 60000) + silence(1920) + f(start + 60000, start + 120000),
              raw, heard, 1)
        repeat = f(start, start + 60000) + f(start + 12000, start + 72000)
        try:
            check(repeat, raw, heard, 1)
        except AssertionError as e:
            assert "repeats sound" in str(e) and "goes back 48000 frames" in str(e), e
        else:
            raise AssertionError("a second repeated passed the check")
        lost = f(start, start + 60000) + f(start + 66000, start + 120000)
        check(lost, raw, heard, 1)
        try:
            check(lost, raw, heard, 0)
        except AssertionError as e:
            assert "missing from the monitor file" in str(e), e
        else:
            raise AssertionError("a loss no one told of passed the check")


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "tone":
        open(sys.argv[2], "wb").write(tone(int(sys.argv[3])))
    elif cmd == "check":
        body = wav_body(open(sys.argv[2], "rb").read())
        raw = open(sys.argv[3], "rb").read()
        heard_in = open(sys.argv[4], "rb").read()
        for note in check(body, raw, heard_in, int(sys.argv[5] or 0)):
            print("note:", note)
    elif cmd == "selftest":
        selftest()
    else:
        sys.exit(__doc__)
