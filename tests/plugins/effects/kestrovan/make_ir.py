#!/usr/bin/python3
"""Seeded stereo room-like impulse responses for the convolution tests and benchmarks.

usage: make_ir.py --length N [--rate R] [--seed S] [--delay D] (--wav F | --raw-left F --raw-right G)

Direct sound at DELAY samples, sparse early reflections over the next 80 ms, and a noise tail
in octave bands decaying with RT60 from 1.8 s at 125 Hz to 0.6 s at 8 kHz; left and right
differ; each channel has unit energy. WAV files are float32 (format 3) written with struct,
so no conversion touches the taps; raw files are one channel of float32 each.
Importable: make_ir(length, rate, seed, delay) returns a (2, length) float32 array.
"""
import argparse
import struct

import numpy as np
import scipy.fft

BAND_CENTRES = [125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0]


def rt60(freq):
    # Log-linear from 1.8 s at 125 Hz to 0.6 s at 8 kHz.
    t = (np.log2(freq) - np.log2(125.0)) / (np.log2(8000.0) - np.log2(125.0))
    return 1.8 + (0.6 - 1.8) * t


def _band(spectrum, size, length, rate, centre):
    # Octave band by a brick-wall mask in the spectrum of the whole tail.
    spectrum = spectrum.copy()
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    lo, hi = centre / np.sqrt(2.0), centre * np.sqrt(2.0)
    if centre == BAND_CENTRES[0]:
        lo = 0.0
    if centre == BAND_CENTRES[-1]:
        hi = rate
    spectrum[(freqs < lo) | (freqs >= hi)] = 0.0
    return scipy.fft.irfft(spectrum, size)[:length]


def _channel(length, rate, rng, delay):
    h = np.zeros(length)
    if length == 0:
        return h
    d = min(delay, length - 1)
    h[d] = 1.0
    # Early reflections: a few taps in the first 80 ms, weaker with distance.
    early_end = min(length, d + int(0.08 * rate))
    count = max(0, min(12, early_end - d - 1))
    if count:
        at = rng.choice(np.arange(d + 1, early_end), size=count, replace=False)
        h[at] += rng.uniform(-0.6, 0.6, count) * np.exp(-(at - d) / (0.04 * rate))
    tail_len = length - d
    if tail_len > 1:
        t = np.arange(tail_len) / rate
        noise = rng.standard_normal(tail_len)
        tail = np.zeros(tail_len)
        # One transform of the noise, padded to a fast size, serves every band.
        size = scipy.fft.next_fast_len(tail_len, real=True)
        spectrum = scipy.fft.rfft(noise, size)
        for centre in BAND_CENTRES:
            # 60 dB down after RT60 seconds.
            tail += _band(spectrum, size, tail_len, rate, centre) * 10.0 ** (-3.0 * t / rt60(centre))
        tail[0] = 0.0
        h[d:] += 0.3 * tail
    energy = np.sqrt(np.sum(h * h))
    return h / energy if energy > 0 else h


def make_ir(length, rate=48000, seed=1, delay=0):
    rng = np.random.default_rng(seed)
    left = _channel(length, rate, rng, delay)
    right = _channel(length, rate, rng, delay)
    return np.stack([left, right]).astype(np.float32)


def write_wav(path, channels, rate):
    frames = channels.shape[1]
    data = np.ascontiguousarray(channels.T, dtype="<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels.shape[0], rate,
                                    rate * 4 * channels.shape[0], 4 * channels.shape[0], 32)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)
    return frames


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--length", type=int, required=True)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--delay", type=int, default=0)
    p.add_argument("--wav")
    p.add_argument("--raw-left")
    p.add_argument("--raw-right")
    a = p.parse_args()
    if not a.wav and not (a.raw_left and a.raw_right):
        p.error("give --wav or both --raw-left and --raw-right")
    ir = make_ir(a.length, a.rate, a.seed, a.delay)
    if a.wav:
        write_wav(a.wav, ir, a.rate)
    if a.raw_left:
        ir[0].astype("<f4").tofile(a.raw_left)
        ir[1].astype("<f4").tofile(a.raw_right)


if __name__ == "__main__":
    main()
