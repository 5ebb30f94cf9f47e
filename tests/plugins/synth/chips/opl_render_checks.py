#!/usr/bin/python3
"""Scenario checks of the OPL chips through chip-render and measure.py.

usage: opl_render_checks.py <chip-render> <measure.py> <fixtures folder> <check>

Each scenario script in the fixtures folder names the YM3812; the checks run it on
the other chips as well by rewriting its chip line.
"""
import os
import subprocess

import numpy as np

from chipcheck import CHECK, CHIP_RENDER, FIXTURES, MEASURE, OUT, expect_near, fail, measure  # noqa: F401

CHIPS = ("ym3526", "ym3812", "ymf262")
RATE = 39375000 / 11 / 72  # = 157500000 / 11 / 288 frames per second
DB_PER_UNIT = 20 * np.log10(2) / 32  # one envelope unit is 1/32 octave


def render(fixture, chip):
    """Renders the fixture on `chip`; returns (wav path, chip-render's report)."""
    with open(os.path.join(FIXTURES, fixture)) as f:
        text = f.read().replace("chip ym3812\n", "chip %s\n" % chip, 1)
    script = os.path.join(OUT, "%s-%s" % (chip, fixture))
    with open(script, "w") as f:
        f.write(text)
    wav = script + ".wav"
    r = subprocess.run([CHIP_RENDER, script, "-o", wav], capture_output=True, text=True)
    if r.returncode != 0:
        fail("%s on %s: %s" % (fixture, chip, r.stderr))
    return wav, r.stdout


def run_measure(*args):
    r = subprocess.run([MEASURE, *args], capture_output=True, text=True)
    if r.returncode != 0:
        fail("measure.py %s: %s" % (" ".join(args), r.stderr))
    return r.stdout


def check_pitch():
    for chip in CHIPS:
        wav, report = render("opl-a440.txt", chip)
        if "native rate 49715.909091 Hz" not in report:
            fail("%s: exact native rate not reported: %s" % (chip, report))
        expect_near("%s fnum 580 block 4 f0" % chip, float(run_measure("f0", wav)), 439.99, 0.02)
        wav, _ = render("opl-a880-mult2.txt", chip)
        expect_near("%s mult 2 f0" % chip, float(run_measure("f0", wav)), 879.98, 0.04)
    # The YMF262 without NEW sends every channel to both outputs.
    rate, frames = measure.read_wav(os.path.join(OUT, "ymf262-opl-a440.txt.wav"))
    if frames.shape[1] != 2 or not np.array_equal(frames[:, 0], frames[:, 1]) or not np.any(frames[:, 0]):
        fail("ymf262: outputs 0 and 1 differ or are silent")


def check_release():
    expected = -3 / 64 * DB_PER_UNIT * RATE
    for chip in CHIPS:
        slope = float(run_measure("slope", render("opl-release.txt", chip)[0]))
        expect_near("%s release dB/s" % chip, slope, expected, 0.05 * abs(expected))


def check_tremolo():
    for chip in CHIPS:
        out = run_measure("period", "--envelope", render("opl-tremolo.txt", chip)[0])
        expect_near("%s tremolo period (frames)" % chip, int(out.split()[0]), 13440, 0.005 * 13440)


def check_vibrato():
    for chip in CHIPS:
        wav, _ = render("opl-vibrato.txt", chip)
        rows = [line.split() for line in run_measure("f0", "--track", wav).splitlines()]
        t = np.array([float(r[0]) for r in rows])
        f = np.array([float(r[1]) for r in rows])
        if f.max() - f.min() < 4:
            fail("%s: no vibrato in the pitch track" % chip)
        step = 1e-3
        grid = np.arange(t[0], t[-1], step)
        lag = measure.period(np.interp(grid, t, f))
        expect_near("%s vibrato period (frames)" % chip, lag * step * RATE, 8192, 0.01 * 8192)


CHECKS = {
    "pitch": check_pitch,
    "release": check_release,
    "tremolo": check_tremolo,
    "vibrato": check_vibrato,
}

if __name__ == "__main__":
    CHECKS[CHECK]()
