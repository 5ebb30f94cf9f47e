#!/usr/bin/python3
"""Checks of conv-render against float64 numpy/scipy oracles.

usage: conv_render_checks.py <conv-render> <ResamplerTables.cpp> <check>
Inputs come from fixed seeds, uniform in [-1, 1]; rel = |out - ref|_2 / |ref|_2.
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal as sg

CONV_RENDER, TABLES, CHECK = sys.argv[1], sys.argv[2], sys.argv[3]
WORK = tempfile.mkdtemp(prefix="conv-render-")
FAILURES = []

# RealOdd32 bin order by position
ORDER32 = [31, 15, 7, 23, 3, 19, 11, 27, 1, 17, 9, 25, 5, 21, 13, 29,
           0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30]


def fail(msg):
    FAILURES.append(msg)
    print("FAIL: " + msg)


def rng(seed):
    return np.random.default_rng(seed)


def uniform(seed, n):
    return rng(seed).uniform(-1.0, 1.0, n).astype(np.float32)


def run(*args, expect=0):
    r = subprocess.run([CONV_RENDER, *map(str, args)], capture_output=True, text=True)
    if expect is not None and r.returncode != expect:
        fail("conv-render %s exited %d (wanted %d): %s" % (" ".join(map(str, args)), r.returncode, expect, r.stderr.strip()))
    return r


def values(stdout):
    out = {}
    for line in stdout.splitlines():
        for item in line.split():
            k, _, v = item.partition("=")
            if _:
                out[k] = v
    return out


def transform(kind, n, op, data, **opts):
    src = os.path.join(WORK, "in.f32")
    dst = os.path.join(WORK, "out.f32")
    np.asarray(data, dtype=np.float32).tofile(src)
    args = ["transform", kind, n, "--op", op, "--in", src, "--out", dst]
    for k, v in opts.items():
        args += ["--" + k, v]
    r = run(*args)
    if r.returncode != 0:
        return None, values(r.stdout)
    return np.fromfile(dst, dtype=np.float32), values(r.stdout)


def rel(got, ref):
    ref = np.asarray(ref)
    norm = np.linalg.norm(ref)
    return np.linalg.norm(np.asarray(got) - ref) / (norm if norm else 1.0)


def expect_rel(what, got, ref, bound):
    if got is None:
        fail(what + ": no output")
        return
    e = rel(got, ref)
    if not e <= bound:
        fail("%s: rel %.3g > %.3g" % (what, e, bound))


def split(v, n):
    return v[:n].astype(np.float64) + 1j * v[n:2 * n]


def blocks_to_bins(v, bins):
    """4-bin blocks (4 real parts, 4 imaginary parts) -> complex array by position."""
    v = np.asarray(v, dtype=np.float64).reshape(-1, 2, 4)
    return (v[:, 0, :] + 1j * v[:, 1, :]).reshape(-1)[:bins]


def bins_to_blocks(z):
    z = np.asarray(z).reshape(-1, 4)
    return np.stack([z.real, z.imag], axis=1).reshape(-1).astype(np.float32)


def odd_spectrum(x, N):
    """Z[m] = sum_n x[n] e^(-i pi n (4m+1) / N), m < N/2: bins 4m+1 of a 2N-point DFT."""
    padded = np.zeros(2 * N)
    if x is not None:
        padded[:len(x)] = np.asarray(x, dtype=np.float64)
    return np.fft.fft(padded)[4 * np.arange(N // 2) + 1]


def odd_inverse(Y, N, shift=0):
    """Re(sum_m Y[m] e^(+i pi (n+shift) (4m+1) / N)) for n < N (shift + N <= 2N)."""
    spread = np.zeros(2 * N, dtype=complex)
    spread[4 * np.arange(len(Y)) + 1] = Y
    return np.real(np.fft.ifft(spread) * 2 * N)[shift:shift + N]


# ---- complex transforms ----

COMPLEX_SIZES = list(range(1, 65)) + [96, 100, 127, 128, 243, 256, 300, 343, 512, 1000, 1024,
                                       2048, 4095, 4096, 4097]


def check_complex(sizes):
    for N in sizes:
        bound = 5e-7 if N & (N - 1) == 0 else 1e-6
        x = uniform(N, 2 * N)
        z = split(x, N)
        fwd, info = transform("complex", N, "forward", x)
        expect_rel("complex %d forward" % N, None if fwd is None else split(fwd, N), np.fft.fft(z), bound)
        inv, _ = transform("complex", N, "inverse", x)
        expect_rel("complex %d inverse" % N, None if inv is None else split(inv, N), np.fft.ifft(z) * N, bound)
        if fwd is not None:
            back, _ = transform("complex", N, "inverse", fwd)
            expect_rel("complex %d round trip" % N, None if back is None else split(back, N), N * z, bound)
        norm, _ = transform("complex", N, "normalize", x)
        if norm is None or not np.array_equal(norm, x * np.float32(1.0 / N)):
            fail("complex %d normalize is not x * float32(1/N) bit for bit" % N)
        if N in (1, 64) and "Pow2" not in info.get("class", ""):
            fail("complex %d: class %s, wanted the power-of-two adapter" % (N, info.get("class")))
        if N in (48, 300) and "AnySize" not in info.get("class", ""):
            fail("complex %d: class %s, wanted the any-size adapter" % (N, info.get("class")))
    if 1 not in sizes:
        return
    src = os.path.join(WORK, "in.f32")
    np.zeros(2, dtype=np.float32).tofile(src)
    r = run("transform", "complex", 0, "--op", "forward", "--in", src, "--out", os.path.join(WORK, "o"), expect=1)
    if "Fft_unrecoverable_error" not in r.stdout + r.stderr:
        fail("complex 0: no Fft_unrecoverable_error")


# ---- odd spectra ----

def check_realodd():
    for N in (8, 16, 24, 40, 64, 200, 256, 1000, 4096):
        M = N // 2
        for count in sorted({0, 1, M, N}):
            x = uniform(7 * N + count, N)
            x[count:] = 0
            got, _ = transform("realodd", N, "forward", x, count=count)
            ref = odd_spectrum(x[:count], N)
            if count == 0:
                if got is None or np.any(got != 0):
                    fail("realodd %d count 0: spectrum not zero" % N)
                continue
            expect_rel("realodd %d forward count %d" % (N, count), None if got is None else blocks_to_bins(got, M), ref, 1e-6)
        Y = uniform(11 * N, N)
        inv, _ = transform("realodd", N, "inverse", Y)
        expect_rel("realodd %d inverse" % N, inv, odd_inverse(blocks_to_bins(Y, M), N), 1e-6)
        upper, _ = transform("realodd", N, "inverseUpperHalf", Y, count=M)
        expect_rel("realodd %d inverseUpperHalf" % N, upper, odd_inverse(blocks_to_bins(Y, M), N)[M:], 1e-6)
        norm, _ = transform("realodd", N, "normalize", Y)
        expect_rel("realodd %d normalize" % N, norm, Y.astype(np.float64) / M, 1e-7)
        impulse = np.zeros(N, dtype=np.float32)
        impulse[M] = 1
        got, _ = transform("realodd", N, "forward", impulse)
        # Exact through the radix-2/4 transform; the chirp transform adds a few ulps.
        bound = 1e-7 if M & (M - 1) == 0 else 1e-6
        if got is None or np.max(np.abs(blocks_to_bins(got, M) - (-1j))) > bound:
            fail("realodd %d: impulse at M is not -i in every bin" % N)


def fixed_oracle(kind, op, x):
    B = {"realodd4": 4, "realodd8": 8, "realodd32": 32}[kind]
    N = 2 * B
    order = ORDER32 if B == 32 else list(range(B))
    f = 4 * np.array(order) + 1
    if op == "forwardFull":
        Z = odd_spectrum(x, N)[order]
        return Z / 4 if B == 4 else 1j * Z / 8 if B == 8 else Z / 32
    if op == "forwardHalf":
        Z = odd_spectrum(x[:B], N)[order]
        return Z * np.exp(1j * np.pi * 4 * f / 64) if B == 32 else Z
    Y = blocks_to_bins(x, B)
    n = np.arange(B)
    if B == 4:
        return np.real(1j * (np.exp(1j * np.pi * np.outer(n, f) / 8) @ Y))
    if B == 8:
        return np.real(np.exp(1j * np.pi * np.outer(n, f) / 16) @ Y)
    return np.real(np.exp(1j * np.pi * np.outer(n + 28, f) / 64) @ Y)


def check_fixed():
    for kind, B in (("realodd4", 4), ("realodd8", 8), ("realodd32", 32)):
        for seed in range(3):
            for op, count in (("forwardFull", 2 * B), ("forwardHalf", B), ("inverseHalf", 2 * B)):
                x = uniform(100 * B + seed, count)
                got, _ = transform(kind, 2 * B, op, x)
                ref = fixed_oracle(kind, op, x)
                if got is not None and op != "inverseHalf":
                    got = blocks_to_bins(got, B)
                expect_rel("%s %s seed %d" % (kind, op, seed), got, ref, 1e-6)

    def impulse(kind, op, at, n):
        x = np.zeros(n, dtype=np.float32)
        x[at] = 1
        got, _ = transform(kind, n if op == "forwardFull" else 2 * (n if op != "forwardFull" else n // 2), op, x)
        return None if got is None else blocks_to_bins(got, len(got) // 2)

    f4 = 4 * np.arange(4) + 1
    cases = [
        ("realodd4 half of (1,0,0,0)", "realodd4", "forwardHalf", 0, 4, np.ones(4)),
        ("realodd4 half of (0,1,0,0)", "realodd4", "forwardHalf", 1, 4, np.exp(-1j * np.pi * f4 / 8)),
        ("realodd4 full impulse at 4", "realodd4", "forwardFull", 4, 8, np.full(4, -0.25j)),
        ("realodd8 full impulse at 0", "realodd8", "forwardFull", 0, 16, np.full(8, 0.125j)),
        ("realodd8 full impulse at 8", "realodd8", "forwardFull", 8, 16, np.full(8, 0.125)),
        ("realodd32 full impulse at 0", "realodd32", "forwardFull", 0, 64, np.full(32, 1 / 32)),
        ("realodd32 half impulse at 0", "realodd32", "forwardHalf", 0, 32,
         np.exp(1j * np.pi * 4 * (4 * np.array(ORDER32) + 1) / 64)),
    ]
    for what, kind, op, at, n, want in cases:
        B = {"realodd4": 4, "realodd8": 8, "realodd32": 32}[kind]
        x = np.zeros(n, dtype=np.float32)
        x[at] = 1
        got, _ = transform(kind, 2 * B, op, x)
        if got is None or np.max(np.abs(blocks_to_bins(got, B) - want)) > 1e-7:
            fail(what)
    got, _ = transform("realodd32", 64, "forwardHalf", np.eye(1, 32, 0, dtype=np.float32)[0])
    if got is None or abs(blocks_to_bins(got, 32)[0] - np.exp(-3j * np.pi / 16)) > 1e-7:
        fail("realodd32 half impulse: position 0 is not e^(-i 3 pi / 16)")


# ---- mixed radix, chirp-z, standard real ----

def check_radix():
    x = uniform(3, 24)
    z = split(x, 12)
    X = np.fft.fft(z)
    got, _ = transform("rad3", 12, "forward", x)
    expect_rel("rad3 12 natural", None if got is None else split(got, 12), X, 1e-6)
    blocked, _ = transform("rad3", 12, "forward", x, natural=0)
    expect_rel("rad3 12 block order", None if blocked is None else split(blocked, 12),
               X[[0, 3, 6, 9, 1, 4, 7, 10, 11, 2, 5, 8]], 1e-6)
    if blocked is not None:
        back, _ = transform("rad3", 12, "inverse", blocked, natural=0)
        expect_rel("rad3 12 inverse of block order", None if back is None else split(back, 12), 12 * z, 1e-6)
    x20 = uniform(5, 40)
    X20 = np.fft.fft(split(x20, 20))
    got, _ = transform("rad5", 20, "forward", x20, natural=0)
    if got is None or abs(split(got, 20)[12] - X20[18]) > 1e-5 or abs(split(got, 20)[16] - X20[19]) > 1e-5:
        fail("rad5 20: blocks 3 and 4 do not start with X[18] and X[19]")
    for R, N in ((5, 20), (7, 28)):
        xr = uniform(R, 2 * N)
        got, _ = transform("rad%d" % R, N, "forward", xr)
        expect_rel("rad%d %d natural" % (R, N), None if got is None else split(got, N), np.fft.fft(split(xr, N)), 1e-6)
    for N in (12, 44):
        xc = uniform(N, 2 * N)
        zc = split(xc, N)
        got, _ = transform("chirpz", N, "forward", xc)
        expect_rel("chirpz %d forward" % N, None if got is None else split(got, N), np.fft.fft(zc), 1e-6)
        got, _ = transform("chirpz", N, "inverse", xc)
        expect_rel("chirpz %d inverse" % N, None if got is None else split(got, N), np.fft.ifft(zc) * N, 1e-6)
    s = uniform(16, 16)
    F = np.fft.fft(s.astype(np.float64))
    packed, _ = transform("realfourier", 16, "forward", s)
    if packed is None:
        fail("realfourier 16 forward")
    else:
        want = np.concatenate([[F[0].real], F[1:8].real, [F[8].real], F[1:8].imag])
        expect_rel("realfourier 16 packing (im[0] = X[8])", packed, want, 1e-6)
        back, _ = transform("realfourier", 16, "inverse", packed)
        expect_rel("realfourier 16 inverse of forward", back, 8 * s.astype(np.float64), 1e-6)
    src = os.path.join(WORK, "in.f32")
    np.zeros(64, dtype=np.float32).tofile(src)
    for kind, n in (("realodd", 12), ("chirpz", 10), ("rad3", 14)):
        r = run("transform", kind, n, "--op", "forward", "--in", src, "--out", os.path.join(WORK, "o"), expect=1)
        if "Fft_out_of_range_error" not in r.stdout + r.stderr:
            fail("%s %d: no Fft_out_of_range_error" % (kind, n))


# ---- planner ----

def check_plan():
    cases = [((100, 32), [], "P=4 plan=1"), ((1000, 32), [], "P=33 plan=3,1"),
             ((2113, 128), ["--mode"], "P=17 plan=1"), ((3400, 128), ["--mode"], "P=27 plan=3,1"),
             ((4736, 128), ["--mode"], "P=39 plan=3,1"), ((1000, 32), ["--vardecay"], "P=33 plan=10003,1"),
             ((1000, 32), ["--direct"], "P=32 plan=1")]
    for (L, B), flags, want in cases:
        r = run("plan", L, B, *flags)
        if r.stdout.strip() != want:
            fail("plan %d %d %s: %r, wanted %r" % (L, B, " ".join(flags), r.stdout.strip(), want))


# ---- resampler ----

def tables():
    text = open(TABLES).read()
    out = {}
    for name, body in re.findall(r"const float (\w+)\[\d+\] = \{(.*?)\};", text, re.S):
        out[name] = np.array([float(v.strip().rstrip("f")) for v in body.split(",") if v.strip()])
    return out


def check_tables():
    t = tables()
    for rate, taps, stop in ((88200, 95, 22050), (96000, 95, 24000), (176400, 191, 22050), (192000, 191, 24000)):
        h = t.get("kTaps%d" % rate)
        if h is None or len(h) != taps:
            fail("table %d: %s taps" % (rate, None if h is None else len(h)))
            continue
        if not np.array_equal(h, h[::-1]):
            fail("table %d is not symmetric" % rate)
        w, H = sg.freqz(h, worN=1 << 15, fs=rate)
        a = np.abs(H)
        if np.max(np.abs(a[w <= 18000] - 1)) > 0.005:
            fail("table %d: pass band beyond 0.5 %%" % rate)
        if np.max(a[w >= stop]) > 1e-5:
            fail("table %d: %.3g above 1e-5 from %d Hz" % (rate, np.max(a[w >= stop]), stop))
        if abs(h.sum() - 1) > 0.005:
            fail("table %d: taps sum to %f" % (rate, h.sum()))
        longh = t.get("kLongTaps%d" % rate)
        want_long = 95 if rate < 150000 else 223
        if longh is None or len(longh) != want_long:
            fail("long table %d: wrong length" % rate)


def resample(rate, signal, *opts, expect=0):
    src = os.path.join(WORK, "res-in.f32")
    dst = os.path.join(WORK, "res-out.f32")
    np.asarray(signal, dtype=np.float32).tofile(src)
    r = run("resample", rate, "--in", src, "--out", dst, *opts, expect=expect)
    out = np.fromfile(dst, dtype=np.float32) if r.returncode == 0 else None
    return out, values(r.stdout), r


def check_resample():
    fs = 96000
    n = np.arange(9600)
    sine = np.sin(2 * np.pi * 1000 * n / fs)
    out, info, _ = resample(fs, sine)
    if out is not None:
        ref = np.sin(2 * np.pi * 1000 * (n - 94) / fs)
        err = np.max(np.abs(out[400:] - ref[400:]))
        if err > 0.01:
            fail("96 kHz: 1 kHz sine not delayed by 94 frames within 1 %% (max error %.4f)" % err)
    high = np.sin(2 * np.pi * 30000 * n / fs)
    out, _, _ = resample(fs, high)
    if out is not None and np.max(np.abs(out[400:])) > 1e-4:
        fail("96 kHz: 30 kHz sine passes at %.3g" % np.max(np.abs(out[400:])))
    noise = uniform(192, 4096)
    _, info, _ = resample(192000, noise, "--block", "256")
    if (info.get("decimated"), info.get("interpolated")) != ("1024", "256") or "first_call" not in info:
        pass
    r = run("resample", 192000, "--in", os.path.join(WORK, "res-in.f32"), "--out", os.path.join(WORK, "x.f32"), "--block", "256")
    first = [l for l in r.stdout.splitlines() if l.startswith("first_call")]
    if not first or first[0] != "first_call=256 decimated=64 interpolated=256":
        fail("192 kHz: a 256-frame call does not give 64 then 256 frames: %r" % first)
    for rate in (96000, 192000):
        signal = uniform(rate // 1000, 9000)
        whole, _, _ = resample(rate, signal, "--block", "9000")
        for blocks in ("1", "3", "7", "255", "256", "257", "1,3,7,255,256,257", "random:3"):
            got, info, _ = resample(rate, signal, "--block", blocks)
            if got is None or whole is None:
                continue
            if info.get("overruns") != "0" or info.get("channel_mismatches") != "0":
                fail("%d calls of %s: overruns %s, channel mismatches %s" % (rate, blocks, info.get("overruns"), info.get("channel_mismatches")))
            if np.max(np.abs(got - whole)) > 1e-6:
                fail("%d calls of %s differ from one call by %.3g" % (rate, blocks, np.max(np.abs(got - whole))))
    for opts, what in (((44100,), "rate 44100"), ((96000, "--block", "0"), "block 0")):
        src = os.path.join(WORK, "res-in.f32")
        r = run("resample", opts[0], "--in", src, "--out", os.path.join(WORK, "x.f32"), *opts[1:], expect=1)
        if "Resampler_init_error" not in r.stdout + r.stderr:
            fail(what + ": no Resampler_init_error")


def check_selfcheck8():
    r = run("selfcheck8", "--seed", 5)
    lines = r.stdout.splitlines()
    counts = [int(l.split()[0]) for l in lines if l.endswith(" matches")]
    # order: each of the 16 fast values matches its direct sum; round trip: each of 8 samples
    if len(counts) != 2 or counts[0] < 16 or counts[1] < 8:
        fail("selfcheck8 match counts %s" % counts)
    if not re.match(r"^0    -?\d+\.\d{6}$", lines[0] if lines else ""):
        fail("selfcheck8 line format: %r" % (lines[:1],))


CHECKS = {"complex-small": lambda: check_complex(COMPLEX_SIZES[:32]),
          "complex-mid": lambda: check_complex(COMPLEX_SIZES[32:64]),
          "complex-large": lambda: check_complex(COMPLEX_SIZES[64:]), "realodd": check_realodd, "fixed": check_fixed,
          "radix": check_radix, "plan": check_plan, "tables": check_tables,
          "resample": check_resample, "selfcheck8": check_selfcheck8}

if __name__ == "__main__":
    CHECKS[CHECK]()
    if FAILURES:
        print("%d failures" % len(FAILURES))
        sys.exit(1)
    print("%s: all passed" % CHECK)
