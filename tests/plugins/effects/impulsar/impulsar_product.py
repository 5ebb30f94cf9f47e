#!/usr/bin/python3
"""Simple and Room in a product's effect slot, through libCastine and castine-probe:
the host inputs pass an instrument program "Thru" to the first aux bus, whose effect
slot convolves them; the output is measured against a float64 oracle.

usage: impulsar_product.py CASTINE_PROBE STAGE_DIR DASKELL_STAGE_PY FXCHECK MAKE_IR
"""
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.signal import fftconvolve

sys.dont_write_bytecode = True  # keep the source tree free of caches
PROBE, STAGE, STAGE_PY, FXCHECK, MAKE_IR = sys.argv[1:6]
for module in (STAGE_PY, FXCHECK, MAKE_IR):
    sys.path.insert(0, os.path.dirname(os.path.abspath(module)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import impulsar_setup  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from effect_checks import Checks, run  # noqa: E402
from make_ir import make_ir, write_wav  # noqa: E402
from wavcheck import read_wav  # noqa: E402

TMP = os.environ["TMPDIR"]
LSAN = os.path.join(os.path.dirname(os.path.abspath(STAGE_PY)), "castine-probe.lsan")
BOUND = 1e-6
checks = Checks()
check = checks.check

ROOTS = []


def product(kind, settings):
    """A fresh root whose product runs the effect `kind` with `settings` on aux bus 0."""
    root = impulsar_setup.product(STAGE, TMP, kind, settings)
    ROOTS.append(root.base)
    return root


def probe(root, *args):
    env = root.env(LSAN_OPTIONS="suppressions=" + os.path.abspath(LSAN))
    result = run(checks, env, PROBE, *args, cwd=root.base)
    return result, dict(re.findall(r"^(\w+)=(\S*)$", result.stdout, re.M))


def render(root, source, rate, block, seconds):
    out = os.path.join(root.base, "y.wav")
    result, fields = probe(root, "render", "--product", root.product, "--ins", 2, "--in", source, "--sr", rate,
                           "--max-block", block, "--seconds", seconds, "--out", out)
    rcs = {k: v for k, v in fields.items() if k.startswith("rc")}
    check(rcs and all(v == "0" for v in rcs.values()) and fields.get("nonzero_rc") == "0",
          "render rcs: %r" % fields)
    log = root.read("CastineEngine_castine-probe.log") or ""
    return (read_wav(out)[1] if os.path.exists(out) else np.zeros((1, 2))), log


DELAY = 3


def t30(y, rate):
    """Schroeder T30 of the wet response's left channel in seconds."""
    energy = np.cumsum(y[::-1, 0].astype(np.float64) ** 2)[::-1]
    decay = 10 * np.log10(energy / energy[0] + 1e-300)
    start, end = np.argmax(decay <= -5.0), np.argmax(decay <= -35.0)
    slope = np.polyfit(np.arange(start, end) / rate, decay[start:end], 1)[0]
    return -60.0 / slope


# The voices start after 0.5 s: a fresh slot fades its aux send in over its first
# blocks, and that ramp is not the effect's.
work = make_root(STAGE, TMP).base
X = os.path.join(work, "x.wav")
ALSA = "/usr/share/sounds/alsa"
subprocess.run(["sox", "-M", os.path.join(ALSA, "Front_Center.wav"), os.path.join(ALSA, "Front_Left.wav"),
                "-e", "floating-point", "-b", "32", X, "gain", "-n", "-6.0206", "pad", "0.5", "3"], check=True)
x = read_wav(X)[1]
IR = os.path.join(work, "ir.wav")
ir = make_ir(144000, 48000, 1, 480)
write_wav(IR, ir, 48000)
want = np.stack([0.5 * fftconvolve(x[:, c], ir[c].astype(np.float64)) for c in range(2)], axis=1)

def first_start():
    """The first start lists both effects in the cache; create reports no latency."""
    root = product("Simple", IR + "|0|1")
    _, fields = probe(root, "create", "--product", root.product)
    check(fields.get("latency_frames") == "0", "create: %r" % fields)
    cache = root.read("plugins.cache") or ""
    for ident in ("com.Halvoren.Vexa.Convolver.Simple", "com.Halvoren.Vexa.Convolver.Room"):
        check(any(line.startswith(ident + ":") for line in cache.splitlines()), "plugins.cache lacks " + ident)


def against_oracle(kind, settings, block):
    y, log = render(product(kind, settings), X, 48000, block, 7)
    y = y[DELAY:]  # the engine's output trails the host's by three frames
    e = float(np.max(np.abs(y[:, :2] - want[:len(y)])))
    check(e <= BOUND, "%s, block %d: max error %.3g" % (kind, block, e))
    check("host_open_audiofile v1979" in log and IR in log, "%s: no open request logged" % kind)
    errors = [line for line in log.splitlines() if line.startswith("E:")]
    check(not errors, "%s: error lines: %s" % (kind, "\n".join(errors)[:600]))


# Room size 1 on a click: T30 1.414 times that of size 0.5.
click = os.path.join(work, "click.wav")
signal = np.zeros((2, 48000 * 4), dtype=np.float32)
signal[:, 4800] = 1.0
write_wav(click, signal, 48000)


def room_size(size):
    return t30(render(product("Room", IR + "|0|1|0|%s|1" % size), click, 48000, 256, 4)[0], 48000)


# At 96 kHz with a 96 kHz response the click's direct sound lands at 10 ms.
ir96 = os.path.join(work, "ir96.wav")
tail = np.random.default_rng(2).standard_normal((2, 48000)) * 0.02 * np.exp(-np.arange(48000) / 9600.0)
tail[:, :1920] = 0.0
tail[:, 960] = 1.0
write_wav(ir96, tail.astype(np.float32), 96000)
click96 = os.path.join(work, "click96.wav")
write_wav(click96, signal[:, :48000], 96000)


def direct_at_96k():
    y, _ = render(product("Room", ir96 + "|0|1"), click96, 96000, 256, 0.5)
    peak = int(np.argmax(np.abs(y[:5760, 0])))
    check(abs(peak - 4800 - 960) <= 2, "96 kHz: direct sound at frame %d" % peak)


# Full-scale noise through 2 s of full-scale noise at wet 1 sums to hundreds: what
# the engine hands the host is held at +24 dB over full scale, and said once.
noise_ir = os.path.join(work, "noise_ir.wav")
write_wav(noise_ir, np.random.default_rng(5).uniform(-1.0, 1.0, (2, 96000)).astype(np.float32), 48000)
noise = os.path.join(work, "noise.wav")
write_wav(noise, np.random.default_rng(6).uniform(-1.0, 1.0, (2, 48000 * 3)).astype(np.float32), 48000)


def held_at_the_ceiling():
    ceiling = 10 ** (24 / 20)
    y, log = render(product("Simple", noise_ir + "|0|1"), noise, 48000, 256, 3)
    peak = float(np.max(np.abs(y)))
    check(np.all(np.isfinite(y)) and peak <= ceiling * 1.0001, "noise through noise: peak %.2f" % peak)
    check(peak >= ceiling * 0.99, "noise through noise: held, not silenced (%.2f)" % peak)
    held = [l for l in log.splitlines() if " Engine: its output went past the ceiling of +24 dB over full scale" in l]
    check(len(held) == 1, "noise through noise: one line for the held output: %s" % held[:3])


# Each run starts an engine that spends most of its time waiting on devices; the runs
# share nothing, so they overlap.
with ThreadPoolExecutor(max_workers=4) as pool:
    jobs = [pool.submit(first_start), pool.submit(direct_at_96k), pool.submit(held_at_the_ceiling)]
    jobs += [pool.submit(against_oracle, kind, settings, block)
             for kind, settings in (("Simple", IR + "|0|1"), ("Room", IR + "|0|1|0|0.5|1"))
             for block in (64, 256, 1024)]
    sizes = [pool.submit(room_size, size) for size in ("0.5", "1")]
    for job in jobs:
        job.result()
    ratio = sizes[1].result() / sizes[0].result()
check(abs(ratio / 1.414 - 1.0) <= 0.03, "T30 ratio for size 1: %.4f" % ratio)

# Passing runs leave nothing behind; failing ones keep their folders to look at.
if not checks.failures:
    for folder in ROOTS + [work]:
        shutil.rmtree(folder, ignore_errors=True)
checks.finish()
