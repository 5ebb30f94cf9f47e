#!/usr/bin/python3
"""Writes the OPK chip's eight drum samples, "opkdrum0.wav" to "opkdrum7.wav", into a
folder (the engine's Plugins/ folder, where the synthesizer's chips look for them).

The chip plays one 16-bit sample every third chip sample (18,643 Hz at the default
clock), so the sounds are made at that rate. Sample numbers follow the synthesizer's
drum types: 0 bass drum, 1 snare, 2 closed hi-hat, 3 open hi-hat, 4 tom, 5 top cymbal;
6 a hand clap and 7 a rim shot for chip-music files that ask for them. The bass drum
and the tom play at half speed (their drum register's bit 7), so they are made an
octave up and half as long. The noise is seeded, so every build writes the same bytes.

usage: make-opk-drums.py FOLDER
"""
import math
import os
import random
import struct
import sys

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

RATE = 18643


def wav_bytes(samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data)) + data)


def to_pcm(values, peak=0.9):
    top = max(abs(v) for v in values) or 1.0
    return [int(round(v / top * peak * 32767)) for v in values]


def swept_sine(seconds, start, end, decay, click=0.0):
    out, phase = [], 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        phase += 2 * math.pi * (end + (start - end) * math.exp(-t / 0.03)) / RATE
        out.append(math.sin(phase) * math.exp(-t / decay) + (click if i < 8 else 0.0))
    return out


def bright_noise(rng, seconds, decay, gate=None):
    """Noise with its lows taken out (a first difference twice), decaying."""
    out, a, b = [], 0.0, 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        x = rng.uniform(-1.0, 1.0)
        y = x - a
        a = x
        z = y - b
        b = y
        g = gate(t) if gate else 1.0
        out.append(z * math.exp(-t / decay) * g)
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def drums():
    rng = random.Random(7116)
    snare_tone = [0.6 * v for v in swept_sine(0.25, 260, 185, 0.06)]
    clap_gate = lambda t: 1.0 if t > 0.03 or int(t / 0.01) % 2 == 0 else 0.2  # noqa: E731
    metal = [sum(math.copysign(1.0, math.sin(2 * math.pi * f * i / RATE)) for f in (587, 845, 1253, 1659))
             * 0.15 * math.exp(-i / RATE / 0.5) for i in range(int(1.2 * RATE))]
    return [
        swept_sine(0.25, 320, 110, 0.08, click=0.4),
        mix(snare_tone, bright_noise(rng, 0.25, 0.07)),
        bright_noise(rng, 0.07, 0.018),
        bright_noise(rng, 0.6, 0.22),
        swept_sine(0.25, 480, 260, 0.09),
        mix(metal, [0.5 * v for v in bright_noise(rng, 1.2, 0.45)]),
        bright_noise(rng, 0.3, 0.09, clap_gate),
        mix(swept_sine(0.06, 900, 700, 0.012), [0.7 * v for v in bright_noise(rng, 0.06, 0.01)]),
    ]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for n, sound in enumerate(drums()):
        data = wav_bytes(to_pcm(sound))
        path = os.path.join(folder, "opkdrum%d.wav" % n)
        # Rewritten only when changed, so the stage stays still between builds.
        if os.path.exists(path):
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
