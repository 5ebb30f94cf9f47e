#!/usr/bin/python3
"""Measures chip-render WAV files (32-bit integer PCM, plain or extensible).

  measure.py f0 [--track] [--channel N] file.wav
      FFT peak (Hann window, zero padded, parabolic interpolation on log magnitude);
      --track prints "time_s freq_hz" per cycle from upward zero crossings.
  measure.py slope [--channel N] file.wav
      decay in dB/s: least-squares line through the 1 ms RMS levels between -6 and
      -40 dB below the loudest window, after it.
  measure.py period [--envelope] [--channel N] file.wav
      repetition period in frames (and Hz): the exact period of the samples, or of
      the 10 ms RMS envelope with --envelope (nearest frame).
  measure.py peak [--channel N] file.wav
      largest and smallest sample.
"""
import argparse
import signal
import struct
import sys

import numpy as np


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s: no fmt or data chunk" % path)
    tag, channels, rate, bits = fmt
    if tag != 1 or bits != 32:
        raise ValueError("%s: expected 32-bit integer PCM" % path)
    frames = np.frombuffer(samples, dtype="<i4")
    frames = frames[: len(frames) // channels * channels].reshape(-1, channels)
    return rate, frames.astype(np.float64)


def fft_f0(x, rate):
    x = x - np.mean(x)
    n = len(x)
    mag = np.abs(np.fft.rfft(x * np.hanning(n), 8 * n))
    k = int(np.argmax(mag[1:])) + 1
    if 0 < k < len(mag) - 1:
        a, b, c = np.log(mag[k - 1:k + 2] + 1e-30)
        k = k + 0.5 * (a - c) / (a - 2 * b + c)
    return k * rate / (8 * n)


def zero_crossing_track(x, rate):
    """(times, frequencies) from the intervals between upward zero crossings."""
    x = x - np.mean(x)
    idx = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
    t = idx + (-x[idx]) / (x[idx + 1] - x[idx])
    times = t[1:] / rate
    freqs = rate / np.diff(t)
    return times, freqs


def rms_db(x, rate):
    w = max(1, int(round(rate / 1000)))
    n = len(x) // w
    blocks = x[: n * w].reshape(n, w)
    rms = np.sqrt(np.mean(blocks**2, axis=1))
    db = 20 * np.log10(np.maximum(rms, 1e-9) / np.max(rms))
    return np.arange(n) * w / rate, db


def slope(x, rate):
    times, db = rms_db(x, rate)
    top = int(np.argmax(db))
    start = top + int(np.argmax(db[top:] < -6))
    below = np.nonzero(db[start:] < -40)[0]
    end = start + (int(below[0]) if len(below) else len(db) - start)
    sel = slice(start, end)
    if end - start < 3:
        raise ValueError("no decay between -6 and -40 dB")
    return np.polyfit(times[sel], db[sel], 1)[0]


def moving_average(x, w):
    c = np.concatenate(([0.0], np.cumsum(x)))
    return (c[w:] - c[:-w]) / w


def rms_envelope(x, rate, ms=10):
    """Sliding RMS, smoothed once more so the carrier's ripple cannot set the period."""
    w = max(1, int(round(rate * ms / 1000)))
    return moving_average(np.sqrt(moving_average(x * x, w)), w)


def period(x):
    """Smallest exact repetition lag of x, else the lag of the first strong
    autocorrelation peak, refined to the nearest frame."""
    n = len(x)
    y = x - np.mean(x)
    size = 1 << int(np.ceil(np.log2(2 * n)))
    f = np.fft.rfft(y, size)
    ac = np.fft.irfft(f * np.conj(f), size)[:n]
    norm = ac / np.maximum(n - np.arange(n), 1)
    hi = n // 2
    # Skip the central lobe: start after the correlation first turns negative.
    neg = np.nonzero(norm[1:hi] < 0)[0]
    if len(neg) == 0:
        raise ValueError("no repetition within half the signal")
    lo = int(neg[0]) + 1
    best = np.max(norm[lo:hi])
    candidates = np.nonzero(norm[lo:hi] >= 0.9 * best)[0] + lo
    for lag in candidates:
        if np.array_equal(x[lag:], x[:-lag]):
            return int(lag)
    # The first strong region; its highest point, then the closest match around it.
    first = int(candidates[0])
    end = first
    while end + 1 < hi and norm[end + 1] >= 0.9 * best:
        end += 1
    lag = first + int(np.argmax(norm[first:end + 1]))
    window = range(max(lo, lag - 64), min(hi, lag + 65))
    errs = [np.mean(np.abs(x[l:] - x[:-l])) for l in window]
    return int(window[int(np.argmin(errs))])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["f0", "slope", "period", "peak"])
    ap.add_argument("wav")
    ap.add_argument("--channel", type=int, default=0)
    ap.add_argument("--track", action="store_true")
    ap.add_argument("--envelope", action="store_true")
    a = ap.parse_args(argv)
    rate, frames = read_wav(a.wav)
    if not 0 <= a.channel < frames.shape[1]:
        ap.error("no channel %d" % a.channel)
    x = frames[:, a.channel]
    if a.what == "f0":
        if a.track:
            for t, f in zip(*zero_crossing_track(x, rate)):
                print("%.6f %.4f" % (t, f))
        else:
            print("%.4f" % fft_f0(x, rate))
    elif a.what == "slope":
        print("%.2f" % slope(x, rate))
    elif a.what == "period":
        p = period(rms_envelope(x, rate) if a.envelope else x)
        print("%d frames %.4f Hz" % (p, rate / p))
    else:
        print("%d %d" % (int(np.max(x)), int(np.min(x))))
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        sys.exit(main(sys.argv[1:]))
    except ValueError as e:
        print("measure.py: %s" % e, file=sys.stderr)
        sys.exit(1)
