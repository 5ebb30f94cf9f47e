#!/usr/bin/python3
"""Hallmere.so through the engine's host (plugin-probe) and measured by fxcheck.py:
exports and description, decay per band, echo density, pre-delay, freeze, sleep,
bypass, room selection through the parameter gate, a rate change by op 2 alone and
a long silence without flush-to-zero from the caller.

usage: hallmere_cli.py PLUGIN_PROBE HALLMERE_SO FXCHECK
"""
import os
import re
import shutil
import sys
import wave

import numpy as np

PROBE, LIBRARY, FXCHECK = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from effect_checks import Checks, run as run_tool, system_folder  # noqa: E402
from fxcheck import echo_density, rt60  # noqa: E402
from wavcheck import read_wav  # noqa: E402

ID = "com.Halvoren.Hallmere"
TINY = np.float32(1e-20)
checks = Checks()
check = checks.check
work, env = system_folder((LIBRARY,))


def run(*args):
    return run_tool(checks, env, *args)


# Normalised values of the physical settings the checks use.
FLAT = {19: 0, 20: 0.757858, 6: 1, 14: 0, 9: 0.75, 11: 0.75, 7: 0, 21: 1,
        0: 0.565411, 2: 0.624196, 4: 0.624196}  # decay 2000 ms, both multipliers 1


def render(name, rate=48000, params=None, script="", impulse=True, seconds=3.0, extra=()):
    out = os.path.join(work, name + ".wav")
    events = os.path.join(work, name + ".events")
    with open(events, "w") as f:
        for number, value in (params or {}).items():
            f.write("0 param %d %r\n" % (number, value))
        f.write(script)
    args = [PROBE, "render", ID, "--rate", str(rate), "--seconds", str(seconds), "--events", events, "--out", out]
    if impulse:
        args += ["--impulse", str(rate // 10)]
    result = run(*(args + list(extra)))
    fields = dict(re.findall(r"(\w+)=(\S+)", result.stdout.splitlines()[-1] if result.stdout else ""))
    return read_wav(out)[1] if os.path.exists(out) else np.zeros((1, 2)), result.stdout, fields


def with_(**changes):
    params = dict(FLAT)
    params.update({int(k[1:]): v for k, v in changes.items()})
    return params


def near(value, want, tolerance):
    return abs(value - want) <= tolerance * want


# Records: exports, description, version and the parameter list.
symbols = run("nm", "-D", "--defined-only", "--with-symbol-versions", LIBRARY).stdout
exported = sorted(line.split()[-1] for line in symbols.splitlines() if " T " in line)
check(exported == ["deleteInstance@@VEXASDK_1.0", "fillVexaPluginInfo@@VEXASDK_1.0",
                   "getNumVexaPlugins@@VEXASDK_1.0", "newInstance@@VEXASDK_1.0"], "exports: %r" % exported)
info = run(PROBE, "info", LIBRARY).stdout.splitlines()
check(info == ["count=1",
               "index=0 id=%s name=Hallmere menu=Halvoren\tHallmere version=- category=0 custom_type=- stray=0" % ID,
               "index=1 result=1 written=0"], "info: %r" % info)
log = run(PROBE, "create", ID).stderr
check("Plugin version: 1979" in log and "range:[0,21]" in log and "initEx: 1" in log, "create log: %s" % log[-800:])

# Decay per band with both multipliers 1, at two rates.
for rate in (44100, 96000):
    samples, _, _ = render("flat%d" % rate, rate, FLAT, seconds=2.2)
    for band in (500, 1000, 2000, 4000):
        t = rt60(samples, rate, band)
        check(near(t, 2.0, 0.10), "rt60 %d Hz at %d: %.3f" % (band, rate, t))

# High multiplier 0.25 at a 2 kHz crossover; low multiplier 4 below 250 Hz.
samples, _, _ = render("high", params=with_(p3=0.366338, p4=0.248393), seconds=2.0)
check(near(rt60(samples, 48000, 2000), 1.0, 0.15), "rt60 2 kHz, high x0.25: %.3f" % rt60(samples, 48000, 2000))
check(rt60(samples, 48000, 8000) < 0.65, "rt60 8 kHz, high x0.25: %.3f" % rt60(samples, 48000, 8000))
samples, _, _ = render("low", params=with_(p0=0.434577, p1=0.624196, p2=1.0), seconds=2.6)
ratio = rt60(samples, 48000, 250) / rt60(samples, 48000, 1000)
check(near(ratio, 2.0, 0.15), "rt60 250 Hz / 1 kHz with low x4: %.3f" % ratio)

# Ballroom 1 as stored, then asleep.
ballroom, _, fields = render("ballroom", seconds=2.0)
check(near(rt60(ballroom, 48000, 1000), 1.292, 0.15), "Ballroom 1 rt60 1 kHz: %.3f" % rt60(ballroom, 48000, 1000))
check(rt60(ballroom, 48000, 8000) < rt60(ballroom, 48000, 1000), "Ballroom 1: 8 kHz not shorter")
check(np.all(ballroom[67200:].astype(np.float32) == TINY), "Ballroom 1 awake after 1.40 s")
again, _, _ = render("ballroom2", seconds=2.0)
check(np.array_equal(ballroom, again), "equal seeds render differently")
other, _, _ = render("seeded", params={12: 0.5}, seconds=0.5)
check(not np.array_equal(ballroom[:24000], other), "another seed renders the same")

# Echo density: 64 pairs build up fast, one pair stays sparse.
flat48, _, _ = render("flat48", 48000, FLAT, seconds=0.8)
density = echo_density(flat48, 48000, 0.1)
t90 = next((t for t, d in density if d >= 0.9), -1.0)
check(0 <= t90 <= 0.2, "ned_t90 with 64 pairs: %.3f" % t90)
sparse, _, _ = render("sparse", params=with_(p21=0), seconds=0.5)
middle = [d for t, d in echo_density(sparse, 48000, 0.1) if 0.05 <= t <= 0.3]
check(np.mean(middle) < 0.4, "ned mean 50-300 ms with one pair: %.3f" % np.mean(middle))

# Pre-delay 100 ms: the same response 4800 frames later, until the tail ends.
delayed, _, _ = render("delayed", params=with_(p7=0.447214), seconds=0.8)
check(np.array_equal(delayed[4800 + 4800:], flat48[4800:-4800]), "pre-delay 100 ms is not an exact shift")

# Freeze 0.5 s after the impulse holds the level; a second impulse changes nothing;
# released, the tail decays at the set time again.
def freeze_run(name, second, seconds):
    """Impulses at 0.1 s (and 2 s), freeze at 0.6 s, release at 5.9 s if the render lasts."""
    total = int(48000 * seconds)
    signal = np.zeros((total, 2), dtype=np.int16)
    signal[4800] = 32767
    if second:
        signal[96000] = 32767
    path = os.path.join(work, name + "-in.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(signal.astype("<i2").tobytes())
    script = "28800 param 13 1\n" + ("283200 param 13 0\n" if total > 283200 else "")
    samples, _, _ = render(name, params=FLAT, script=script, impulse=False, seconds=seconds, extra=("--in", path))
    return samples


frozen = freeze_run("frozen", False, 8.0)
rms = [np.sqrt(np.mean(frozen[s:s + 4800] ** 2)) for s in range(33600, 33600 + 48 * 4800, 4800)]
spread = 20 * np.log10(max(rms) / min(rms))
check(spread <= 1.0, "frozen level moves %.2f dB" % spread)
check(np.array_equal(freeze_run("frozen2", True, 2.5), frozen[:120000]),
      "a second impulse during freeze changed the tail")
released = rt60(frozen[283200 + 2400:], 48000, 1000)
check(near(released, 2.0, 0.15), "released tail rt60: %.3f" % released)
check(np.any(frozen[278000:283000].astype(np.float32) != TINY), "asleep while frozen")

# Bypass: dry 0 is exact silence, dry 1 is the input; silence after prepare is 1e-20.
quiet, _, _ = render("bypass0", params={18: 1, 19: 0}, seconds=0.5)
check(not quiet.any(), "bypass with dry 0 is not silent")
passed, _, _ = render("bypass1", params={18: 1, 19: 2.0 ** -0.4}, seconds=0.5)
want = np.zeros_like(passed)
want[4800] = 1.0
check(np.max(np.abs(passed - want)) <= 1e-6, "bypass with dry 1: %g" % np.max(np.abs(passed - want)))
silent, _, _ = render("silent", impulse=False, seconds=0.5)
check(np.all(silent.astype(np.float32) == TINY), "silent input does not give 1e-20")

# Rooms through the parameter gate: a lone controller 64 selects and reports.
CATHEDRAL = [0.694005, 0, 0.297817, 0.740007, 0.173997, 0.62, 0.95, 0.2, 0.103147, 0.791667, 0.899003, 0.791667,
             0, 0, 0, 0, 0.014765, 0.15]
RECITAL2 = [0.392943, 0.499805, 0.306706, 0.658017, 0.173997, 0.63, 0.9, 0.141421, 0.20287, 0.776594, 0.779004,
            0.785464, 0, 0, 0, 0, 0.014094, 0.26]
BALLROOM1 = [0.482941, 0.241807, 0.297817, 0.713002, 0.173997, 0.35, 0.94, 0.109545, 0.103147, 0.791667, 0.897995,
             0.791667, 0, 0, 0, 0, 0.014094, 0.5]


def room_events(script):
    _, stdout, _ = render("room", script=script, impulse=False, seconds=0.2, extra=("--gate",))
    return [line.split()[1:] for line in stdout.splitlines() if line.startswith("out_event=")]


for value, room in ((2.0, CATHEDRAL), (12.7, RECITAL2), (13, BALLROOM1), (-1, BALLROOM1)):
    lines = room_events("4800 param 64 %r\n" % value)
    ok = len(lines) == 18 and all(int(n) == i and abs(float(v) - room[i]) < 1e-6 for i, (_, n, v) in enumerate(lines))
    check(ok, "controller 64 = %r: %r" % (value, lines))
check(room_events("4800 param 64 2\n4800 param 6 0.5\n") == [], "controller 64 beside another event acted")

# A rate given by op 2 alone: the instance runs at 96 kHz as one prepared there.
moved, _, _ = render("moved", 48000, with_(p7=0.447214), script="0 rate 96000\n", seconds=2.6, impulse=False,
                     extra=("--impulse", "9600"))
fresh, _, _ = render("fresh", 96000, with_(p7=0.447214), seconds=1.3)
for band in (1000, 4000):
    a, b = rt60(moved, 96000, band), rt60(fresh, 96000, band)
    check(near(a, b, 0.02), "rt60 %d Hz after op 2: %.3f, prepared at 96 kHz: %.3f" % (band, a, b))
onset = [int(np.argmax(np.abs(s[9601:, 0]) > 1e-4)) for s in (moved, fresh)]
check(onset[0] == onset[1] and onset[0] >= 9600, "pre-delay after op 2: %r" % onset)

# A minute of silence after an impulse with the caller's flush modes cleared.
_, stdout, fields = render("denormal", seconds=60.0, extra=("--no-ftz",))
check(fields.get("mxcsr_changed") == "0", "denormal run: %r" % fields)
check(run("/usr/bin/python3", FXCHECK, "subnormals", os.path.join(work, "denormal.wav")).stdout.strip()
      == "subnormals=0", "subnormals in the tail")

shutil.rmtree(work, ignore_errors=True)
checks.finish()
