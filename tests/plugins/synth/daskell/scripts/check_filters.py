#!/usr/bin/python3
"""Compares the output filters with scipy.signal.lfilter run on the same
single-precision coefficients.

usage: check_filters.py <daskell_filter_dump program>
"""
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter


def coefficients(cutoff, rate):
    k = np.exp(-6.283185307179586 * cutoff / rate)
    return float(np.float32(1.0 - k)), float(np.float32(-k))


def run(program, kind, cutoff, rate, x):
    text = "\n".join(repr(float(v)) for v in x)
    out = subprocess.run([program, kind, repr(cutoff), repr(rate)], input=text, capture_output=True,
                         text=True, check=True).stdout.split("\n")
    a, b = (float(v) for v in out[0].split())
    y = np.array([float(v) for v in out[1:] if v.strip()])
    return a, b, y


def main():
    program = sys.argv[1]
    rng = np.random.default_rng(1234)
    failures = []
    for cutoff, rate in [(100.0, 44100.0), (3000.0, 48000.0), (20.0, 894886.25), (15000.0, 44100.0)]:
        # Noise on a DC offset with a step half way: exercises both settling and tracking.
        x = rng.uniform(-1.0, 1.0, 3000) + 0.3
        x[1500:] -= 0.8
        x = x.astype(np.float32).astype(np.float64)
        a, b = coefficients(cutoff, rate)
        expected = {
            "lp": lfilter([a], [1.0, b], x),
            "hp": lfilter([1.0 - a, b], [1.0, b], x),
            "inv": lfilter([1.0 / a, b / a], [1.0], x),
        }
        for kind, want in expected.items():
            got_a, got_b, got = run(program, kind, cutoff, rate, x)
            if (got_a, got_b) != (a, b):
                failures.append(f"{kind} {cutoff}/{rate}: coefficients {got_a}, {got_b} != {a}, {b}")
            err = np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want)))
            if len(got) != len(x) or err > 1e-6:
                failures.append(f"{kind} {cutoff}/{rate}: relative error {err:g}")
        # The low-pass output is rounded to float before the inverse sees it; the
        # inverse scales that rounding by 1 / a.
        _, _, back = run(program, "lpinv", cutoff, rate, x)
        err = np.max(np.abs(back - x))
        if err > 1e-6 / a:
            failures.append(f"lpinv {cutoff}/{rate}: error {err:g} > {1e-6 / a:g}")
    for f in failures:
        print("FAIL", f)
    if not failures:
        print("filters match lfilter")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
