#!/usr/bin/env python3
"""Checks sfz-dsp against numpy models of the fraction table, the built-in curves and
the controller-driven dynamic value.

    sfz_dsp_check.py curves SFZ_DSP
    sfz_dsp_check.py dyn SFZ_DSP
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

F32 = np.float32


def run(tool, *args):
    out = subprocess.run([tool, *args], check=True, capture_output=True, text=True)
    if out.stderr:
        raise SystemExit("unexpected stderr: " + out.stderr)
    return out.stdout.splitlines()


def model_curves():
    fraction = np.arange(256, dtype=np.float64) / 127.0
    curves = np.tile(fraction[:128], (8, 1))
    v = -1.0
    for i in range(128):
        curves[1, i] = v
        v += 0.015748031496062992
    curves[1, 63] = 0.0
    curves[1, 64] = 0.0
    curves[2] = curves[0][::-1]
    curves[3] = curves[1][::-1]
    curves[4] = fraction[:128] * fraction[:128]
    curves[5] = np.sqrt(fraction[:128])
    curves[6] = np.sqrt(1.0 - fraction[:128])
    return fraction, curves


def check_curves(tool):
    fraction, curves = model_curves()
    got_fraction = np.zeros(256)
    got = np.full((8, 128), np.nan)
    headers = {}
    for line in run(tool, "curves"):
        w = line.split()
        if w[0] == "fraction":
            got_fraction[int(w[1])] = float(w[2])
        elif w[0] == "header":
            headers[int(w[1])] = tuple(int(x) for x in w[2:])
        elif w[0] == "curve":
            got[int(w[1]), int(w[2])] = float(w[3])
    assert np.array_equal(got_fraction, fraction), "fraction table"
    assert got_fraction[255] == 255 / 127
    for c in range(8):
        assert headers.get(c) == (0x5F2C, 1056, 2124, 0), (c, headers.get(c))
        bad = np.nonzero(got[c] != curves[c])[0]
        assert bad.size == 0, f"curve {c} differs at {bad[:5]}: {got[c][bad[:5]]} vs {curves[c][bad[:5]]}"
    c1 = got[1]
    assert c1[63] == 0.0 and c1[64] == 0.0
    assert abs(c1[62] + 0.0236) < 1e-4 and abs(c1[65] - 0.0236) < 1e-4
    # Accumulated: the top end lands a few ulps below 1.
    assert abs(got[3][0] - 1.0) < 1e-14 and got[3][127] == -1.0
    assert got[5][63] < got[6][63] and got[5][64] > got[6][64]
    assert got[4][0] == 0.0 and got[4][127] == 1.0


def ramp_length(seconds, rate):
    n = math.floor(seconds * rate + 0.5) if math.isfinite(seconds * rate) else float("nan")
    if not n >= 1:
        return 1
    return min(int(n), 2**31 - 1)


class DynModel:
    """One dynamic with one controller action, as the runtime defines it."""

    def __init__(self, rate, smooth, step, curve, depth, base, mode, lo, hi, start, curves):
        self.rate = rate
        self.smooth, self.step, self.depth = float(F32(smooth)), float(F32(step)), float(F32(depth))
        self.table = curves[curve] if curve else None
        self.base, self.mode, self.lo, self.hi = base, mode, lo, hi
        self.a_value = self.shape(start) * self.depth
        self.a_step, self.remaining = 0.0, 0
        self.value = self.combine(base, self.a_value)

    def combine(self, acc, v):
        return acc + v if self.mode == 0 else acc * v

    def shape(self, v):
        v = float(F32(v))
        if self.table is None:
            return v
        v = 0.0 if not v > 0 else min(v, 1.0)
        return self.table[int(math.floor(127.0 * v + 0.5)) % 128]

    def cc(self, v):
        v = self.shape(v) * self.depth
        if self.step > 0:
            v = math.floor(v / self.step) * self.step
        if self.smooth != 0:
            self.remaining = ramp_length(self.smooth, self.rate)
            self.a_step = (v - self.a_value) / self.remaining
        else:
            self.remaining, self.a_value = 0, v

    def update(self, n):
        if self.remaining > 0:
            k = min(n, self.remaining)
            self.a_value += k * self.a_step
            self.remaining -= k
        acc = self.combine(self.base, self.a_value)
        self.value = self.hi if acc > self.hi else (self.lo if acc < self.lo else acc)
        return self.value


# (name, options, script lines, extra check on the printed values)
CASES = [
    ("smooth 10 ms ramps over 441 samples",
     dict(smooth=0.01), ["0 cc 1", "0 update 440", "440 update 1", "441 update 1"],
     lambda v: v[0] < 1.0 and v[1] == 1.0),
    ("second change mid-ramp starts from the value reached",
     dict(smooth=0.01), ["0 cc 1", "0 update 200", "200 cc 0", "200 update 100", "300 update 441"],
     lambda v: abs(v[1] - v[0] * (1 - 100 / 441)) < 1e-12 and abs(v[2]) < 1e-12),
    ("step floors toward minus infinity; attach value unquantised",
     dict(step=0.25, start=0.3), ["0 update 4", "4 cc -0.3", "4 update 4", "8 cc 0.3", "8 update 4"],
     lambda v: abs(v[0] - 0.3) < 1e-7 and v[1] == -0.5 and v[2] == 0.25),
    ("mode 1 multiplies the base",
     dict(base=3.0, mode=1, start=0.5, depth=2.0), ["0 update 4", "4 cc 0.25", "4 update 4"],
     lambda v: v[0] == 3.0 and v[1] == 1.5),
    ("clamps hold",
     dict(base=0.5, min=0.0, max=1.0, depth=4.0), ["0 cc 1", "0 update 4", "4 cc -1", "4 update 4"],
     lambda v: v == [1.0, 0.0]),
    ("huge smoothing saturates the ramp length",
     dict(smooth=1e30), ["0 cc 1", "0 update 1000"],
     lambda v: 0.0 < v[0] < 1e-6),
    ("curve 4 shapes the controller",
     dict(curve=4, depth=1.0), ["0 cc 0.5", "0 update 4", "4 cc 1.5", "4 update 4"],
     lambda v: v[0] == (64 / 127) ** 2 and v[1] == 1.0),
]


def check_dyn(tool):
    _, curves = model_curves()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, opts, lines, extra in CASES:
            full = dict(rate=44100.0, smooth=0.0, step=0.0, curve=0, depth=1.0, base=0.0, mode=0,
                        min=-999999999.0, max=999999999.0, start=0.0)
            full.update(opts)
            script = os.path.join(tmp, "script.txt")
            with open(script, "w") as f:
                f.write("\n".join(lines) + "\n")
            args = ["dyn", "--script", script]
            for k, v in full.items():
                args += ["--" + k, repr(v)]
            got = [float(l.split()[1]) for l in run(tool, *args)]
            m = DynModel(full["rate"], full["smooth"], full["step"], full["curve"], full["depth"], full["base"],
                         full["mode"], full["min"], full["max"], full["start"], curves)
            want = []
            for line in lines:
                _, what, arg = line.split()
                if what == "cc":
                    m.cc(float(arg))
                else:
                    want.append(m.update(int(arg)))
            if len(got) != len(want) or any(abs(a - b) > 1e-12 for a, b in zip(got, want)):
                failures.append(f"{name}: got {got}, model {want}")
            elif not extra(got):
                failures.append(f"{name}: {got}")
    if failures:
        raise SystemExit("\n".join(failures))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("curves", "dyn"):
        raise SystemExit(__doc__)
    (check_curves if sys.argv[1] == "curves" else check_dyn)(sys.argv[2])
    print("ok")


if __name__ == "__main__":
    main()
