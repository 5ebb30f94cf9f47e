#!/usr/bin/python3
"""Renders a stereo fixture through *com.Tessiv.Compressor with graph-render and
compares it with a float32 numpy model of the compressor, step by step."""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

TOOL = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="compressor-", dir=os.environ.get("TMPDIR"))
F = np.float32
np.seterr(divide="ignore")  # an attack or release of 0 is an infinite step
failures = []


def expf(x):
    return F(np.exp(np.float64(x)))


def powf(base, x):
    return F(np.power(np.float64(base), np.float64(x)))


class Model:
    """The compressor as the unit computes it, every intermediate in float32."""

    def __init__(self, params, rate):
        p = [F(min(max(v, 0.0), 1.0)) for v in params]
        sr = F(rate)
        two_pi = F(6.2831855)
        self.c = [F(1) - expf((F(f) / sr) * -two_pi) for f in (400, 1000, 5000)]
        t = F(96) * p[0] - F(96)
        self.makeup = powf(2, (((F(0) - t) * p[1]) * F(0.5)) / F(6))
        self.out_gain = powf(2, (F(48) * p[2] - F(36)) / F(6))
        x = ((F(5000) / ((p[5] * p[5]) * F(200))) / sr) * -two_pi
        a = F(1.0 - np.exp(np.float64(x)))
        attack = F(480) / (((p[3] * F(200)) * F(0.001)) * sr)
        release = F(480) / ((((p[4] * (F(8) * p[4])) * F(200)) * F(0.001)) * sr)
        tilt = F(2) * p[8] - F(1)
        self.stages = []
        for k in range(5):
            if k < 4:
                threshold = (t + F(12 * k - 18) * tilt) - F(6)
                slope = p[1] * p[7]
            else:
                threshold, slope = t, p[1] * (F(1) - p[7])
            self.stages.append({"a": a, "att": attack, "rel": release, "thr": threshold, "slope": slope,
                                "s1": F(0), "s2": F(0), "S": F(0), "peak": 0.0})
        self.mix = p[6]
        # Six split groups (400 L/R, 1000 L/R, 5000 L/R) of four one-pole filters.
        self.filters = [[[F(0), F(0)] for _ in range(4)] for _ in range(6)]

    @staticmethod
    def lp(state, c, x):
        state[0] = state[0] + c * ((x + state[1]) * F(0.5) - state[0])
        state[1] = x
        return state[0]

    def split(self, group, c, x):
        f = self.filters[group]
        a = self.lp(f[0], c, x)
        r = x - a
        b = self.lp(f[1], c, r)
        low = self.lp(f[3], c, self.lp(f[2], c, x))
        return low, -(r - b)

    @staticmethod
    def dynamic(st, d):
        power = F(4e36) if abs(d) > F(2e18) else d * d
        st["s1"] = st["s1"] + st["a"] * (power - st["s1"])
        st["s2"] = st["s2"] + st["a"] * (st["s1"] - st["s2"])
        m = abs(st["s2"])
        if m < F(1e-10):
            level = F(-99.84604)
        else:
            bits = int(np.array([m], dtype=np.float32).view(np.int32)[0])
            level = F(bits - 0x3F800000) * F(3.5762787e-7)
        target = st["slope"] * (level - st["thr"]) if level > st["thr"] else F(0)
        s = st["S"]
        if target > s:
            s = min(s + st["att"], target)
        else:
            s = max(s - st["rel"], target)
        if s > F(180):
            st["S"] = F(180)
            return F(9.313226e-10)
        if s < F(0):
            st["S"] = F(0)
            return F(1)
        st["S"] = s
        st["peak"] = max(st["peak"], float(s))
        sixths = s * F(0.16666667)
        n = int(sixths)
        f = sixths - F(n)
        return F(np.ldexp(F(2) - (F(4) - f) * (F(0.33333334) * f), -(n + 1)))

    def frame(self, left, right):
        bands = []
        for side, x in ((0, left), (1, right)):
            b0, h = self.split(0 + side, self.c[0], x)
            b1, h = self.split(2 + side, self.c[1], h)
            b2, b3 = self.split(4 + side, self.c[2], h)
            bands.append([b0, b1, b2, b3])
        l, r = bands
        dry_l = ((l[0] + l[1]) + l[2]) + l[3]
        dry_r = ((r[0] + r[1]) + r[2]) + r[3]
        for k in range(4):
            g = self.dynamic(self.stages[k], (l[k] + r[k]) * F(0.5))
            l[k] *= g
            r[k] *= g
        wet_l = ((l[0] + l[1]) + l[2]) + l[3]
        wet_r = ((r[0] + r[1]) + r[2]) + r[3]
        g = self.dynamic(self.stages[4], (wet_l + wet_r) * F(0.5)) * self.makeup
        return ((wet_l * g + (dry_l - wet_l * g) * self.mix) * self.out_gain,
                (wet_r * g + (dry_r - wet_r * g) * self.mix) * self.out_gain)


def write_float_wav(path, rate, left, right):
    body = np.stack([left, right], axis=1).astype("<f4").tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 3, 2, rate,
                         rate * 8, 8, 32, b"data", len(body))
    open(path, "wb").write(header + body)


def read_float_wav(path):
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            samples = np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4")
            return samples[0::2], samples[1::2]
        at += 8 + size + (size & 1)
    raise RuntimeError("no data chunk in " + path)


# Stereo fixture: quiet, a loud burst (attack), quiet again (release); low and high content.
FRAMES = 4096
t = np.arange(FRAMES) / 44100.0
envelope = np.where((np.arange(FRAMES) >= 1024) & (np.arange(FRAMES) < 2560), 0.9, 0.05)
left = (envelope * (0.6 * np.sin(2 * np.pi * 220 * t) + 0.4 * np.sin(2 * np.pi * 3100 * t))).astype(np.float32)
right = (envelope * (0.5 * np.sin(2 * np.pi * 700 * t + 1.0) + 0.5 * np.sin(2 * np.pi * 7000 * t))).astype(np.float32)
fixture = os.path.join(WORK, "fixture.wav")
write_float_wav(fixture, 44100, left, right)

program = os.path.join(WORK, "compressor.castineg")
open(program, "w").write("""<?xml version="1.0"?>
<Program id="1" name="compressor">
  <Element id="0" path="*Input"/>
  <Element id="1" path="*com.Tessiv.Compressor"/>
  <Element id="2" path="*Output"/>
  <Link source="0" source_pin="a0" destination="1" destination_pin="a0"/>
  <Link source="0" source_pin="a1" destination="1" destination_pin="a1"/>
  <Link source="0" source_pin="m0" destination="1" destination_pin="m0"/>
  <Link source="1" source_pin="a0" destination="2" destination_pin="a0"/>
  <Link source="1" source_pin="a1" destination="2" destination_pin="a1"/>
</Program>
""")

DEFAULTS = [0.5, 0.1, 0.75, 0.025, 0.5, 0.01, 0.0, 0.0, 0.5]
CASES = [
    ("defaults", {}, 44100),
    ("broadband only (p7 = 0)", {7: 0.0, 1: 0.6, 3: 0.01, 4: 0.2, 6: 0.3}, 44100),
    ("bands only (p7 = 1) at 96 kHz", {7: 1.0, 1: 0.6, 8: 0.8, 5: 0.05, 0: 0.4}, 96000),
    ("zero attack and release, out-of-range values clamp", {3: 0.0, 4: -1.0, 1: 2.0, 7: 0.5}, 44100),
]

for name, changes, rate in CASES:
    events = os.path.join(WORK, "events.txt")
    open(events, "w").write("".join("0 B0 %d %r\n" % (i, v) for i, v in changes.items()))
    out = os.path.join(WORK, "out.wav")
    result = subprocess.run([TOOL, program, fixture, events, out, "--rate", str(rate), "--block", "256"],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        failures.append("%s: graph-render failed (%d): %s" % (name, result.returncode, result.stderr[-400:]))
        continue
    got_l, got_r = read_float_wav(out)
    params = list(DEFAULTS)
    for i, v in changes.items():
        params[i] = v
    model = Model(params, rate)
    want = np.array([model.frame(F(a), F(b)) for a, b in zip(left, right)], dtype=np.float32)
    worst = max(np.max(np.abs(got_l - want[:, 0])), np.max(np.abs(got_r - want[:, 1])))
    if not worst <= 1e-6:
        at = int(np.argmax(np.abs(got_l - want[:, 0])))
        failures.append("%s: worst deviation %g (left frame %d: %g, model %g)" % (name, worst, at, got_l[at],
                                                                              want[at, 0]))
    # A case in which no stage reduces the gain would prove little.
    if max(st["peak"] for st in model.stages) < 1.0:
        failures.append("%s: the fixture never compresses" % name)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
