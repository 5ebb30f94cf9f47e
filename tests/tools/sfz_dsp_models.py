#!/usr/bin/env python3
"""Float64 models of the SFZ voice modulators, checked against sfz-dsp.

    sfz_dsp_models.py eg SFZ_DSP
    sfz_dsp_models.py lfo SFZ_DSP
    sfz_dsp_models.py filter SFZ_DSP
    sfz_dsp_models.py fx SFZ_DSP
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

F32 = np.float32
MAX_SAMPLES = 2**31 - 4
EXP_TYPES = (0, 1, 2, 10)


def samples(d, rate):
    if not d > 0:
        return 0
    n = math.floor(d * rate + 0.5)
    if n <= 0:
        return 0
    if n >= MAX_SAMPLES:
        return MAX_SAMPLES
    return (n + 2) & ~3


class Segment:
    def __init__(self, typ, time, target, curve=0.0, full_scale=False, silent=False):
        self.type, self.time, self.target = typ, float(F32(time)), float(F32(target))
        self.curve = max(-40.0, min(40.0, float(F32(curve))))
        self.full_scale, self.silent = full_scale, silent
        self.remaining = 0

    def start(self, s, rate):
        t = min(1.0, max(-1.0, self.target))
        self.delta = float(F32(t - s))
        d = (s - t) * self.time if self.full_scale else self.time
        n = samples(d, rate)
        self.remaining = n
        if n == 0:
            return t
        if self.type in EXP_TYPES:
            if abs(self.delta) < 0.001:
                self.type = 254
            elif abs(self.curve) < 1e-4:
                self.type, self.step = 255, self.delta / n
            else:
                self.term = self.delta / (math.exp(self.curve) - 1.0)
                self.step = math.exp(self.curve / n)
                self.offset = s - self.term
        elif self.type in (11, 255):
            if self.type == 11 and not self.time >= 0.1:
                self.type = 255
            if abs(self.delta) < 0.001:
                self.type = 254
            else:
                self.step = self.delta / n
        return s

    def render(self, count, level):
        count -= count % 4
        j = np.arange(count, dtype=np.float64)
        if count == 0:
            return np.zeros(0), level
        if self.type in EXP_TYPES:
            out = self.offset + self.term * self.step ** j
            self.term *= self.step ** count
            level = float(F32(out[-1]))
        elif self.type in (11, 255):
            # A running sum, as a ramp accumulates; the 1/15 steps hit ties exactly.
            x = np.cumsum(np.concatenate(([level], np.full(count, self.step))))
            out = np.floor(15 * x[:-1] + 0.5) / 15 if self.type == 11 else x[:-1]
            level = float(x[-1])
        else:
            out = np.full(count, level)
        return out, level

    def quiet(self, level):
        return self.silent and abs(level) < 3.2e-5


class Envelope:
    """ADSR from the envelope opcodes (no delay, no controllers)."""

    def __init__(self, rate, p, off):
        self.rate = rate
        self.segs = [
            Segment(p.get("attack_curve", 10), p.get("attack", 0.0), 1.0, p.get("attack_shape", 0.0)),
            Segment(254, p.get("hold", 0.0), 1.0),
            Segment(p.get("decay_curve", 10), p.get("decay", 0.004), p.get("sustain", 1.0),
                    p.get("decay_shape", -10.3616), full_scale=p.get("decay_zero", 1) == 1),
            Segment(254, 0.0, p.get("sustain", 1.0), silent=True),
            Segment(p.get("release_curve", 10), p.get("release", 0.03), 0.0, p.get("release_shape", -10.3616),
                    full_scale=p.get("release_zero", 0) == 1, silent=True),
            Segment(off[2], off[0], 0.0, off[1], full_scale=p.get("release_zero", 0) == 1, silent=True),
        ]
        self.current, self.sus, self.rel, self.end, self.state = 0, 3, 4, 5, 0
        self.level = self.segs[0].start(0.0, rate)

    def set_state(self, s):
        if self.state >= s or self.state == 4:
            return
        i = self.rel if s == 2 else self.end
        self.level = self.segs[i].start(self.level, self.rate)
        self.current, self.state = i, s

    def render(self, count):
        parts = []
        if self.state == 4:
            return np.zeros(count)
        if self.state == 1:
            out, self.level = self.segs[self.sus].render(count, self.level)
            if self.segs[self.sus].quiet(self.level):
                self.state = 4
            return out
        while True:
            seg = self.segs[self.current]
            if seg.remaining >= count:
                out, self.level = seg.render(count, self.level)
                seg.remaining -= count
                if seg.quiet(self.level):
                    self.state = 4
                parts.append(out)
                return np.concatenate(parts)
            done = seg.remaining
            out, self.level = seg.render(done, self.level)
            parts.append(out)
            count -= done
            seg.remaining = 0
            self.current += 1
            if self.current >= self.end and self.state != 3 or self.current > self.end:
                parts.append(np.zeros(count))
                self.state = 4
                return np.concatenate(parts)
            if self.current == self.sus and self.state == 0:
                out, self.level = self.segs[self.sus].render(count, self.level)
                self.state = 4 if self.segs[self.sus].quiet(self.level) else 1
                parts.append(out)
                return np.concatenate(parts)
            self.level = self.segs[self.current].start(self.level, self.rate)


def opcodes(p):
    names = {"attack": "ampeg_attack", "hold": "ampeg_hold", "decay": "ampeg_decay", "release": "ampeg_release",
             "attack_shape": "ampeg_attack_shape", "decay_shape": "ampeg_decay_shape",
             "release_shape": "ampeg_release_shape", "decay_zero": "ampeg_decay_zero",
             "release_zero": "ampeg_release_zero", "attack_curve": "ampeg_attack_curve",
             "decay_curve": "ampeg_decay_curve", "release_curve": "ampeg_release_curve"}
    words = ["%s=%s" % (names[k], v) for k, v in p.items() if k in names]
    if "sustain" in p:
        words.append("ampeg_sustain=%s" % (p["sustain"] * 100))
    return " ".join(words)


# (name, opcodes, script events) where events are (seconds, "release" | "cut").
EG_CASES = [
    ("adsr", {"attack": 0.05, "hold": 0.02, "decay": 0.1, "sustain": 0.5, "release": 0.1}, [(0.3, "release")]),
    ("shapes", {"attack": 0.05, "attack_shape": 3, "decay": 0.05, "sustain": 0.4, "release": 0.05,
                "release_shape": -3}, [(0.2, "release")]),
    ("shape_neg", {"attack": 0.05, "attack_shape": -3, "decay": 0.05, "sustain": 0.7}, [(0.15, "release")]),
    ("release_zero", {"attack": 0.01, "sustain": 0.5, "decay": 0.05, "release": 0.2, "release_zero": 1,
                      "release_curve": 255}, [(0.1, "release")]),
    ("sustain0", {"attack": 0.02, "decay": 0.1, "sustain": 0.0}, []),
    ("steps_short", {"attack": 0.05, "attack_curve": 11, "sustain": 1.0}, [(0.1, "release")]),
    ("steps_long", {"attack": 0.2, "attack_curve": 11, "sustain": 1.0}, [(0.3, "release")]),
    ("cut", {"attack": 0.02, "sustain": 1.0, "release": 0.3}, [(0.1, "release"), (0.15, "cut"), (0.2, "release")]),
    ("huge", {"attack": 1e12, "attack_shape": 1000}, [(0.05, "release")]),
]


def check_eg(tool):
    failures = 0
    off = (0.006, -10.3616, 10)
    with tempfile.TemporaryDirectory() as tmp:
        for rate in (44100, 48000, 96000):
            for block in (64, 256):
                for name, p, events in EG_CASES:
                    frames = [(int(t * rate) // block * block, what) for t, what in events]
                    script = os.path.join(tmp, "script.txt")
                    with open(script, "w") as f:
                        for fr, what in frames:
                            f.write("%d %s\n" % (fr, what))
                    seconds = 0.5
                    outp = os.path.join(tmp, "eg.f32")
                    res = subprocess.run([tool, "eg", "--rate", str(rate), "--block", str(block), "--region",
                                          opcodes(p), "--script", script, "--seconds", str(seconds), "--out", outp],
                                         capture_output=True, text=True)
                    if res.returncode != 0:
                        print("FAIL %s: %s" % (name, res.stderr))
                        failures += 1
                        continue
                    got = np.fromfile(outp, dtype=np.float32).astype(np.float64)
                    env = Envelope(rate, p, off)
                    total = int(seconds * rate)
                    want, states, last = [], [], -1
                    ev = list(frames)
                    for at in range(0, total, block):
                        while ev and ev[0][0] <= at:
                            env.set_state(2 if ev.pop(0)[1] == "release" else 3)
                        want.append(env.render(block))
                        if env.state != last:
                            states.append("state %d at %d" % (env.state, at))
                            last = env.state
                    want = np.concatenate(want)[:total]
                    err = np.max(np.abs(got[:total] - want)) if total else 0.0
                    lines = [l for l in res.stdout.splitlines() if l.startswith("state")]
                    if not np.isfinite(got).all() or err > 1e-6 or lines != states:
                        print("FAIL %s rate %d block %d: max error %g, states %s vs model %s"
                              % (name, rate, block, err, lines, states))
                        failures += 1
    return failures


def wave_table(w):
    i = np.arange(1024)
    if w == 0:
        v = np.where(i < 256, i / 256, np.where(i < 768, 1 - (i - 256) / 256, -1 + (i - 768) / 256))
    elif w == 1:
        v = np.sin(2 * np.pi * i / 1024).astype(F32).astype(np.float64)
    elif w == 6:
        v = -1 + i / 512
    elif w == 7:
        v = 1 - i / 512
    else:
        v = {2: i < 768, 3: i < 512, 4: i < 256, 5: i < 128}[w].astype(np.float64)
        return v, np.zeros(1024)
    return v, np.roll(v, -1) - v


def model_lfo(rate, block, blocks, p):
    """One sub-oscillator: phase in table units, delay in whole groups, linear fade."""
    v, slope = wave_table(p["wave"])
    phase = float(F32((p.get("phase", 0.0) * 1024) % 1024))
    delay = p.get("delay", 0.0)
    counter = (math.floor(delay * rate + 0.5) & ~3) if delay > 0 else 0
    fade = p.get("fade", 0.0)
    gain, step = (0.0, 1.0 / (fade * rate)) if fade > 0 else (1.0, 0.0)
    out = []

    def process(n):
        nonlocal counter, phase, gain
        if counter > 0:
            if counter >= n:
                counter -= n
                return 0.0
            n -= counter
            counter = 0
        q = abs(p["freq"] * 1024 / rate) * n + phase
        i = math.trunc(q)
        f = q - i
        i %= 1024
        phase = float(F32(i + f))  # the phase is kept in single precision
        o = v[i] + slope[i] * f
        if gain != 1.0:
            g = gain + n * step
            if g > 1:
                gain = 1.0
            else:
                gain = g
                o *= g
        return o

    process(0)
    for _ in range(blocks):
        out.append(process(block))
    return np.array(out)


LFO_CASES = [
    {"freq": 1.0, "wave": 0},
    {"freq": 3.7, "wave": 1, "phase": 0.25},
    {"freq": 2.0, "wave": 3, "fade": 0.2},
    {"freq": 5.0, "wave": 6, "delay": 0.1},
    {"freq": 0.5, "wave": 7, "delay": 0.05, "fade": 0.1},
    {"freq": 11.0, "wave": 4},
]


def check_lfo(tool):
    failures = 0
    for rate in (44100, 48000, 96000):
        for block in (64, 256):
            for p in LFO_CASES:
                region = " ".join("lfo1_%s=%s" % (k, v) for k, v in p.items())
                blocks = int(0.6 * rate) // block
                got = np.array([float(x) for x in run(tool, "lfo", "--rate", str(rate), "--block", str(block),
                                                      "--region", region, "--lfo", "1", "--blocks", str(blocks))])
                want = model_lfo(rate, block, blocks, p)
                err = np.max(np.abs(got - want))
                if err > 1e-5:
                    print("FAIL %s rate %d block %d: max error %g" % (region, rate, block, err))
                    failures += 1
    return failures


def cookbook(kind, f, gain_db, octaves):
    """(b, a) of one cookbook section; the width is a bandwidth in octaves."""
    w0 = 2 * math.pi * f
    c, sn = math.cos(w0), math.sin(w0)
    alpha = sn * math.sinh(math.log(2) / 2 * octaves * w0 / sn)
    A = 10 ** (gain_db / 40)
    if kind == "lp":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == "hp":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    elif kind == "bp":
        b = [alpha, 0, -alpha]
    elif kind == "notch":
        b = [1, -2 * c, 1]
    else:  # peaking
        return [1 + alpha * A, -2 * c, 1 - alpha * A], [1 + alpha / A, -2 * c, 1 - alpha / A]
    return b, [1 + alpha, -2 * c, 1 - alpha]


def model_filter(rate, p, n):
    from scipy.signal import lfilter
    hz = max(20.0, p["cutoff"])
    f = min(hz / rate, 0.39)
    res = p.get("resonance", 1.0)
    bw = 1 / (10 ** (max(res, 0.5) / 20) * 0.7070000171661377)
    x = np.zeros(n)
    x[0] = 1.0
    t = p["fil_type"]
    if t == "lpf_1p":
        k = (1 - 2 * f) ** 2
        return lfilter([1 - k], [1, -k], x)
    kind, sections, width = {"lpf_2p": ("lp", 1, bw), "lpf_4p": ("lp", 2, bw), "lpf_6p": ("lp", 3, bw),
                             "hpf_2p": ("hp", 1, bw), "bpf_2p": ("bp", 1, bw), "brf_2p": ("notch", 1, bw),
                             "peq": ("peq", 1, max(0.0, res))}[t]
    b, a = cookbook(kind, f, p.get("fil_gain", 0.0), width)
    for _ in range(sections):
        x = lfilter(b, a, x)
    return x


FILTER_CASES = [
    {"cutoff": 1000, "fil_type": "lpf_2p", "resonance": 0},
    {"cutoff": 500, "fil_type": "lpf_4p", "resonance": 6},
    {"cutoff": 3000, "fil_type": "lpf_6p"},
    {"cutoff": 200, "fil_type": "hpf_2p", "resonance": 3},
    {"cutoff": 2000, "fil_type": "bpf_2p"},
    {"cutoff": 800, "fil_type": "brf_2p"},
    {"cutoff": 1500, "fil_type": "peq", "resonance": 1, "fil_gain": 6},
    {"cutoff": 5000, "fil_type": "lpf_1p"},
    {"cutoff": 30000, "fil_type": "lpf_2p"},
    {"cutoff": 0, "fil_type": "lpf_2p"},
]


def check_filter(tool):
    failures = 0
    n = 2048
    with tempfile.TemporaryDirectory() as tmp:
        outp = os.path.join(tmp, "ir.f32")
        for rate in (44100, 96000):
            for channels in (1, 2):
                for p in FILTER_CASES:
                    region = " ".join("%s=%s" % kv for kv in p.items())
                    run(tool, "filter", "--rate", str(rate), "--block", "64", "--region", region, "--channels",
                        str(channels), "--impulse", str(n), "--out", outp)
                    got = np.fromfile(outp, dtype=np.float32).astype(np.float64).reshape(channels, n)
                    want = model_filter(rate, p, n)
                    err = max(np.max(np.abs(ch - want)) for ch in got)
                    if err > 1e-4:
                        print("FAIL %s rate %d channels %d: max error %g" % (region, rate, channels, err))
                        failures += 1
    return failures


def model_width(w, left, right):
    a, b = F32(0.5 + 0.5 * w), F32(0.5 * (1 - w))
    l32, r32 = left.astype(F32), right.astype(F32)
    return (a * l32 + b * r32).astype(np.float64), (a * r32 + b * l32).astype(np.float64)


def model_bitred(rate, decim, bitred, left, right):
    hold = math.trunc(float(F32(decim * rate / 240.0)))
    shift = max(0, min(15, math.trunc(15 * bitred)))

    def q(x):
        y = float(x) * 32767.0
        v = 0 if math.isnan(y) else 2**31 - 1 if y >= 2**31 - 1 else -2**31 if y <= -2**31 else math.trunc(y)
        return float(F32(((v >> shift) << shift) * F32(3.0518509e-05)))

    outs = [np.zeros_like(left), np.zeros_like(right)]
    count, held = 0, [0.0, 0.0]
    for i in range(len(left)):
        if hold > count:
            count += 1
        else:
            count = 0
            held = [q(F32(left[i])), q(F32(right[i]))]
        outs[0][i], outs[1][i] = held
    return outs


FX_CASES = [
    ("width", {"width": 0}), ("width", {"width": -100}), ("width", {"width": 50}),
    ("bitred", {"bitred": 100}), ("bitred", {"decim": 50}), ("bitred", {"decim": 10, "bitred": 40}),
]


def check_fx(tool):
    failures = 0
    n = 3000
    rng = np.random.default_rng(7)
    left = rng.uniform(-1, 1, n).astype(F32)
    right = rng.uniform(-1, 1, n).astype(F32)
    hostile = left.copy(), right.copy()
    # A ringing filter upstream can hand over huge, infinite and NaN samples.
    for i, v in enumerate((1e6, np.inf, -np.inf, np.nan, -1e6)):
        hostile[0][2000 + i * 7] = v
        hostile[1][2001 + i * 7] = v
    hostile_free = left, right
    with tempfile.TemporaryDirectory() as tmp:
        inp, outp = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        for rate in (44100, 48000):
            for effect, p in FX_CASES:
                if effect == "width":
                    left, right = hostile_free
                else:
                    left, right = hostile
                np.concatenate([left, right]).tofile(inp)
                region = " ".join("%s=%s" % kv for kv in p.items())
                run(tool, "fx", "--effect", effect, "--rate", str(rate), "--block", "64", "--region", region,
                    "--in", inp, "--out", outp)
                got = np.fromfile(outp, dtype=np.float32).astype(np.float64).reshape(2, n)
                if effect == "width":
                    want = model_width(p["width"] / 100, left, right)
                else:
                    want = model_bitred(rate, p.get("decim", 0) / 100, p.get("bitred", 0) / 100, left, right)
                err = max(np.max(np.abs(got[c] - want[c])) for c in range(2))
                if err > 1e-6 or not np.isfinite(got).all():
                    print("FAIL %s %s rate %d: max error %g" % (effect, region, rate, err))
                    failures += 1
    return failures


def run(tool, *args):
    out = subprocess.run([tool, *args], check=True, capture_output=True, text=True)
    return out.stdout.splitlines()


def main():
    checks = {"eg": check_eg, "lfo": check_lfo, "filter": check_filter, "fx": check_fx}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        raise SystemExit(__doc__)
    failures = checks[sys.argv[1]](sys.argv[2])
    if failures:
        raise SystemExit("%d case(s) failed" % failures)
    print("ok")


if __name__ == "__main__":
    main()
