#!/usr/bin/python3
"""Impulsar.so through the engine's plug-in host (plugin-probe): exports, parameter
lists, Simple and Room against a float64 oracle for many ways of cutting the stream,
responses that the host converts, cannot find or cannot read, and the Room at 96
and 192 kHz.

usage: impulsar_cli.py PLUGIN_PROBE IMPULSAR_SO FXCHECK MAKE_IR [group]
groups: records, simple, room (all when none is given)
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from scipy.signal import fftconvolve

PROBE, LIBRARY, FXCHECK, MAKE_IR = sys.argv[1:5]
GROUP = sys.argv[5] if len(sys.argv) > 5 else "all"
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.dirname(os.path.abspath(MAKE_IR)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from effect_checks import Checks, run as run_tool, system_folder  # noqa: E402
from make_ir import make_ir, write_wav  # noqa: E402
from wavcheck import read_wav  # noqa: E402

SIMPLE = "com.Halvoren.Vexa.Convolver.Simple"
ROOM = "com.Halvoren.Vexa.Convolver.Room"
BOUND = 1e-6
ALSA = "/usr/share/sounds/alsa"
checks = Checks()
check = checks.check
work, env = system_folder((LIBRARY,))


def run(*args):
    return run_tool(checks, env, *args)


def path(name):
    return os.path.join(work, name)


def render(name, ident, settings, source, rate=48000, extra=()):
    """(output samples, stdout, stderr) of one render of the WAV file `source`."""
    out = path(name + ".wav")
    result = run(PROBE, "render", ident, "--settings", settings, "--in", source, "--rate", rate,
                 "--out", out, *extra)
    samples = read_wav(out)[1] if os.path.exists(out) else np.zeros((1, 2))
    return samples, result.stdout, result.stderr


def params(stdout):
    return {int(k): float(v) for k, v in re.findall(r"^param(\d+)=(\S+)$", stdout, re.M)}


def oracle(x, ir, dry, wet):
    """dry * x + wet * conv(x, ir) per channel in float64, cut to the input length."""
    y = np.zeros_like(x)
    for c in range(x.shape[1]):
        y[:, c] = dry * x[:, c] + wet * fftconvolve(x[:, c], ir[c % ir.shape[0]].astype(np.float64))[:len(x)]
    return y


def error(got, want):
    return float(np.max(np.abs(got[:len(want), :want.shape[1]] - want)))


# Input: the two ALSA voices at peak 0.5 and 3 s of silence; the 3 s response with its
# direct sound at 10 ms.
X = path("x.wav")
subprocess.run(["sox", "-M", os.path.join(ALSA, "Front_Center.wav"), os.path.join(ALSA, "Front_Left.wav"),
                "-e", "floating-point", "-b", "32", X, "gain", "-n", "-6.0206", "pad", "0", "3"], check=True)
x = read_wav(X)[1]
IR = path("ir.wav")
ir = make_ir(144000, 48000, 1, 480)
write_wav(IR, ir, 48000)


def records():
    symbols = run("nm", "-D", "--defined-only", "--with-symbol-versions", LIBRARY).stdout
    exported = sorted(line.split()[-1] for line in symbols.splitlines() if " T " in line)
    check(exported == ["deleteInstance@@VEXASDK_1.0", "fillVexaPluginInfo@@VEXASDK_1.0",
                       "getNumVexaPlugins@@VEXASDK_1.0", "newInstance@@VEXASDK_1.0"], "exports: %r" % exported)
    cases = [(ROOM, IR + "|0.3|0.8|0.2|0.7|0.5", [0.3, 0.8, 0.5, 0.2, 0.7, 0.5], True),
             (SIMPLE, IR + "|x|0.4", [0.0, 0.4, 0.5], True),
             (SIMPLE, "|0.3", [0.3, 0.1, 0.5], False),
             (ROOM, "", [0.0, 0.1, 0.5, 0.0, 0.5, 1.0], False)]
    for ident, settings, want, opens in cases:
        result = run(PROBE, "create", ident, "--settings", settings)
        got = params(result.stdout)
        check(len(got) == len(want) and all(abs(got.get(i, 9) - v) < 1e-6 for i, v in enumerate(want)),
              "%s %r: %r" % (ident, settings, got))
        check(("host_open_audiofile" in result.stderr) == opens, "%s %r: open request logged: %s"
              % (ident, settings, "host_open_audiofile" in result.stderr))


def simple():
    # Every way of cutting the stream gives 0.25 x + 0.5 conv(x, ir).
    want = oracle(x, ir, 0.25, 0.5)
    for blocks in ("1", "3", "64", "256", "1000", "1024", "4096", "random:5"):
        y, out, _ = render("simple-" + blocks.replace(":", ""), SIMPLE, IR + "|0.25|1", X,
                           extra=("--block", blocks, "--max-block", 4096))
        check("rc=0 latency=0 tail=0" in out, "blocks %s: %s" % (blocks, out[-200:]))
        e = error(y, want)
        check(e <= BOUND, "Simple, blocks %s: max error %.3g" % (blocks, e))

    # Four channels: both pairs convolved with the same response.
    y, _, _ = render("simple-4", SIMPLE, IR + "|0.25|1", X, extra=("--ins", 4, "--outs", 4, "--block", 512))
    four = np.concatenate([want, want], axis=1)
    check(y.shape[1] == 4 and error(y, four) <= BOUND, "Simple on 4 channels: %.3g" % error(y, four))

    # A 44.1 kHz copy of the response is converted by the host and rings its 3 s.
    ir441 = path("ir441.wav")
    write_wav(ir441, make_ir(132300, 44100, 1, 441), 44100)
    click = path("click.wav")
    signal = np.zeros((48000 * 4, 2), dtype=np.float32)
    signal[0] = 1.0
    write_wav(click, signal.T.copy(), 48000)
    y, _, err = render("ring", SIMPLE, ir441 + "|0|2", click)
    check("requested sr: 48000 file:44100" in err, "no conversion logged")
    loud = np.nonzero(np.abs(y[:, 0]) > 1e-9)[0]
    length = (loud[-1] + 1) / 48000.0 if len(loud) else 0.0
    check(abs(length - 3.0) <= 0.010, "the converted response rings %.4f s" % length)

    # A missing response, and a text file named .wav: dry output only.
    y, _, err = render("missing", SIMPLE, path("nothing.wav") + "|0.3|1", X)
    check("Plugin requests a file that doesnt exist *%s*" % path("nothing.wav") in err, "missing file not logged")
    check(np.array_equal(y.astype(np.float32), (x * np.float32(0.3)).astype(np.float32)), "missing: not dry")
    text = path("text.wav")
    with open(text, "w") as f:
        f.write("not audio\n")
    y, _, err = render("text", SIMPLE, text + "|0.3|1", X)
    check("problem B reading:" in err, "unreadable file not logged")
    check(np.array_equal(y.astype(np.float32), (x * np.float32(0.3)).astype(np.float32)), "text file: not dry")

    # A file reference to a good and then a missing file keeps the first convolution.
    y, _, _ = render("refs", SIMPLE, "|0|1", X, extra=("--file-ref", IR + "@0", "--file-ref", path("gone.wav") + "@24000"))
    e = error(y, oracle(x, ir, 0.0, 0.5))
    check(e <= BOUND, "file references: %.3g" % e)


def room():
    # Defaults with dry 0, wet 1 equal Simple.
    y, out, _ = render("room", ROOM, IR + "|0|1", X, extra=("--block", "random:7", "--max-block", 1024))
    e = error(y, oracle(x, ir, 0.0, 0.5))
    check(e <= BOUND, "Room at its defaults: %.3g" % e)

    # At 96 and 192 kHz the click's direct sound lands at 10 ms; nothing above 24 kHz.
    for rate in (96000, 192000):
        response = path("ir%d.wav" % rate)
        # A clear direct sound at 10 ms, a quiet tail from 20 ms on.
        tail = np.random.default_rng(2).standard_normal((2, rate // 2)) * 0.02
        tail *= np.exp(-np.arange(rate // 2) / (0.1 * rate))
        tail[:, :rate // 50] = 0.0
        tail[:, rate // 100] = 1.0
        write_wav(response, tail.astype(np.float32), rate)
        click = path("click%d.wav" % rate)
        signal = np.zeros((rate // 2, 2), dtype=np.float32)
        signal[0] = 1.0
        write_wav(click, signal.T.copy(), rate)
        y, _, _ = render("room%d" % rate, ROOM, response + "|0|2", click, rate=rate)
        peak = int(np.argmax(np.abs(y[:int(0.015 * rate), 0])))
        check(abs(peak - rate // 100) <= 2, "%d Hz: direct sound at frame %d" % (rate, peak))
        noise = path("noise%d.wav" % rate)
        rng = np.random.default_rng(3)
        write_wav(noise, rng.uniform(-0.5, 0.5, (2, rate // 2)).astype(np.float32), rate)
        y, _, _ = render("roomnoise%d" % rate, ROOM, response + "|0|2", noise, rate=rate)
        spectrum = np.abs(np.fft.rfft(y[rate // 10:, 0] * np.hanning(len(y) - rate // 10)))
        freqs = np.fft.rfftfreq(len(y) - rate // 10, 1.0 / rate)
        ratio = 20 * np.log10(np.max(spectrum[freqs > 24500]) / np.max(spectrum))
        check(ratio < -80.0, "%d Hz: %.1f dB above 24 kHz" % (rate, ratio))


if GROUP in ("all", "records"):
    records()
if GROUP in ("all", "simple"):
    simple()
if GROUP in ("all", "room"):
    room()
# Passing runs leave nothing behind; failing ones keep their folder to look at.
if not checks.failures:
    shutil.rmtree(work, ignore_errors=True)
checks.finish()
