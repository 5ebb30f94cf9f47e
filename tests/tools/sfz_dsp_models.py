#!/usr/bin/env python3
"""Float64 models of the SFZ voice modulators, checked against sfz-dsp.

    sfz_dsp_models.py eg|lfo|filter|fx SFZ_DSP

Each check writes its whole table into one case file and starts sfz-dsp once.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sfz_dsp_check import DynModel, model_curves  # noqa: E402

F32 = np.float32
MAX_SAMPLES = 2**31 - 4
EXP_TYPES = (0, 1, 2, 10)
RATES = (44100, 48000, 96000)


def run_cases(tool, tmp, cases):
    """Runs every argument list in one sfz-dsp start; (exit code, stdout lines) per case."""
    path = os.path.join(tmp, "cases.txt")
    with open(path, "w") as f:
        for args in cases:
            f.write(" ".join('"%s"' % a if " " in a or not a else a for a in map(str, args)) + "\n")
    res = subprocess.run([tool, "--cases", path], capture_output=True, text=True)
    out, current = [], None
    for line in res.stdout.splitlines():
        w = line.split()
        if w[:1] == ["case"]:
            current = []
        elif w[:1] == ["end"]:
            out.append((int(w[2]), current))
            current = None
        elif current is not None:
            current.append(line)
    if len(out) != len(cases):
        raise SystemExit("sfz-dsp ran %d of %d cases (exit %d): %s" % (len(out), len(cases), res.returncode,
                                                                      res.stderr[-2000:]))
    if res.stderr:
        print(res.stderr[-2000:])
    return out


def write_script(tmp, name, events):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        for frame, *what in events:
            f.write("%d %s\n" % (frame, " ".join(str(w) for w in what)))
    return path


def values(lines):
    return np.array([float(l) for l in lines if l[:1] not in "abcdefghijklmnopqrstuvwxyz"])


# ---------------------------------------------------------------- envelopes

def samples(d, rate):
    if not d > 0:
        return 0
    n = math.floor(min(d * rate, 2.0**40) + 0.5)
    if n <= 0:
        return 0
    if n >= MAX_SAMPLES:
        return MAX_SAMPLES
    return (n + 2) & ~3


class Segment:
    def __init__(self, typ, time, target, curve=0.0, full_scale=False, silent=False, time_cc=None):
        self.type, self.time, self.target = typ, float(F32(time)), float(F32(target))
        self.curve = max(-40.0, min(40.0, float(F32(curve))))
        self.full_scale, self.silent = full_scale, silent
        self.time_cc = time_cc  # (controller, depth) added to the time
        self.remaining = self.total = 0

    def duration(self, cc):
        if self.time_cc is None:
            return self.time
        return self.time + float(F32(self.time_cc[1])) * cc.get(self.time_cc[0], 0.0)

    def start(self, s, rate, cc):
        t = min(1.0, max(-1.0, self.target))
        self.delta = float(F32(t - s))
        self.dyn = self.duration(cc)
        d = (s - t) * self.dyn if self.full_scale else self.dyn
        n = samples(d, rate)
        self.remaining = self.total = n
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
            if self.type == 11 and not self.dyn >= 0.1:
                self.type = 255
            if abs(self.delta) < 0.001:
                self.type = 254
            else:
                self.step = self.delta / n
        return s

    def finish_now(self, level):
        if self.type in (11, 255):
            level += self.remaining * self.step
        elif self.type in EXP_TYPES:
            level = self.term * self.step ** self.remaining + self.offset
        self.remaining = 0
        return level

    def retime(self, level, rate, cc):
        d = self.duration(cc)
        self.dyn = d
        if self.full_scale:
            d *= -self.delta
        e = max(0, self.total - self.remaining)
        if not d > 0 or self.total - e <= 0:
            return self.finish_now(level)
        big = d * rate
        r = big - e * big / self.total
        if r <= 0:
            return self.finish_now(level)
        n = math.floor(r + 0.5) if r < 2**40 else MAX_SAMPLES
        n = MAX_SAMPLES if n >= MAX_SAMPLES else (n + 2) & ~3
        old = self.remaining
        if n == 0:
            return self.finish_now(level)
        self.remaining = n
        self.total = n + e * n / old
        if self.type in EXP_TYPES:
            self.step = math.exp(self.curve / self.total)
        elif self.type in (11, 255):
            self.step = self.delta / self.total
        return level

    def render(self, count, level):
        count -= count % 4
        j = np.arange(count, dtype=np.float64)
        if count == 0:
            return np.zeros(0), level
        if self.type in EXP_TYPES:
            out = self.offset + self.term * self.step ** j
            self.term *= self.step ** count
            ends = F32(out[3::4]).astype(np.float64)  # the level after each group of four
        elif self.type in (11, 255):
            # A running sum, as a ramp accumulates; the 1/15 steps hit ties exactly.
            x = np.cumsum(np.concatenate(([level], np.full(count, self.step))))
            out = np.floor(15 * x[:-1] + 0.5) / 15 if self.type == 11 else x[:-1]
            ends = x[4::4]
        else:
            out = np.full(count, level)
            ends = np.full(count // 4, level)
        # Silent after a group: the groups after it are zeros, wherever the call was cut.
        quiet = np.nonzero(self.silent & (np.abs(ends) < 3.2e-5))[0] if self.silent else []
        if len(quiet):
            g = int(quiet[0])
            out = out.copy()
            out[4 * (g + 1):] = 0.0
            ends = ends[:g + 1]
        level = float(ends[-1])
        return out, level

    def quiet(self, level):
        return self.silent and abs(level) < 3.2e-5


OFF = (0.006, -10.3616, 10)


def off_segment(p):
    return Segment(OFF[2], OFF[0], 0.0, OFF[1], full_scale=p.get("release_zero", 0) == 1, silent=True)


class Envelope:
    """The envelope state machine over a list of segments."""

    def __init__(self, rate, segs, sus, rel, end, level, dynamic=False):
        self.rate, self.segs, self.sus, self.rel, self.end = rate, segs, sus, rel, end
        self.dynamic, self.cc = dynamic, {}
        self.current, self.state = 0, 0
        self.level = self.segs[0].start(level, rate, self.cc)

    @classmethod
    def adsr(cls, rate, p):
        cc = p.get("decay_cc")
        segs = [
            Segment(p.get("attack_curve", 10), p.get("attack", 0.0), 1.0, p.get("attack_shape", 0.0)),
            Segment(254, p.get("hold", 0.0), 1.0),
            Segment(p.get("decay_curve", 10), p.get("decay", 0.004), p.get("sustain", 1.0),
                    p.get("decay_shape", -10.3616), full_scale=p.get("decay_zero", 1) == 1, time_cc=cc),
            Segment(254, 0.0, p.get("sustain", 1.0), silent=True),
            Segment(p.get("release_curve", 10), p.get("release", 0.03), 0.0, p.get("release_shape", -10.3616),
                    full_scale=p.get("release_zero", 0) == 1, silent=True),
            off_segment(p),
        ]
        start = float(F32(p.get("start", 0.0)))
        if p.get("delay", 0.0) > 0:
            return cls(rate, [Segment(255, p["delay"], start)] + segs, 4, 5, 6, 0.0, p.get("dynamic", 0) == 1)
        return cls(rate, segs, 3, 4, 5, start, p.get("dynamic", 0) == 1)

    @classmethod
    def points(cls, rate, points, sustain):
        segs = []
        for time, level, shape, curve in points:
            segs.append(Segment(curve, time, level, shape))
            if len(segs) - 1 == sustain:
                segs.append(Segment(254, 0.0, level))
        end = len(segs)
        segs.append(off_segment({}))
        return cls(rate, segs, sustain + 1, sustain + 2, end, float(F32(points[0][1])))

    def set_cc(self, n, v):
        self.cc[n] = float(F32(v))

    def set_state(self, s):
        if self.state >= s or self.state == 4:
            return
        i = self.rel if s == 2 else self.end
        self.level = self.segs[i].start(self.level, self.rate, self.cc)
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
            if self.dynamic and seg.duration(self.cc) != seg.dyn:
                self.level = seg.retime(self.level, self.rate, self.cc)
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
            self.level = self.segs[self.current].start(self.level, self.rate, self.cc)


def opcodes(p):
    names = {"attack": "ampeg_attack", "hold": "ampeg_hold", "decay": "ampeg_decay", "release": "ampeg_release",
             "attack_shape": "ampeg_attack_shape", "decay_shape": "ampeg_decay_shape",
             "release_shape": "ampeg_release_shape", "decay_zero": "ampeg_decay_zero",
             "release_zero": "ampeg_release_zero", "attack_curve": "ampeg_attack_curve",
             "decay_curve": "ampeg_decay_curve", "release_curve": "ampeg_release_curve", "delay": "ampeg_delay",
             "dynamic": "ampeg_dynamic"}
    words = ["%s=%s" % (names[k], v) for k, v in p.items() if k in names]
    for k in ("sustain", "start"):
        if k in p:
            words.append("ampeg_%s=%s" % (k, p[k] * 100))
    if "decay_cc" in p:
        words.append("ampeg_decay_oncc%d=%s" % p["decay_cc"])
    return " ".join(words)


POINTS = [(0.0, 0.2, 0, 10), (0.05, 1.0, 0, 10), (0.08, 0.6, 4, 10), (0.1, 0.0, -3, 10)]


def point_opcodes(points, sustain):
    words = ["eg1_sustain=%d" % sustain]
    for i, (time, level, shape, curve) in enumerate(points):
        words.append("eg1_time%d=%s eg1_level%d=%s eg1_shape%d=%s eg1_curve%d=%s" % (i, time, i, level, i, shape,
                                                                                      i, curve))
    return " ".join(words)


# (name, opcodes, script events) where events are (seconds, "release" | "cut" | ("cc", N, V)).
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
    ("delay", {"delay": 0.05, "start": 0.2, "attack": 0.03, "decay": 0.05, "sustain": 0.6}, [(0.25, "release")]),
    ("retime", {"attack": 0.01, "decay": 0.2, "sustain": 0.3, "decay_zero": 0, "dynamic": 1, "decay_cc": (1, 0.3)},
     [(0.06, ("cc", 1, 1.0)), (0.35, "release")]),
    ("retime_linear", {"attack": 0.01, "decay": 0.1, "decay_curve": 255, "sustain": 0.3, "dynamic": 1,
                       "decay_cc": (1, 0.2)}, [(0.04, ("cc", 1, 0.5)), (0.35, "release")]),
    ("huge", {"attack": 1e12, "attack_shape": 1000}, [(0.05, "release")]),
    ("points", (POINTS, 2), [(0.3, "release")]),
]


def check_eg(tool):
    failures = 0
    seconds = 0.5
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for rate in RATES:
            for block in (64, 256):
                for name, p, events in EG_CASES:
                    frames = [(int(t * rate) // block * block, what) for t, what in events]
                    script = write_script(tmp, "eg%d.txt" % len(runs),
                                          [(fr, *(w if isinstance(w, tuple) else (w,))) for fr, w in frames])
                    outp = os.path.join(tmp, "eg%d.f32" % len(runs))
                    region = point_opcodes(*p) if name == "points" else opcodes(p)
                    which = "1" if name == "points" else "ampeg"
                    runs.append((rate, block, name, p, frames, outp,
                                 ["eg", "--rate", rate, "--block", block, "--region", region, "--eg", which,
                                  "--script", script, "--seconds", seconds, "--out", outp]))
        results = run_cases(tool, tmp, [r[-1] for r in runs])
        for (rate, block, name, p, frames, outp, _), (code, lines) in zip(runs, results):
            if code != 0:
                print("FAIL %s: exit %d" % (name, code))
                failures += 1
                continue
            got = np.fromfile(outp, dtype=np.float32).astype(np.float64)
            env = Envelope.points(rate, *p) if name == "points" else Envelope.adsr(rate, p)
            total = int(seconds * rate)
            want, states, last = [], [], -1
            ev = list(frames)
            for at in range(0, total, block):
                while ev and ev[0][0] <= at:
                    what = ev.pop(0)[1]
                    if isinstance(what, tuple):
                        env.set_cc(what[1], what[2])
                    else:
                        env.set_state(2 if what == "release" else 3)
                want.append(env.render(block))
                if env.state != last:
                    states.append("state %d at %d" % (env.state, at))
                    last = env.state
            want = np.concatenate(want)[:total]
            err = np.max(np.abs(got[:total] - want)) if total else 0.0
            lines = [l for l in lines if l.startswith("state")]
            if not np.isfinite(got).all() or err > 1e-6 or lines != states:
                print("FAIL %s rate %d block %d: max error %g at %d, states %s vs model %s"
                      % (name, rate, block, err, np.argmax(np.abs(got[:total] - want)), lines, states))
                failures += 1
    return failures


# ---------------------------------------------------------------- LFOs and variables

def wave_table(w, random):
    i = np.arange(1024)
    if w == 0:
        v = np.where(i < 256, i / 256, np.where(i < 768, 1 - (i - 256) / 256, -1 + (i - 768) / 256))
    elif w == 1:
        v = np.sin(2 * np.pi * i / 1024).astype(F32).astype(np.float64)
    elif w == 6:
        v = -1 + i / 512
    elif w == 7:
        v = 1 - i / 512
    elif w in (8, 9, 10, 11):  # user wavetables, empty without custom data
        return np.zeros(1024), np.zeros(1024)
    elif w == 12:
        return random, np.zeros(1024)
    else:
        v = {2: i < 768, 3: i < 512, 4: i < 256, 5: i < 128}[w].astype(np.float64)
        return v, np.zeros(1024)
    return v, np.roll(v, -1) - v


class LFOModel:
    """Sub-oscillators summed once per block, with delay in whole groups and a linear fade."""

    def __init__(self, rate, p, cc, random, phases):
        self.rate, self.p = rate, p
        wave0 = p.get("wave", 1) + p.get("wave_cc", 0.0) * cc
        wave0 = min(12, max(0, math.floor(wave0 + 0.5)))
        phase0 = p.get("phase", 0.0) + p.get("phase_cc", 0.0) * cc
        self.subs = [(wave0, 1.0, 1.0, 0.0)] + p.get("subs", [])
        self.tables = [wave_table(s[0], random) for s in self.subs]
        self.phase = [float(F32(1024 * phase0)) if s[0] != 12 else phases[k] for k, s in enumerate(self.subs)]
        self.freq = p["freq"] + p.get("freq_cc", 0.0) * cc
        delay = p.get("delay", 0.0)
        self.counter = (math.floor(delay * rate + 0.5) & ~3) if delay > 0 else 0
        fade = p.get("fade", 0.0)
        self.gain, self.fade_step = (0.0, float(F32(1.0 / (fade * rate)))) if fade > 0 else (1.0, 0.0)
        self.start = self.process(0)

    def process(self, n):
        if self.counter > 0:
            if self.counter >= n:
                self.counter -= n
                return 0.0
            n -= self.counter
            self.counter = 0
        total = F32(0)
        for k, (wave, ratio, scale, offset) in enumerate(self.subs):
            rate = self.freq / 512 if wave == 12 else self.freq
            q = abs(rate * (1024 / self.rate) * float(F32(ratio))) * n + self.phase[k]
            if not math.isfinite(q):
                continue
            q %= 1024.0
            i = math.trunc(q)
            f = q - i
            self.phase[k] = float(F32(i + f))
            v, slope = self.tables[k]
            o = F32(v[i] + slope[i] * f)
            total = F32(total + F32(F32(o * F32(scale)) + F32(offset)))
        out = float(total)
        if self.gain != 1.0:
            g = F32(self.gain + n * self.fade_step)
            if g > 1:
                self.gain = 1.0
            else:
                self.gain = float(g)
                out *= float(g)
        return out


def lfo_opcodes(p):
    words = ["lfo1_%s=%s" % (k, v) for k, v in p.items() if k in ("freq", "wave", "phase", "delay", "fade")]
    for k in ("wave", "phase", "freq"):
        if k + "_cc" in p:
            words.append("lfo1_%s_oncc1=%s" % (k, p[k + "_cc"]))
    for n, (wave, ratio, scale, offset) in enumerate(p.get("subs", []), start=2):
        words.append("lfo1_wave%d=%d lfo1_ratio%d=%s lfo1_scale%d=%s lfo1_offset%d=%s"
                     % (n, wave, n, ratio, n, scale, n, offset))
    return " ".join(words)


# (opcodes, controller 1 at the note start)
LFO_CASES = [
    ({"freq": 1.0, "wave": 0}, 0.0),
    ({"freq": 3.7, "wave": 1, "phase": 0.25}, 0.0),
    ({"freq": 2.0, "wave": 3, "fade": 0.2}, 0.0),
    ({"freq": 5.0, "wave": 6, "delay": 0.1}, 0.0),
    ({"freq": 0.5, "wave": 7, "delay": 0.05, "fade": 0.1}, 0.0),
    ({"freq": 11.0, "wave": 4}, 0.0),
    ({"freq": 7.0, "wave": 2}, 0.0),
    ({"freq": 9.0, "wave": 5}, 0.0),
    ({"freq": 4.0, "wave": 9}, 0.0),
    ({"freq": 300.0, "wave": 12}, 0.0),
    ({"freq": 2.0, "wave": 0, "subs": [(1, 3.0, 0.5, 0.1), (6, 0.5, -0.25, -0.2)]}, 0.0),
    ({"freq": 1.5, "wave": 1, "phase": 0.1, "phase_cc": 0.5}, 0.6),
    ({"freq": 1.0, "wave": 0, "freq_cc": 4.0}, 0.5),
]
# Only finite: a controller pushing the wave far above the last one, an absurd frequency.
LFO_WILD = [({"freq": 3.0, "wave": 1, "wave_cc": 20}, 1.0), ({"freq": 1e30, "wave": 0}, 0.0),
            ({"freq": 5.0, "wave": 0, "freq_cc": 1e38}, 1.0)]


def var_model(rate, block, blocks, p, events):
    """A variable as one dynamic per controller; the sum or product of their values."""
    _, curves = model_curves()
    mult = p.get("mode") == "mult"
    dyn = DynModel(rate, p.get("smooth", 0.0) / 1000, 0.0, 0, p["depth"], 1.0 if mult else 0.0, 1 if mult else 0,
                   -999999999.0, 999999999.0, events[0][2] if events and events[0][0] == 0 else 0.0,
                   curves) if "depth" in p else None
    ev = [e for e in events if e[0] > 0]
    start = dyn.update(0) if dyn else (1.0 if mult else 0.0)
    out = []
    for b in range(blocks):
        while ev and ev[0][0] <= b * block:
            dyn.cc(ev.pop(0)[2])
        out.append(dyn.update(block) if dyn else start)
    return start, np.array(out)


# (opcodes, script events (frame, controller, value))
VAR_CASES = [
    ({}, []),
    ({"mode": "mult"}, []),
    ({"depth": 2.0}, [(0, 1, 0.25), (4800, 1, 0.75)]),
    ({"depth": 0.5, "smooth": 10}, [(0, 1, 0.2), (4800, 1, 1.0), (9600, 1, 0.0)]),
    ({"mode": "mult", "depth": 3.0, "smooth": 25}, [(0, 1, 1.0), (2400, 1, 0.5)]),
]


def var_opcodes(p):
    words = []
    if "mode" in p:
        words.append("var1_mod=%s" % p["mode"])
    if "depth" in p:
        words.append("var1_oncc1=%s" % p["depth"])
    if "smooth" in p:
        words.append("var1_smoothcc1=%s" % p["smooth"])
    # A variable needs one opcode to exist; a zero target keeps it otherwise empty.
    return " ".join(words) or "var1_mod=add"


def check_lfo(tool):
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for rate in RATES:
            for block in (64, 256):
                blocks = int(0.6 * rate) // block
                for p, cc in LFO_CASES + LFO_WILD:
                    script = write_script(tmp, "lfo%d.txt" % len(runs), [(0, "cc", 1, cc)])
                    runs.append(("lfo", rate, block, blocks, (p, cc),
                                 ["lfo", "--rate", rate, "--block", block, "--region", lfo_opcodes(p), "--lfo", 1,
                                  "--blocks", blocks, "--script", script, "--table", int(p.get("wave") == 12)]))
                for p, events in VAR_CASES:
                    script = write_script(tmp, "var%d.txt" % len(runs), [(f, "cc", n, v) for f, n, v in events])
                    runs.append(("var", rate, block, blocks, (p, events),
                                 ["var", "--rate", rate, "--block", block, "--region", var_opcodes(p), "--var", 1,
                                  "--blocks", blocks, "--script", script]))
        # The per-block check of the first three LFO rows at their fixed check points.
        runs.append(("tri", 48000, 480, 2, None, ["lfo", "--rate", 48000, "--block", 480, "--region",
                                                   "lfo1_freq=1 lfo1_wave=0", "--lfo", 1, "--blocks", 2]))
        runs.append(("fade", 48000, 480, 120, None, ["lfo", "--rate", 48000, "--block", 480, "--region",
                                                      "lfo1_freq=0 lfo1_wave=3 lfo1_fade=1", "--lfo", 1,
                                                      "--blocks", 120]))
        runs.append(("delay", 44100, 4, 1104, None, ["lfo", "--rate", 44100, "--block", 4, "--region",
                                                      "lfo1_freq=0 lfo1_wave=3 lfo1_delay=0.1", "--lfo", 1,
                                                      "--blocks", 1104]))
        results = run_cases(tool, tmp, [r[-1] for r in runs])
        for (kind, rate, block, blocks, what, args), (code, lines) in zip(runs, results):
            got = values(lines) if code == 0 else np.zeros(0)
            if kind == "tri":
                ok = code == 0 and abs(got[0] - 0.04) < 1e-6
            elif kind == "fade":
                ok = code == 0 and abs(got[0] - 0.01) < 1e-6 and np.all(got[101:] == 1.0) and got[97] < 1.0
            elif kind == "delay":
                ok = code == 0 and np.all(got[:1102] == 0.0) and got[1102] == 1.0
            elif kind == "var":
                p, events = what
                start, want = var_model(rate, block, blocks, p, events)
                first = float(lines[0].split()[1]) if code == 0 else math.nan
                ok = (code == 0 and abs(first - start) <= 1e-6 and len(got) == blocks
                      and np.max(np.abs(got - want)) <= 1e-6)
            else:
                p, cc = what
                random = np.zeros(1024)
                phases = {}
                for l in lines:
                    w = l.split()
                    if w[0] == "random":
                        random[int(w[1])] = float(w[2])
                    elif w[0] == "phase":
                        phases[int(w[1])] = float(w[2])
                if (p, cc) in LFO_WILD:
                    ok = code == 0 and len(got) == blocks and np.isfinite(got).all()
                else:
                    model = LFOModel(rate, p, cc, random, phases)
                    want = np.array([model.process(block) for _ in range(blocks)])
                    ok = code == 0 and len(got) == blocks and np.max(np.abs(got - want)) <= 1e-6
            if not ok:
                print("FAIL %s %s rate %d block %d: exit %d, %s" % (kind, what, rate, block, code, lines[:6]))
                failures += 1
    return failures


# ---------------------------------------------------------------- filters

K = F32(1.0000020265579224)


def bandwidth(res):
    return 1 / (10 ** (max(res, 0.5) / 20) * 0.7070000171661377)


def cookbook(kind, f, gain_db, width, slope=False):
    """(b, a) of one cookbook section at normalised frequency f."""
    w0 = float(F32(6.2831855) * F32(f))  # formed in single precision
    c, sn = math.cos(w0), math.sin(w0)
    A = 10 ** (gain_db / 40)
    if slope:
        inv = 998.99994 if width < 0.001 else 1 / width - 1
        alpha = sn / 2 * math.sqrt(max(0.0, (A + 1 / A) * inv + 2))
    else:
        alpha = sn * math.sinh(math.log(2) / 2 * width * w0 / sn)
    a = [1 + alpha, -2 * c, 1 - alpha]
    if kind == "lp":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == "hp":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    elif kind == "bp":
        b = [alpha, 0, -alpha]
    elif kind == "skirt":
        b = [sn / 2, 0, -sn / 2]
    elif kind == "notch":
        b = [1, -2 * c, 1]
    elif kind == "ap":
        b = [1 - alpha, -2 * c, 1 + alpha]
    elif kind == "peq":
        b, a = [1 + alpha * A, -2 * c, 1 - alpha * A], [1 + alpha / A, -2 * c, 1 - alpha / A]
    else:
        t = 2 * math.sqrt(A) * alpha
        sg = 1 if kind == "lsh" else -1
        b = [A * ((A + 1) - sg * (A - 1) * c + t), sg * 2 * A * ((A - 1) - sg * (A + 1) * c),
             A * ((A + 1) - sg * (A - 1) * c - t)]
        a = [(A + 1) + sg * (A - 1) * c + t, -sg * 2 * ((A - 1) + sg * (A + 1) * c), (A + 1) + sg * (A - 1) * c - t]
    return b, a


# type: (design, sections, width from the resonance, slope kind)
FILTER_TYPES = {
    "peq": ("peq", 1, lambda r: max(0.0, r), False), "lsh": ("lsh", 1, lambda r: max(0.0, r), True),
    "hsh": ("hsh", 1, lambda r: max(0.0, r), True),
    "lpf_2p": ("lp", 1, bandwidth, False), "lpf_4p": ("lp", 2, bandwidth, False), "lpf_6p": ("lp", 3, bandwidth, False),
    "hpf_2p": ("hp", 1, bandwidth, False), "hpf_4p": ("hp", 2, bandwidth, False), "hpf_6p": ("hp", 3, bandwidth, False),
    "bpf_1p": ("bp", 1, bandwidth, False), "bpf_2p": ("bp", 1, bandwidth, False),
    "brf_1p": ("notch", 1, bandwidth, False), "brf_2p": ("notch", 1, bandwidth, False),
    "apf_1p": ("ap", 1, lambda r: max(0.0, r), False), "comb": ("skirt", 1, lambda r: max(0.0, r), False),
}


def filter_sections(rate, p):
    """[(b, a)] of the cascade the region's filter runs."""
    # Key and velocity tracking shift the cutoff in cents.
    cents = (p.get("key", 60) - 60) * p.get("fil_keytrack", 0) + float(F32(p.get("vel", 0) / 127)) * p.get(
        "fil_veltrack", 0)
    hz = max(20.0, p["cutoff"] * 2 ** (cents / 1200))
    f = min(float(F32(hz * (1 / rate))), float(F32(0.39)))
    t = p["fil_type"]
    if t in ("lpf_1p", "hpf_1p"):
        k = float(F32(F32(1 - 2 * F32(f)) ** 2))
        if t == "lpf_1p":
            return [([1 - k], [1, -k])]
        return [([k, -k], [1, -k])]  # x - lp
    kind, sections, width, slope = FILTER_TYPES[t]
    if t == "apf_1p":
        f = min(f, 0.3)
    return [cookbook(kind, f, p.get("fil_gain", 0.0), width(p.get("resonance", 0.0)), slope)] * sections


def running_section(b, a):
    """The section as it runs: the design in single precision, held in the five words,
    filtering with w = S3 x + c1 w1 + c2 w2 and y = w + d1 w1 + d2 w2."""
    d = np.array([-a[2] / a[0], -a[1] / a[0], b[0] / a[0], b[2] / b[0], b[1] / b[0]], dtype=F32)
    s1, s2, s3, s4, s5 = d[0] + K, (K - d[1]) - d[0], d[2], K - d[3], (d[4] + K) + d[3]
    k2 = F32(2.0000040531158447)
    c2, c1, d2, d1 = s1 - K, (k2 - s2) - s1, K - s4, (s4 + s5) - k2
    return [float(s3), float(s3 * d1), float(s3 * d2)], [1.0, -float(c1), -float(c2)]


def response(rate, p, n):
    """The cascade's frequency response, from its impulse response cut to n samples as the tool's is."""
    from scipy.signal import lfilter
    x = np.zeros(n)
    x[0] = 1.0
    for b, a in filter_sections(rate, p):
        if len(b) == 3:
            b, a = running_section(b, a)
        x = lfilter(b, a, x)
    return np.fft.rfft(x)  # freqz of the cut response on the FFT's bins


def design_words(line):
    """Target words of a "design AT D1..D5" line, by the word formulas in single precision."""
    d = np.array([int(x) for x in line.split()[2:]], dtype=np.int32).view(F32)
    w = np.array([d[0] + K, (K - d[1]) - d[0], d[2], K - d[3], (d[4] + K) + d[3]], dtype=F32)
    return w.view(np.int32)


def check_filter(tool):
    failures = 0
    n = 16384
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for rate in RATES:
            for t in ["lpf_1p", "hpf_1p"] + list(FILTER_TYPES):
                for cutoff in (200, 1000, 5000):
                    # Resonance is a bandwidth in octaves for these, a slope for the shelves.
                    ress = {"peq": (1, 2, 4), "apf_1p": (1, 2, 4), "comb": (1, 2, 4), "lsh": (0, 0.5, 1),
                            "hsh": (0, 0.5, 1)}.get(t, (0, 6, 12))
                    gains = (-12, 12) if t in ("peq", "lsh", "hsh") else (0,)
                    for res in ress if not t.endswith("_1p") or t in ("bpf_1p", "brf_1p", "apf_1p") else (0,):
                        for g in gains:
                            p = {"fil_type": t, "cutoff": cutoff, "resonance": res, "fil_gain": g}
                            runs.append(("fft", rate, p, n, 1))
            for cutoff in (0, 20, 50000, 0.39 * rate):
                runs.append(("limit", rate, {"fil_type": "lpf_2p", "cutoff": cutoff}, 4096, 2))
            for key, vel in ((72, 0), (48, 127), (60, 64)):
                runs.append(("fft", rate, {"fil_type": "hpf_2p", "cutoff": 700, "resonance": 3, "fil_keytrack": 100,
                                           "fil_veltrack": 2400, "key": key, "vel": vel}, n, 1))
        args = []
        for i, (kind, rate, p, frames, ch) in enumerate(runs):
            region = " ".join("%s=%s" % kv for kv in p.items() if kv[0] not in ("key", "vel"))
            args.append(["filter", "--rate", rate, "--block", 64, "--region", region, "--channels", ch, "--impulse",
                         frames, "--key", p.get("key", 60), "--vel", p.get("vel", 0),
                         "--out", os.path.join(tmp, "f%d.f32" % i)])
        special = filter_special_cases(tmp)
        results = run_cases(tool, tmp, args + [s[1] for s in special])
        got = {}
        for i, ((kind, rate, p, frames, ch), (code, lines)) in enumerate(zip(runs, results)):
            ir = np.fromfile(os.path.join(tmp, "f%d.f32" % i), dtype=np.float32).reshape(ch, frames)
            got[(rate, tuple(sorted(p.items())))] = ir
            logs = [l for l in lines if "Unimplemented filter type" in l]
            if code != 0 or not np.isfinite(ir).all() or len(logs) != (p["fil_type"] == "comb"):
                print("FAIL %s rate %d: exit %d, %d error lines" % (p, rate, code, len(logs)))
                failures += 1
                continue
            if kind != "fft":
                continue
            want = np.abs(response(rate, p, frames))
            have = np.abs(np.fft.rfft(ir[0].astype(np.float64)))
            # Single-precision rounding grows with the resonance peak: -60 dB below it.
            seen = want > np.max(want) * 1e-3
            if p["fil_type"].startswith("brf"):
                # Beside a zero on the unit circle the level hangs on the last bit of cos(w0).
                hz = np.arange(len(want)) * rate / frames
                seen &= np.abs(hz - max(20, p["cutoff"])) > 0.02 * p["cutoff"]
            err = np.max(np.abs(20 * np.log10(np.maximum(have[seen], 1e-30) / want[seen])))
            if err > 0.1:
                print("FAIL %s rate %d: |FFT| off the model by %.3f dB" % (p, rate, err))
                failures += 1
        for rate in RATES:
            def ir(**p):
                return got[(rate, tuple(sorted(p.items())))]
            same = [(ir(fil_type="lpf_2p", cutoff=0), ir(fil_type="lpf_2p", cutoff=20)),
                    (ir(fil_type="lpf_2p", cutoff=50000), ir(fil_type="lpf_2p", cutoff=0.39 * rate))]
            for t in ("bpf", "brf"):
                for c in (200, 1000, 5000):
                    for r in (0, 6, 12):
                        same.append((ir(fil_type=t + "_1p", cutoff=c, resonance=r, fil_gain=0),
                                     ir(fil_type=t + "_2p", cutoff=c, resonance=r, fil_gain=0)))
            if not all(np.array_equal(a, b) for a, b in same):
                print("FAIL rate %d: equal filters differ (cutoff limits, bpf/brf 1p and 2p)" % rate)
                failures += 1
        for (name, _, judge), (code, lines) in zip(special, results[len(runs):]):
            problem = "exit %d" % code if code else judge(lines)
            if problem:
                print("FAIL %s: %s" % (name, problem))
                failures += 1
    return failures


def words_of(lines):
    """{block start: [section words + ramp]} and {block start: design line}."""
    words, designs = {}, {}
    for l in lines:
        w = l.split()
        if w[0] == "words":
            words.setdefault(int(w[1]), []).append([int(x) for x in w[3:]])
        elif w[0] == "design":
            designs[int(w[1])] = l
    return words, designs


def finite_words(lines):
    words, designs = words_of(lines)
    pats = np.array([x[:5] for v in words.values() for x in v] +
                    [[int(x) for x in d.split()[2:]] for d in designs.values()], dtype=np.int32)
    return np.isfinite(pats.view(F32)).all()


def filter_special_cases(tmp):
    """(name, arguments, judge(lines) -> problem or None) of the glide, sweep and wide-source checks."""
    out = []
    rng = np.random.default_rng(3)

    def path(name):
        return os.path.join(tmp, "s_" + name)

    # A cutoff step at 44.1 kHz, one group per block: the words reach the design after 165 groups.
    script = write_script(tmp, path("step.txt"), [(400, "cc", 1, 1.0)])

    def glide(lines):
        words, designs = words_of(lines)
        target = design_words(designs[400])
        if np.array_equal(design_words(designs[396]), target):
            return "the design did not move"
        at = [np.array_equal(np.array(words[400 + 4 * g][0][:5], dtype=np.int32), target) for g in range(170)]
        reached = at.index(True) if True in at else None
        ramp = words[400][0][5]
        return None if reached == 164 and all(at[164:]) and ramp == 164 else "reached after %s groups" % reached
    out.append(("glide 165 groups", ["filter", "--rate", 44100, "--block", 4, "--region",
                                    "fil_type=lpf_2p cutoff=500 cutoff_oncc1=1200", "--channels", 1, "--impulse",
                                    2048, "--words", 1, "--script", script, "--out", path("g.f32")], glide))

    # Sweeps: a cutoff through a quarter of the rate, an all-pass resonance through alpha = 1.
    def sweep_script(name, blocks, block):
        return write_script(tmp, path(name), [(b * block, "cc", 1, b / blocks) for b in range(blocks + 1)])

    noise = path("noise.f32")
    rng.uniform(-1, 1, (2, 16384)).astype(F32).tofile(noise)

    def finite(name):
        def judge(lines):
            data = np.fromfile(path(name), dtype=np.float32)
            return None if finite_words(lines) and np.isfinite(data).all() else "NaN or infinity"
        return judge
    for name, region in (("cutoff", "fil_type=lpf_4p cutoff=100 cutoff_oncc1=9600 resonance=12"),
                         ("apf", "fil_type=apf_1p cutoff=5000 resonance=0 resonance_oncc1=40"),
                         ("hsh", "fil_type=hsh cutoff=2000 fil_gain=12 resonance_oncc1=3 resonance=0")):
        out.append(("sweep " + name, ["filter", "--rate", 44100, "--block", 64, "--region", region, "--channels", 2,
                                      "--in", noise, "--words", 1, "--script", sweep_script(name, 250, 64),
                                      "--out", path(name + ".f32")], finite(name + ".f32")))

    # Four channels pass unchanged while the coefficients still move.
    wide = path("wide.f32")
    rng.uniform(-1, 1, (4, 4096)).astype(F32).tofile(wide)

    def passed(lines):
        words, _ = words_of(lines)
        moved = len({tuple(v[0][:5]) for v in words.values()}) > 2
        same = np.array_equal(np.fromfile(path("wide_out.f32"), dtype=np.float32), np.fromfile(wide, dtype=F32))
        return None if moved and same else "moved %s, unchanged %s" % (moved, same)
    out.append(("four channels", ["filter", "--rate", 48000, "--block", 64, "--region",
                                  "fil_type=lpf_2p cutoff=300 cutoff_oncc1=4800", "--channels", 4, "--in", wide,
                                  "--words", 1, "--script", sweep_script("wide.txt", 60, 64),
                                  "--out", path("wide_out.f32")], passed))

    # An unimplemented type logs once per set-up, however much its cutoff moves.
    def once(lines):
        n = sum("Unimplemented filter type" in l for l in lines)
        return None if n == 1 else "%d error lines" % n
    out.append(("comb logs once", ["filter", "--rate", 44100, "--block", 64, "--region",
                                   "fil_type=comb cutoff=800 resonance=1 cutoff_oncc1=2400", "--channels", 1,
                                   "--impulse", 4096, "--script", sweep_script("comb.txt", 50, 64),
                                   "--out", path("comb.f32")], once))
    return out


# ---------------------------------------------------------------- width, bit reduction, volume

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
    ("width", {"width": 0}), ("width", {"width": -100}), ("width", {"width": 50}), ("width", {"width": 100}),
    ("bitred", {"bitred": 100}), ("bitred", {"decim": 50}), ("bitred", {"decim": 10, "bitred": 40}),
]


def vol_model(rate, block, blocks, pan, channels, events):
    """Per-frame outputs of the volume (and pan) stage for inputs 1/(c+1), and the update flags."""
    _, curves = model_curves()
    vol = DynModel(rate, 0.05, 0.0, 4, 1.0, 1.4125375446227544 if pan else 1.0, 1, -999999999.0, 999999999.0,
                   100 / 127, curves)
    pos = DynModel(rate, 0.05, 0.0, 1, 100.0, 0.0, 0, -100.0, 100.0, 64 / 127, curves)

    def pan_gains(v):
        p = 0.01 * v
        if p == 0:
            return F32(0.70710677), F32(0.70710677)
        return F32(math.cos((p + 1) * math.pi / 4)), F32(math.sin((p + 1) * math.pi / 4))
    g = F32(vol.update(0))
    lr = pan_gains(pos.update(0))
    inputs = [F32(1.0), F32(0.5)] if channels == 2 else [F32(1.0), F32(1.0)]
    out, flags = np.zeros((2, block * blocks), dtype=F32), []
    ev = list(events)
    for b in range(blocks):
        while ev and ev[0][0] <= b * block:
            _, n, v = ev.pop(0)
            (vol if n == 7 else pos).cc(v)
        v0, v_prev = vol.value, vol.value
        p_prev = pos.value
        nv, np_ = vol.update(block), pos.update(block) if pan else pos.value
        moved = nv != v0 or (pan and np_ != p_prev)
        flags.append(int(moved))
        old_g, old_lr = g, lr
        if moved:
            if pan and np_ != p_prev:
                lr = pan_gains(np_)
            g = F32(nv)
        at = b * block
        inv = F32(1.0) / F32(block)
        if not pan:
            step = F32(F32(g - old_g) * inv) if moved else F32(0)
            for c in range(2):
                x = old_g if moved else g
                for i in range(block):
                    out[c][at + i] = inputs[c] * x
                    x = F32(x + step)
            g = x if moved else g
        else:
            if not moved:
                gl, gr = F32(g * lr[0]), F32(g * lr[1])
                out[0][at:at + block] = inputs[0] * gl
                out[1][at:at + block] = inputs[1] * gr
                continue
            dv, dl, dr = (F32(F32(g - old_g) * inv), F32(F32(lr[0] - old_lr[0]) * inv),
                          F32(F32(lr[1] - old_lr[1]) * inv))
            v, l, r = old_g, old_lr[0], old_lr[1]
            for i in range(block):
                out[0][at + i] = F32(inputs[0] * v) * l
                out[1][at + i] = F32(inputs[1] * v) * r
                v, l, r = F32(v + dv), F32(l + dl), F32(r + dr)
            g, lr = v, (l, r)
    return out, flags


# (pan stage, input channels, controller events (frame, controller, value))
VOL_CASES = [
    (False, 2, [(640, 7, 1.0)]),
    (False, 1, [(320, 7, 0.3), (1600, 7, 0.9)]),
    (True, 2, [(640, 7, 0.5), (1280, 10, 0.0)]),
    (True, 1, [(320, 10, 1.0), (3200, 7, 1.0)]),
    (True, 2, []),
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
    with tempfile.TemporaryDirectory() as tmp:
        plain, bad = os.path.join(tmp, "in.f32"), os.path.join(tmp, "bad.f32")
        np.concatenate([left, right]).tofile(plain)
        np.concatenate(hostile).tofile(bad)
        runs = []
        for rate in (44100, 48000):
            for effect, p in FX_CASES:
                region = " ".join("%s=%s" % kv for kv in p.items())
                outp = os.path.join(tmp, "fx%d.f32" % len(runs))
                runs.append(("fx", rate, (effect, p), outp,
                             ["fx", "--effect", effect, "--rate", rate, "--block", 64, "--region", region,
                              "--in", plain if effect == "width" else bad, "--out", outp]))
            for pan, channels, events in VOL_CASES:
                script = write_script(tmp, "vol%d.txt" % len(runs), [(f, "cc", c, v) for f, c, v in events])
                outp = os.path.join(tmp, "vol%d.f32" % len(runs))
                runs.append(("vol", rate, (pan, channels, events), outp,
                             ["vol", "--pan", int(pan), "--rate", rate, "--block", 64, "--blocks", 80, "--channels",
                              channels, "--script", script, "--out", outp]))
        results = run_cases(tool, tmp, [r[-1] for r in runs])
        for (kind, rate, what, outp, _), (code, lines) in zip(runs, results):
            if code != 0:
                print("FAIL %s %s rate %d: exit %d" % (kind, what, rate, code))
                failures += 1
                continue
            if kind == "vol":
                pan, channels, events = what
                want, flags = vol_model(rate, 64, 80, pan, channels, events)
                got = np.fromfile(outp, dtype=np.float32).reshape(2, -1)
                have = [int(l.split()[2]) for l in lines if l.startswith("update")]
                err = np.max(np.abs(got - want))
                if err > 1e-6 or have != flags:
                    print("FAIL vol %s rate %d: max error %g, updates %s vs model %s" % (what, rate, err, have,
                                                                                         flags))
                    failures += 1
                continue
            effect, p = what
            got = np.fromfile(outp, dtype=np.float32).astype(np.float64).reshape(2, n)
            if effect == "width":
                want = model_width(p["width"] / 100, left, right)
            else:
                want = model_bitred(rate, p.get("decim", 0) / 100, p.get("bitred", 0) / 100, *hostile)
            err = max(np.max(np.abs(got[c] - want[c])) for c in range(2))
            if err > 1e-6 or not np.isfinite(got).all():
                print("FAIL %s %s rate %d: max error %g" % (effect, p, rate, err))
                failures += 1
    return failures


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
