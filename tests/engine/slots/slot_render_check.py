"""slot-render end to end: the minimal program plays note 60 at its equal-tempered
pitch on main pair 0, a five-note Scala file retunes note 61 by 140 cents, the
keyboard block shows the held key, and the sine instrument receives the slot's
settings in order after the program settings."""
import os
import subprocess
import sys
import tempfile

import numpy as np

tool, plugins, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
work = tempfile.mkdtemp(prefix="slot-render-")
bank = os.path.join(fixtures, "bank1009.xml")
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def render(note, extra):
    events = os.path.join(work, "events.txt")
    with open(events, "w") as f:
        f.write(f"0 on 0 {note} 100\n11025 keys 0\n33075 off 0 {note}\n40000 keys 0\n")
    out = os.path.join(work, f"note{note}.wav")
    run = subprocess.run([tool, "--bank", bank, "--program", "Minimal", "--plugins", plugins,
                          "--events", events, "--setting", "0:8=1", "--out", out] + extra,
                         capture_output=True, text=True, timeout=120)
    check(run.returncode == 0, f"exit {run.returncode}: {run.stderr}")
    data = open(out, "rb").read()
    samples = np.frombuffer(data[44:], dtype="<f4").reshape(-1, 2)
    return run.stdout, samples


def pitch(samples):
    part = samples[4410:30000, 0].astype(np.float64) * np.hanning(30000 - 4410)
    n = 1 << 21
    spectrum = np.abs(np.fft.rfft(part, n))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100.0 / n


stdout, samples = render(60, [])
hz = pitch(samples)
check(abs(hz - 261.626) <= 0.5, f"note 60 at {hz:.3f} Hz")
check(np.max(np.abs(samples[40000:, 0])) == 0.0, "silence after the note-off")
keys = [line for line in stdout.splitlines() if line.startswith("keys slot=0")]
check(keys == ["keys slot=0 60", "keys slot=0"], f"keyboard block: {keys}")
types = [int(line.split("sine message:")[1]) for line in stdout.splitlines() if "sine message:" in line]
check(types[:32] == [0x10000 + i for i in range(32)], f"program settings: {types[:32]}")
check(types[32:41] == [1, 2, 7, 3, 4, 6, 9, 11, 10], f"slot settings: {types[32:41]}")
check("callback code=0x2009 a=0 b=128 c=1" in stdout, "polyphony callback printed")

stdout, samples = render(61, ["--scl", os.path.join(fixtures, "five-note.scl"), "--centre", "60"])
hz = pitch(samples)
expected = 277.1826 * 2 ** (140 / 1200)
check(abs(hz - expected) <= 0.5, f"note 61 at {hz:.3f} Hz, expected {expected:.3f}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
