#!/usr/bin/python3
"""Checks of `conv-render convolve` against float64 numpy.convolve.

usage: conv_convolve_checks.py <conv-render> <check>
Responses come from make_ir.py (unit energy, left and right different); inputs are seeded
stereo noise with |x| <= 0.5, 2 s at 48 kHz; every output sample must be within 1e-6.
The long masters' checks take real material (the ALSA test sounds, peak 0.5, followed by
silence as long as the response) and scipy's fftconvolve as the oracle.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
from scipy.signal import fftconvolve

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
        if length == 0:
            # An empty response is refused: nothing but silence in the wet signal.
            if v.get("refused") != "1" or v.get("taps") != "0":
                fail("0 taps: refused=%s taps=%s" % (v.get("refused"), v.get("taps")))
        elif v.get("class") != name or v.get("code") != "0" or v.get("taps") != str(length):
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


# ---- long masters ----

PLAIN, BUFFERED = "plain", "buffered"
MANY_CUTS = ["1", "31", "32", "33", "64", "1000", "1023", "1024", "1,7,32,33,100,4096"]


def material(silence):
    """Front_Center.wav left, Noise.wav right, each scaled to peak 0.5, then silence."""
    chans = []
    for name in ("Front_Center", "Noise"):
        with wave.open("/usr/share/sounds/alsa/%s.wav" % name) as w:
            x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        chans.append(0.5 * x / np.max(np.abs(x)))
    n = max(len(c) for c in chans)
    x = np.zeros((n + silence, 2))
    for c, v in enumerate(chans):
        x[:len(v), c] = v
    return x.astype(np.float32)


def fast_oracle(x, h):
    x = np.asarray(x, dtype=np.float64)
    return np.stack([fftconvolve(x[:, c], np.asarray(h[c], dtype=np.float64))[:x.shape[0]]
                     for c in range(2)], axis=1)


def long_mode(length):
    return PLAIN if length <= 16000 else BUFFERED


def expect_long_class(length, values):
    if values.get("class") != "ConvolverMasterLong" or values.get("mode") != long_mode(length):
        fail("%d taps: class=%s mode=%s" % (length, values.get("class"), values.get("mode")))


def check_long_cuts(lengths):
    for length in lengths:
        path, h = response(length)
        x = material(length)
        ref = fast_oracle(x, h)
        cuts = ["4096", "random:4"] + (MANY_CUTS if length in (16001, 144000) else [])
        outputs, values = convolve_runs(path, write_input(x), cuts)
        expect_long_class(length, values)
        for cut, got in zip(cuts, outputs):
            expect_close("%d taps, calls %s" % (length, cut), got, ref)


def write_response(name, h):
    path = os.path.join(WORK, name + ".wav")
    write_wav(path, h.astype(np.float32), RATE)
    return path, h.astype(np.float32).astype(np.float64)


def check_long_seams():
    x = material(20000)
    in_path = write_input(x)
    # Zero latency: silence up to an impulse, then exactly h[0] at its frame.
    for length in (4737, 16001):
        path, h = write_response("direct%d" % length, make_ir(length, RATE, seed=3000 + length, delay=0))
        imp = np.zeros((length + 13000, 2), dtype=np.float32)
        imp[12345] = 1.0
        cuts = ["12345,4096", "1"]
        outputs, _ = convolve_runs(path, write_input(imp, "imp.f32"), cuts)
        for cut, got in zip(cuts, outputs):
            if got is None:
                continue
            if np.any(got[:12345] != 0.0):
                fail("%d taps, calls %s: output before the impulse" % (length, cut))
            expect_close("%d taps, calls %s: impulse response" % (length, cut), got, fast_oracle(imp, h))
    for length in (6000, 20000):
        _, h = response(length)
        # All from the head chain, and all from the tail chain.
        head_only = h.copy()
        head_only[:, 545:] = 0.0
        tail_only = h.copy()
        tail_only[:, :1568] = 0.0
        for name, hh in (("head-only", head_only), ("tail-only", tail_only)):
            path, hh = write_response("%s%d" % (name, length), hh)
            outputs, _ = convolve_runs(path, in_path, ["4096", "random:6"])
            for cut, got in zip(["4096", "random:6"], outputs):
                expect_close("%d taps %s, calls %s" % (length, name, cut), got, fast_oracle(x, hh))
        # Equal channels agree although their cycles are 512 frames apart.
        same = np.stack([h[0], h[0]])
        path, same = write_response("same%d" % length, same)
        mono = np.repeat(x[:, :1], 2, axis=1)
        outputs, _ = convolve_runs(path, write_input(mono, "mono.f32"), ["4096", "random:7"])
        for cut, got in zip(["4096", "random:7"], outputs):
            if got is not None and not np.max(np.abs(got[:, 0] - got[:, 1])) <= BOUND:
                fail("%d taps, equal channels differ, calls %s" % (length, cut))
        # Impulses at offsets 0, 37, 74, ... of a 2048-frame span.
        imp = np.zeros((56 * 2085 + length, 2), dtype=np.float32)
        imp[np.arange(56) * 2085] = 1.0
        cuts = ["4096", "random:8"]
        path, hh = response(length)
        outputs, _ = convolve_runs(path, write_input(imp, "imp.f32"), cuts)
        for cut, got in zip(cuts, outputs):
            expect_close("%d taps, impulses across 2048 offsets, calls %s" % (length, cut), got,
                         fast_oracle(imp, hh))
        # A reset inside a cycle gives a fresh master's output from there on.
        at = 20000 + 700
        ref = fast_oracle(x, hh)
        ref[at:] = fast_oracle(x[at:], hh)
        outputs, _ = convolve_runs(path, in_path, ["4096", "random:9", "33"], "--reset-at", at)
        for cut, got in zip(["4096", "random:9", "33"], outputs):
            expect_close("%d taps, reset at %d, calls %s" % (length, at, cut), got, ref)


# ---- variable decay ----

def write_changes(lines, name="decay.txt"):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.writelines("%d %s\n" % (frame, factor) for frame, factor in lines)
    return path


def decayed(h, r):
    return h * np.power(r, np.arange(h.shape[1]))


def check_vardecay():
    length = 48000
    path, h = response(length)
    x = material(length)
    in_path = write_input(x)
    # All factors 1: the plain long master's output.
    plain, _ = convolve_runs(path, in_path, ["4096"])
    ones, v = convolve_runs(path, in_path, ["4096", "random:4"], "--vardecay", write_changes([(0, 1.0)]))
    if v.get("class") != "ConvolverMasterLongVardecay":
        fail("vardecay class=%s" % v.get("class"))
    for cut, got in zip(["4096", "random:4"], ones):
        expect_close("factor 1, calls %s, against the long master" % cut, got, plain[0])
    # A constant factor decays the response exponentially.
    outputs, _ = convolve_runs(path, in_path, ["4096", "random:5"], "--vardecay", write_changes([(0, 0.9999)]))
    ref = fast_oracle(x, decayed(h, 0.9999))
    for cut, got in zip(["4096", "random:5"], outputs):
        expect_close("factor 0.9999, calls %s" % cut, got, ref)
    # 60 s just above the smallest factor: a renormalisation every period, no drift.
    low = float(v["min_decay_factor"]) * (1 + 1e-9)
    reps = int(np.ceil(60 * RATE / x.shape[0]))
    long_x = np.tile(material(0), (reps, 1))[:60 * RATE]
    outputs, _ = convolve_runs(path, write_input(long_x, "long.f32"), ["4096"], "--vardecay",
                               write_changes([(0, "%.17g" % low)]))
    tail = long_x[-(RATE + length):]
    expect_close("60 s at factor %.9g, last second" % low,
                 None if outputs[0] is None else outputs[0][-RATE:],
                 fast_oracle(tail, decayed(h, low))[-RATE:])
    # Factors outside [min, 1] and NaN are tamed: 1.5 acts as 1, the rest stays finite.
    wild = write_changes([(0, 1.5), (20000, 0), (30000, -1), (40000, "nan"), (50000, "inf")])
    outputs, _ = convolve_runs(path, in_path, ["4096"], "--vardecay", wild)
    if outputs[0] is not None:
        if not np.all(np.isfinite(outputs[0])):
            fail("factors 1.5, 0, -1, nan, inf: output not finite")
        expect_close("factor 1.5 acts as 1", outputs[0][:20000], plain[0][:20000])

    # Per group of four: a change at frame 1002 holds from frame 1000; calls without a
    # change keep the factor.
    path, h = response(2000)
    x = material(0)[:RATE // 2]
    r = np.full(x.shape[0], 0.9995)
    r[1000:] = 0.999
    gain = np.cumprod(r)
    ref = fast_oracle(x / gain[:, None], h) * gain[:, None]
    cuts = ["4096", "1000"]
    outputs, _ = convolve_runs(path, write_input(x, "half.f32"), cuts, "--vardecay",
                               write_changes([(0, 0.9995), (1002, 0.999)]))
    for cut, got in zip(cuts, outputs):
        expect_close("change at 1002, calls %s" % cut, got, ref)
    # A reset inside a period forgets the input, the gains and the factor (back to 1).
    at = 12007
    ref = fast_oracle(x, decayed(h, 0.9995))
    ref[at:] = fast_oracle(x[at:], h)
    cuts = ["4096", "random:4"]
    outputs, _ = convolve_runs(path, write_input(x, "half.f32"), cuts, "--vardecay", write_changes([(0, 0.9995)]),
                               "--reset-at", at)
    for cut, got in zip(cuts, outputs):
        expect_close("factor 0.9995, reset at %d, calls %s" % (at, cut), got, ref)
    # A 100-tap response is padded to the 1600 taps the master needs.
    path, h = response(100)
    outputs, v = convolve_runs(path, in_path, ["4096"], "--vardecay", write_changes([(0, 1.0)]))
    if v.get("taps") != "100":
        fail("100-tap response: taps=%s" % v.get("taps"))
    expect_close("100 taps, factor 1", outputs[0], fast_oracle(np.fromfile(in_path, dtype="<f4").reshape(-1, 2), h))


# ---- even cost (counting builds only) ----

def check_count_work():
    path, _ = response(144000)
    x = np.tile(material(0), (8, 1))[:10 * RATE]
    _, v = convolve(path, write_input(x), "--block", "32", "--count-work")
    want = {"max_products_per_block": "33", "max_transforms_per_block": "2", "max_tail_ops_per_block": "1",
            "same_block_way_steps": "0", "cycle_way_steps_min": "16", "cycle_way_steps_max": "16",
            "cycle_forward_slices_min": "8", "cycle_forward_slices_max": "8",
            "cycle_inverse_slices_min": "8", "cycle_inverse_slices_max": "8"}
    for key, value in want.items():
        if v.get(key) != value:
            fail("%s=%s, want %s" % (key, v.get(key), value))


# ---- generic convolver ----

def check_generic():
    x = material(4000)
    in_path = write_input(x)
    for length in (1, 1000, 20000):
        path, h = response(length)
        mono_path = os.path.join(WORK, "mono%d.f32" % length)
        h[0].astype("<f4").tofile(mono_path)
        mono_h = np.stack([h[0], h[0]])
        refs = {"mono": fast_oracle(x, mono_h), "stereo": fast_oracle(x, h)}
        for block in (64, 100, 256):
            for name, ir, hh in (("mono", mono_path, mono_h), ("stereo", path, h)):
                got, v = convolve(ir, in_path, "--generic", block)
                if v.get("channels") != ("1" if name == "mono" else "2"):
                    fail("generic %s: channels=%s" % (name, v.get("channels")))
                expect_close("generic %s, %d taps, block %d" % (name, length, block), got, refs[name])
                if length == 20000 and block == 100:
                    got, _ = convolve(ir, in_path, "--generic", block, "--vardecay",
                                      write_changes([(0, 0.9999)]))
                    expect_close("generic %s, %d taps, block %d, factor 0.9999" % (name, length, block), got,
                                 fast_oracle(x, decayed(hh, 0.9999)))


CHECKS = {
    "select": check_select,
    "cuts-short": lambda: check_cuts([n for n in LENGTHS if n <= 33], ["4096", "1", "random:1"]),
    "cuts-long": lambda: check_cuts([n for n in LENGTHS if n > 33], ["4096", "1", "random:1"]),
    "cuts-boundary": lambda: check_cuts(BOUNDARY_LENGTHS, BOUNDARY_CUTS),
    "reset": check_reset,
    "impulses": check_impulses,
    "long-cuts": lambda: check_long_cuts([4737, 10000, 16000, 16001, 48000]),
    "long-cuts-144k": lambda: check_long_cuts([144000]),
    "long-cuts-480k": lambda: check_long_cuts([480000]),
    "long-seams": check_long_seams,
    "vardecay": check_vardecay,
    "generic": check_generic,
    "count-work": check_count_work,
}

CHECKS[CHECK]()
print("%s: %s" % (CHECK, "FAILED (%d)" % len(FAILURES) if FAILURES else "ok"))
sys.exit(1 if FAILURES else 0)
