#!/usr/bin/python3
"""Samples of the sampler test product, made at test time (no audio is committed).

usage: make-sampler-samples.py DIR

Writes DIR/Samples/*.wav and DIR/Samples/manifest.json. Each manifest entry gives
the file's rate, bits, channels, frames, root key (also the smpl unity note), the
exact partial frequencies and amplitudes per channel and the loop (first and last
frame, as the smpl chunk holds them) or null.

Tones have whole cycles in their loop, so their fundamentals sit on whole-cycle
frequencies (131, 262, 523 Hz) rather than on equal temperament: tests compare
against the manifest, never against the nominal note.
"""
import json
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfzwav  # noqa: E402

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)


def partials_signal(partials, rate, frames):
    t = np.arange(frames) / rate
    return sum(a * np.sin(2 * np.pi * f * t) for f, a in partials)


def normalised(planes, peak=0.5):
    top = max(float(np.max(np.abs(p))) for p in planes)
    return [p * (peak / top) for p in planes], peak / top


def make(folder, name, rate, bits, seconds, root, channel_partials, loop_seconds=None, manifest=None):
    frames = int(round(seconds * rate))
    planes = [partials_signal(p, rate, frames) for p in channel_partials]
    planes, gain = normalised(planes)
    loop = None
    if loop_seconds:
        loop = [int(round(loop_seconds[0] * rate)), int(round(loop_seconds[1] * rate)) - 1]
    sfzwav.write(os.path.join(folder, name), np.stack(planes, axis=1), rate, kind="pcm%d" % bits, unity=root,
                 loop=loop)
    manifest[name] = {
        "rate": rate, "bits": bits, "channels": len(planes), "frames": frames, "root": root,
        "partials": [[[f, a * gain] for f, a in p] for p in channel_partials], "loop": loop,
    }


def harmonic(f0, count, level=lambda h: 1.0 / h):
    return [(f0 * h, level(h)) for h in range(1, count + 1)]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = os.path.join(argv[1], "Samples")
    os.makedirs(folder, exist_ok=True)
    manifest = {}
    # Loops of one second hold whole cycles of any whole-number frequency.
    for name, root, f0 in (("tone_c3.wav", 48, 131), ("tone_c4.wav", 60, 262), ("tone_c5.wav", 72, 523)):
        make(folder, name, 48000, 16, 2.0, root, [harmonic(f0, 6)], (0.5, 1.5), manifest)
    make(folder, "tone_a4_44k.wav", 44100, 16, 2.0, 69, [harmonic(440, 6)], (0.5, 1.5), manifest)
    make(folder, "soft.wav", 48000, 16, 2.0, 60, [[(262, 1.0)]], (0.5, 1.5), manifest)
    make(folder, "loud.wav", 48000, 16, 2.0, 60, [[(262, 1.0), (786, 10 ** (-6 / 20))]], (0.5, 1.5), manifest)
    for n, marker in ((1, 2), (2, 3), (3, 4)):
        make(folder, "rr%d.wav" % n, 48000, 16, 2.0, 60, [[(262, 1.0), (262 * marker, 10 ** (-12 / 20))]],
             (0.5, 1.5), manifest)
    make(folder, "ping.wav", 48000, 16, 0.2, 60, [[(2000, 1.0)]], None, manifest)
    # Even cycle counts keep the right channel's 1.5 f whole in the loop as well.
    for name, root, f0 in (("pad_c3.wav", 48, 130), ("pad_c4.wav", 60, 262), ("pad_c5.wav", 72, 524)):
        make(folder, name, 48000, 24, 12.0, root, [harmonic(f0, 3), harmonic(1.5 * f0, 3)], (2.0, 10.0), manifest)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
