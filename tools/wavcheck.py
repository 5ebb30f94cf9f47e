#!/usr/bin/python3
"""Pitch and level of rendered WAV files.

usage: wavcheck.py FILE [--start SECONDS] [--end SECONDS] [--summary]

Prints "key=value" lines per channel: the strongest spectral peak in Hz and its
distance from equal temperament in cents, the peak sample level in dBFS and the
RMS level in dBFS. With --summary it prints one line in words instead (the first
channel's pitch, as the nearest note and its distance in cents, and its levels).
As a module it offers the same measures to test scripts.

The peak is found in a Hann-windowed, zero-padded FFT and refined by a parabola
through the log magnitudes of the top bin and its neighbours, which puts a steady
tone within a fraction of a cent in a few tenths of a second of signal.
"""
import math
import struct
import sys

import numpy as np

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

SILENCE_DB = -200.0


def read_wav(path):
    """(rate, samples[frames, channels] as float64) of a PCM or float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = list(struct.unpack_from("<HHIIHH", chunk, 0))
            if fmt[0] == 0xFFFE and len(chunk) >= 26:
                fmt[0] = struct.unpack_from("<H", chunk, 24)[0]  # extensible: the sub-format's code
        elif tag == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError("%s: no fmt or data chunk" % path)
    code, channels, rate, _, _, bits = fmt
    if code == 3 and bits == 32:
        samples = np.frombuffer(body, dtype="<f4").astype(np.float64)
    elif code == 3 and bits == 64:
        samples = np.frombuffer(body, dtype="<f8").copy()
    elif code == 1 and bits == 16:
        samples = np.frombuffer(body, dtype="<i2") / 32768.0
    elif code == 1 and bits == 32:
        samples = np.frombuffer(body, dtype="<i4") / 2147483648.0
    else:
        raise ValueError("%s: unsupported sample format %d/%d bits" % (path, code, bits))
    frames = len(samples) // channels
    return rate, samples[:frames * channels].reshape(frames, channels)


def segment(signal, rate, start=None, end=None):
    a = 0 if start is None else max(0, int(round(start * rate)))
    b = len(signal) if end is None else min(len(signal), int(round(end * rate)))
    return signal[a:b]


def to_db(amplitude):
    return 20.0 * math.log10(amplitude) if amplitude > 0 else SILENCE_DB


def peak_db(signal):
    return to_db(float(np.max(np.abs(signal)))) if len(signal) else SILENCE_DB


def rms_db(signal):
    return to_db(float(np.sqrt(np.mean(np.square(signal))))) if len(signal) else SILENCE_DB


def spectrum(signal, rate, pad=8):
    """(bin width in Hz, sine amplitude per bin) of a Hann-windowed, padded FFT."""
    n = len(signal)
    if n < 8:
        raise ValueError("too short for a spectrum: %d frames" % n)
    window = np.hanning(n)
    size = 1 << int(math.ceil(math.log2(n * pad)))
    magnitude = np.abs(np.fft.rfft(signal * window, n=size)) * 2.0 / np.sum(window)
    return rate / size, magnitude


def refine(magnitude, k):
    """Fractional bin of the peak at k: a parabola through the log magnitudes."""
    if k <= 0 or k >= len(magnitude) - 1:
        return float(k)
    a, b, c = (math.log(max(float(magnitude[i]), 1e-30)) for i in (k - 1, k, k + 1))
    denom = a - 2.0 * b + c
    return k + (0.5 * (a - c) / denom if denom != 0 else 0.0)


def peak_hz(signal, rate, lo=20.0, hi=None):
    """Frequency of the strongest peak between lo and hi Hz."""
    width, magnitude = spectrum(signal, rate)
    first = max(1, int(lo / width))
    last = len(magnitude) - 1 if hi is None else min(len(magnitude) - 1, int(hi / width) + 1)
    k = first + int(np.argmax(magnitude[first:last]))
    return refine(magnitude, k) * width


def level_at(signal, rate, hz, cents=30.0):
    """Sine amplitude in dBFS of the strongest component within ±cents of hz."""
    width, magnitude = spectrum(signal, rate)
    lo = int(math.floor(hz * 2 ** (-cents / 1200.0) / width))
    hi = int(math.ceil(hz * 2 ** (cents / 1200.0) / width)) + 1
    band = magnitude[max(lo, 0):min(hi, len(magnitude))]
    return to_db(float(np.max(band))) if len(band) else SILENCE_DB


def key_hz(key):
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def cents(hz, reference):
    return 1200.0 * math.log2(hz / reference)


def nearest_key(hz):
    return int(round(69 + 12 * math.log2(hz / 440.0)))


NOTE_NAMES = ("C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B")


def note_name(key):
    return "%s%d" % (NOTE_NAMES[key % 12], key // 12 - 1)


def summary(path, audio, rate, start=None, end=None):
    """One line in words: pitch against the nearest note, peak and RMS level."""
    part = segment(audio[:, 0], rate, start, end)
    seconds = audio.shape[0] / float(rate)
    if peak_db(part) <= SILENCE_DB or len(part) < 8:
        return "%s: %.1f s, silent" % (path, seconds)
    hz = peak_hz(part, rate)
    key = nearest_key(hz)
    return "%s: %.1f s, pitch %.2f Hz = %s %+.1f cents (%s is %.2f Hz), peak %.1f dBFS, RMS %.1f dBFS" % (
        path, seconds, hz, note_name(key), cents(hz, key_hz(key)), note_name(key), key_hz(key),
        peak_db(part), rms_db(part))


def main(argv):
    args = list(argv)
    words = "--summary" in args
    if words:
        args.remove("--summary")
    options = {}
    for name in ("--start", "--end"):
        if name in args:
            i = args.index(name)
            if i + 1 >= len(args):
                raise SystemExit("%s needs a value" % name)
            options[name[2:]] = float(args[i + 1])
            del args[i:i + 2]
    if len(args) != 1:
        raise SystemExit(__doc__.strip().splitlines()[2])
    rate, audio = read_wav(args[0])
    if words:
        print(summary(args[0], audio, rate, options.get("start"), options.get("end")))
        return 0
    print("rate=%d" % rate)
    print("channels=%d" % audio.shape[1])
    print("frames=%d" % audio.shape[0])
    for c in range(audio.shape[1]):
        part = segment(audio[:, c], rate, options.get("start"), options.get("end"))
        print("ch%d_peak_dbfs=%.2f" % (c, peak_db(part)))
        print("ch%d_rms_dbfs=%.2f" % (c, rms_db(part)))
        if peak_db(part) > SILENCE_DB and len(part) >= 8:
            hz = peak_hz(part, rate)
            key = nearest_key(hz)
            print("ch%d_peak_hz=%.4f" % (c, hz))
            print("ch%d_key=%d" % (c, key))
            print("ch%d_cents=%.2f" % (c, cents(hz, key_hz(key))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
