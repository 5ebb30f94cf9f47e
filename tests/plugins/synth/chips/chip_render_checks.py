#!/usr/bin/python3
"""Checks of chip-render and measure.py on the scenario scripts in tests/fixtures/chips.

usage: chip_render_checks.py <chip-render> <measure.py> <fixtures folder> <check>
"""
import glob
import os
import subprocess

import numpy as np

from chipcheck import CHECK, CHIP_RENDER, FIXTURES, MEASURE, OUT, expect_near, fail, measure, render  # noqa: F401

PERIOD_RATE = 3579545 / 72  # OPLL sample periods per second


def run_measure(*args):
    r = subprocess.run([MEASURE, *args], capture_output=True, text=True)
    if r.returncode != 0:
        fail("measure.py %s: %s" % (" ".join(args), r.stderr))
    return r.stdout


def check_tables():
    r = subprocess.run([CHIP_RENDER, "--tables"], capture_output=True, text=True)
    rows = {}
    for line in r.stdout.splitlines():
        name, _, values = line.partition(":")
        rows[name] = values.split()
    if r.returncode != 0 or rows.get("rebuild") != ["unchanged"]:
        fail("a second build changed the tables")
    log_sin = [int(v) for v in rows["logSin"]]
    exp = [int(v) for v in rows["exp"]]
    wave = [[int(v) for v in rows["wave%d" % i]] for i in range(8)]
    if [log_sin[i] for i in (0, 1, 128, 248, 255)] != [2137, 1731, 127, 0, 0]:
        fail("logSin entries")
    if [exp[i] for i in (0, 1, 128, 255)] != [1018, 1013, 420, 0]:
        fail("exp entries")
    if wave[0][0] != 2137 or wave[0][512] != 0x8859:
        fail("wave row 0")
    if any(v != 0x0C00 for v in wave[1][512:]):
        fail("wave row 1")
    if any(v != 0 for v in wave[6][:512]) or any(v != 0x8000 for v in wave[6][512:]):
        fail("wave row 6")
    print("tables ok")


def check_pitch():
    r = subprocess.run([CHIP_RENDER, os.path.join(FIXTURES, "opll-a440.txt"), "--sum", "18", "-o",
                        os.path.join(OUT, "a.wav")], capture_output=True, text=True)
    if r.returncode != 0 or "49715.902778" not in r.stdout:
        fail("exact rate not printed: " + r.stdout + r.stderr)
    expect_near("A440 f0", float(run_measure("f0", os.path.join(OUT, "a.wav"))), 439.99, 0.02)
    expect_near("mult 2 f0", float(run_measure("f0", render("opll-a880-mult2.txt", "--sum", "18"))), 879.98, 0.04)


def check_release():
    slope = float(run_measure("slope", render("opll-release.txt", "--sum", "18")))
    expected = -3 / 128 * (20 * np.log10(2) / 16) * PERIOD_RATE
    expect_near("release dB/s", slope, expected, 0.05 * abs(expected))


def check_tremolo():
    frames = int(run_measure("period", "--envelope", render("opll-tremolo.txt", "--sum", "18")).split()[0])
    expect_near("tremolo period (periods)", frames, 13440, 0.005 * 13440)


def check_vibrato():
    wav = render("opll-vibrato.txt", "--sum", "18")
    rows = [line.split() for line in run_measure("f0", "--track", wav).splitlines()]
    t = np.array([float(r[0]) for r in rows])
    f = np.array([float(r[1]) for r in rows])
    if f.max() - f.min() < 4:
        fail("no vibrato in the pitch track")
    step = 1e-3
    grid = np.arange(t[0], t[-1], step)
    lag = measure.period(np.interp(grid, t, f))
    expect_near("vibrato period (periods)", lag * step * PERIOD_RATE, 8192, 0.01 * 8192)


def check_bad_input():
    ref = measure.read_wav(render("opll-drums-ref.txt"))[1]
    bad = measure.read_wav(render("opll-bad-input.txt"))[1]
    if ref.shape != bad.shape or not np.array_equal(ref, bad):
        fail("registers the chip lacks or ignored options changed the sound")
    if not np.any(ref[:, 1]):
        fail("the drums did not sound")
    print("bad input renders like the reference")


def check_refusals():
    scripts = sorted(glob.glob(os.path.join(FIXTURES, "refuse", "*.txt")))
    if not scripts:
        fail("no refusal scripts")
    for script in scripts:
        wav = os.path.join(OUT, "refused.wav")
        r = subprocess.run([CHIP_RENDER, script, "--sum", "18", "-o", wav], capture_output=True, text=True)
        print(r.stderr.strip())
        if r.returncode != 2:
            fail("%s: exit status %d" % (script, r.returncode))
        if not r.stderr.startswith(script + ":") or len(r.stderr.strip().split(": ", 1)) != 2:
            fail("%s: message not in '<script>:<line>: <reason>' form" % script)
        if os.listdir(OUT):
            fail("%s: left files behind: %s" % (script, os.listdir(OUT)))


CHECKS = {
    "tables": check_tables,
    "pitch": check_pitch,
    "release": check_release,
    "tremolo": check_tremolo,
    "vibrato": check_vibrato,
    "bad-input": check_bad_input,
    "refusals": check_refusals,
}

if __name__ == "__main__":
    CHECKS[CHECK]()
