#!/usr/bin/python3
"""Checks of `conv-render convolve` against float64 numpy.convolve.

usage: conv_convolve_checks.py <conv-render> <check>
Responses come from make_ir.py (unit energy, left and right different); inputs are seeded
stereo noise with |x| <= 0.5, 2 s at 48 kHz; every output sample must be within 1e-6.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_ir import make_ir, write_wav  # noqa: E402

CONV_RENDER, CHECK = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="conv-convolve-")
RATE = 48000
FRAMES = 2 * RATE
BOUND = 1e-6
FAILURES = []

LENGTHS = [0, 1, 2, 3, 4, 5, 8] + list(range(12, 22)) + [31, 32, 33, 64, 80, 81, 100, 1000,
                                                          2112, 2113, 3400, 4736]
BOUNDARY_LENGTHS = [80, 2112, 2113, 4736]
BOUNDARY_CUTS = ["2", "3", "7", "31", "32", "33", "64", "127", "128", "129", "1000", "4095",
                 "1,7,32,33,100,4096", "random:2"]
CLASSES = [(0, "ConvolverMasterVeryShort"), (1, "ConvolverMasterVeryShort"),
           (12, "ConvolverMasterVeryShort"), (17, "ConvolverMasterVeryShort"),
           (20, "ConvolverMasterVeryShort"), (13, "ConvolverMasterVeryShort2"),
           (16, "ConvolverMasterVeryShort2"), (21, "ConvolverMasterVeryShort2"),
           (80, "ConvolverMasterVeryShort2"), (81, "ConvolverMasterShort"),
           (2112, "ConvolverMasterShort"), (2113, "ConvolverMasterMidShort"),
           (4736, "ConvolverMasterMidShort"), (4737, "ConvolverMasterLong"),
           (16000, "ConvolverMasterLong"), (16001, "ConvolverMasterLong")]


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def noise(seed, frames=FRAMES):
    return np.random.default_rng(seed).uniform(-0.5, 0.5, (frames, 2)).astype(np.float32)


_irs = {}


def response(length):
    """(path, float64 taps of shape (2, length)) of the seeded response of this length."""
    if length not in _irs:
        h = make_ir(length, RATE, seed=1000 + length, delay=min(7, length // 3))
        path = os.path.join(WORK, "ir%d.wav" % length)
        write_wav(path, h, RATE)
        _irs[length] = (path, h.astype(np.float64))
    return _irs[length]


def write_input(x, name="in.f32"):
    path = os.path.join(WORK, name)
    np.ascontiguousarray(x, dtype="<f4").tofile(path)
    return path


def convolve_runs(ir_path, in_path, cuts, *opts):
    """Outputs of one tool start running each call pattern in cuts on a new master."""
    out = os.path.join(WORK, "out.f32")
    args = ["--block", ";".join(cuts)] + list(map(str, opts))
    r = subprocess.run([CONV_RENDER, "convolve", "--ir", ir_path, "--in", in_path, "--out", out, *args],
                       capture_output=True, text=True)
    values = dict(item.partition("=")[::2] for item in r.stdout.split() if "=" in item)
    if r.returncode != 0:
        fail("convolve %s exited %d: %s" % (" ".join(args), r.returncode, r.stderr.strip()))
        return [None] * len(cuts), values
    y = np.fromfile(out, dtype="<f4").reshape(len(cuts), -1, 2).astype(np.float64)
    return list(y), values


def convolve(ir_path, in_path, *opts):
    cut = "4096"
    if "--block" in opts:
        i = opts.index("--block")
        cut, opts = opts[i + 1], opts[:i] + opts[i + 2:]
    runs, values = convolve_runs(ir_path, in_path, [cut], *opts)
    return runs[0], values


def oracle(x, h):
    x = np.asarray(x, dtype=np.float64)
    if h.shape[1] == 0:
        return np.zeros(x.shape)
    return np.stack([np.convolve(x[:, c], h[c])[:x.shape[0]] for c in range(2)], axis=1)


def expect_close(what, got, ref):
    if got is None:
        fail(what + ": no output")
        return
    err = np.max(np.abs(got - ref)) if ref.size else 0.0
    if not err <= BOUND:
        at = np.unravel_index(np.argmax(np.abs(got - ref)), ref.shape)
        fail("%s: max error %.3g at frame %d channel %d" % (what, err, at[0], at[1]))


def check_select():
    x = noise(1, 4096)
    in_path = write_input(x)
    for length, name in CLASSES:
        path, h = response(length)
        got, v = convolve(path, in_path)
        if v.get("class") != name or v.get("code") != "0" or v.get("taps") != str(length):
            fail("%d taps: class=%s code=%s taps=%s" % (length, v.get("class"), v.get("code"), v.get("taps")))
        if length == 0 and got is not None and np.any(got != 0.0):
            fail("0 taps: output not all zero")
        if length == 1:
            # A unit-energy single tap is +-1 on both sides: use two raw taps of their own.
            taps = {"left": 0.75, "right": -0.3}
            for side, tap in taps.items():
                np.array([tap], dtype="<f4").tofile(os.path.join(WORK, "tap-%s.f32" % side))
            got1, _ = convolve(os.path.join(WORK, "tap-left.f32"), in_path, "--ir-right",
                               os.path.join(WORK, "tap-right.f32"))
            expect_close("1 tap: tap 0 times the input", got1,
                         x.astype(np.float64) * np.array([[0.75, np.float32(-0.3)]]))
        if length <= 4736:
            expect_close("%d taps" % length, got, oracle(x, h))
    # Zero latency: calls that end just before an impulse give exact silence, and the call
    # holding it gives h[0] at its frame (direct sound at tap 0 here).
    for length in (12, 80, 2112, 4736):
        h = make_ir(length, RATE, seed=2000 + length, delay=0)
        path = os.path.join(WORK, "direct%d.wav" % length)
        write_wav(path, h, RATE)
        x = np.zeros((20000, 2), dtype=np.float32)
        x[12345] = 1.0
        cuts = ["12345,4096", "1"]
        outputs, _ = convolve_runs(path, write_input(x), cuts)
        for cut, got in zip(cuts, outputs):
            if got is None:
                continue
            if np.any(got[:12345] != 0.0):
                fail("%d taps, calls %s: output before the impulse" % (length, cut))
            expect_close("%d taps, calls %s: the impulse's frame" % (length, cut), got[12345:12346],
                         h[:, 0].reshape(1, 2).astype(np.float64))


def check_cuts(lengths, cuts):
    x = noise(2)
    in_path = write_input(x)
    for length in lengths:
        path, h = response(length)
        ref = oracle(x, h)
        outputs, _ = convolve_runs(path, in_path, cuts)
        for cut, got in zip(cuts, outputs):
            expect_close("%d taps, calls %s" % (length, cut), got, ref)


def check_reset():
    x = noise(3)
    in_path = write_input(x)
    at = 5000  # inside a 32- and a 128-frame block
    cuts = ["4096", "random:4", "33"]
    for length in (12, 80, 2112, 4736):
        path, h = response(length)
        ref = oracle(x, h)
        ref[at:] = oracle(x[at:], h)
        outputs, _ = convolve_runs(path, in_path, cuts, "--reset-at", at)
        for cut, got in zip(cuts, outputs):
            expect_close("%d taps, reset at %d, calls %s" % (length, at, cut), got, ref)


def check_impulses():
    # One impulse per offset 0..127 of a 128-frame period, far enough apart not to overlap.
    for length in (2112, 2113, 4736):
        path, h = response(length)
        spacing = (length // 128 + 2) * 128
        x = np.zeros((128 * spacing + 128, 2), dtype=np.float32)
        positions = [k * spacing + k for k in range(128)]
        x[positions, 0] = 1.0
        x[positions, 1] = 1.0
        cuts = ["4096", "random:5"]
        outputs, _ = convolve_runs(path, write_input(x), cuts)
        for cut, got in zip(cuts, outputs):
            if got is None:
                continue
            for k, p in enumerate(positions):
                expect_close("%d taps, impulse at offset %d, calls %s" % (length, k, cut),
                             got[p:p + length], h.T)


CHECKS = {
    "select": check_select,
    "cuts-short": lambda: check_cuts([n for n in LENGTHS if n <= 33], ["4096", "1", "random:1"]),
    "cuts-long": lambda: check_cuts([n for n in LENGTHS if n > 33], ["4096", "1", "random:1"]),
    "cuts-boundary": lambda: check_cuts(BOUNDARY_LENGTHS, BOUNDARY_CUTS),
    "reset": check_reset,
    "impulses": check_impulses,
}

CHECKS[CHECK]()
print("%s: %s" % (CHECK, "FAILED (%d)" % len(FAILURES) if FAILURES else "ok"))
sys.exit(1 if FAILURES else 0)
