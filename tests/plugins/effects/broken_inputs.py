#!/usr/bin/python3
"""What broken files and broken input do to the effects, through the engine's plug-in host
(plugin-probe) and conv-render.

responses: "Simple", "Room" and conv-render given a response holding a NaN, +Inf or -Inf
sample, a cut data chunk, no frames, or more frames than the length limit: each logs its
line and gives finite output, dry where the response is refused.
input: Beatecho, Hallmere, Simple and Room fed blocks of 1e30, NaN, +Inf and -Inf give
finite output held to what input at the shared input limit gives.

usage: broken_inputs.py PLUGIN_PROBE CONV_RENDER IMPULSAR_SO BEATECHO_SO HALLMERE_SO FXCHECK MAKE_IR
"""
import os
import struct
import sys

import numpy as np

PROBE, CONV_RENDER, IMPULSAR, BEATECHO, HALLMERE, FXCHECK, MAKE_IR = sys.argv[1:8]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.dirname(os.path.abspath(MAKE_IR)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from effect_checks import Checks, run as run_tool, system_folder  # noqa: E402
from make_ir import make_ir, write_wav  # noqa: E402
from wavcheck import read_wav  # noqa: E402

SIMPLE = "com.Halvoren.Vexa.Convolver.Simple"
ROOM = "com.Halvoren.Vexa.Convolver.Room"
RATE = 8000  # the length limit is 60 s at the response's rate: a small rate keeps files small
LIMIT_SECONDS = 60
INPUT_LIMIT = 64.0
checks = Checks()
check = checks.check
work, env = system_folder((IMPULSAR, BEATECHO, HALLMERE))


def path(name):
    return os.path.join(work, name)


def render(ident, name, source, settings=None):
    out = path(name + ".out.wav")
    args = [PROBE, "render", ident, "--in", source, "--rate", RATE, "--out", out]
    if settings is not None:
        args += ["--settings", settings]
    result = run_tool(checks, env, *args)
    samples = read_wav(out)[1] if os.path.exists(out) else np.full((1, 2), np.nan)
    return samples, result.stderr


def cut_wav(path_, channels, rate, keep_frames):
    """A float WAV whose data chunk claims every frame but holds only keep_frames."""
    write_wav(path_, channels, rate)
    with open(path_, "r+b") as f:
        f.truncate(44 + keep_frames * 4 * channels.shape[0])


# Input: a second of noise at 0.25 then a second of silence.
rng = np.random.default_rng(7)
x = np.zeros((2, 2 * RATE), dtype=np.float32)
x[:, :RATE] = rng.uniform(-0.25, 0.25, (2, RATE))
X = path("x.wav")
write_wav(X, x, RATE)
ir = make_ir(2000, RATE, 3, 10)

# ---- responses ----
bad = {}
for label, value in (("nan", np.nan), ("pinf", np.inf), ("ninf", -np.inf)):
    h = ir.copy()
    h[1, 700] = value
    bad[label] = (h, "impulse response %s: 1 non-finite samples" % path(label + ".wav"))
    write_wav(path(label + ".wav"), h, RATE)
write_wav(path("empty.wav"), np.zeros((2, 0), dtype=np.float32), RATE)
cut_wav(path("cut.wav"), ir, RATE, 1234)
write_wav(path("long.wav"), np.zeros((2, LIMIT_SECONDS * RATE + 1), dtype=np.float32), RATE)
# The engine refuses non-finite sample data when it opens the file for the plug-in,
# naming the first such sample; conv-render reads the file itself and the response
# check names it.
opened = {label: "%s refused: sample %s at frame 700 of channel 2" % (path(label + ".wav"), word)
          for label, word in (("nan", "nan"), ("pinf", "inf"), ("ninf", "-inf"))}
cases = [(label, True, line) for label, (h, line) in bad.items()]
cases += [("empty", True, "impulse response %s: empty: dry" % path("empty.wav")),
          ("long", True, "impulse response %s: %d frames" % (path("long.wav"), LIMIT_SECONDS * RATE + 1)),
          ("cut", False, "impulse response %s: cut at frame 1234" % path("cut.wav"))]

for label, refused, line in cases:
    source = path(label + ".wav")
    for ident in (SIMPLE, ROOM):
        # dry 1, wet 1: a refused response leaves the input as it came.
        y, err = render(ident, label + ident[-4:], X, source + "|1|1")
        name = "%s %s" % (ident.split(".")[-1], label)
        want = opened.get(label, line)
        check(want in err, "%s: no line %r in %s" % (name, want, err[-800:]))
        check(bool(np.all(np.isfinite(y))), "%s: non-finite output" % name)
        n = min(len(y), x.shape[1])
        dry_error = float(np.max(np.abs(y[:n, :2].T - x[:, :n]))) if n else 1.0
        if refused:
            check(dry_error < 1e-6, "%s: refused response is not dry (%g)" % (name, dry_error))
        else:
            check(dry_error > 1e-3, "%s: the cut response is not used" % name)
    out = path(label + ".conv.raw")
    result = run_tool(checks, env, CONV_RENDER, "convolve", "--ir", source, "--in", X, "--out", out,
                      "--block", "256")
    check(line in result.stderr, "conv-render %s: no line %r in %s" % (label, line, result.stderr[-800:]))
    y = np.fromfile(out, dtype="<f4") if os.path.exists(out) else np.array([np.nan])
    check(bool(np.all(np.isfinite(y))) and len(y) == x.size, "conv-render %s: output not finite" % label)
    if refused:
        check(bool(np.all(y == 0.0)), "conv-render %s: refused response gives wet signal" % label)
        check("refused=1" in result.stdout, "conv-render %s: %s" % (label, result.stdout))
    else:
        check(float(np.max(np.abs(y))) > 1e-3, "conv-render %s: the cut response is not used" % label)

# ---- input ----
write_wav(path("ir.wav"), ir, RATE)


def with_blocks(fill):
    """The input with blocks of 300 frames replaced by fill(value) at four places."""
    v = x.copy()
    for i, value in enumerate((1e30, np.nan, np.inf, -np.inf)):
        v[:, 1000 + 1500 * i:1300 + 1500 * i] = fill(value)
    return v


broken = path("broken.wav")
write_wav(broken, with_blocks(lambda value: value), RATE)
# The same places at the input limit: what the guard may at most let through.
held = path("held.wav")
write_wav(held, with_blocks(lambda value: 0.0 if np.isnan(value) else np.copysign(INPUT_LIMIT, value)), RATE)
effects = [("Beatecho", "com.Tessiv.Delay", None), ("Hallmere", "com.Halvoren.Hallmere", None),
           ("Simple", SIMPLE, path("ir.wav") + "|1|1"), ("Room", ROOM, path("ir.wav") + "|1|1")]
for name, ident, settings in effects:
    y, _ = render(ident, name + ".broken", broken, settings)
    ref, _ = render(ident, name + ".held", held, settings)
    finite = bool(np.all(np.isfinite(y)))
    check(finite, "%s: non-finite output from broken input" % name)
    peak, bound = float(np.max(np.abs(y))), float(np.max(np.abs(ref)))
    check(finite and 0.0 < bound < 1e4 and peak <= 1.01 * bound,
          "%s: output peak %g above the limit's %g" % (name, peak, bound))

checks.finish()
