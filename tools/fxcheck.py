#!/usr/bin/python3
"""Measures of effect output in WAV files.

usage:
  fxcheck.py echoes WAV [--threshold T] [--gap FRAMES]
      one "echo=<frame> left=<v> right=<v>" line per group of samples whose
      magnitude exceeds T (default 1e-5); groups closer than --gap frames (16)
      join; the frame and values are those of the group's largest sample.
  fxcheck.py onset WAV --db D
      "onset_<channel>=<frame>" per channel: the first sample above D dBFS (-1: none).
  fxcheck.py subnormals WAV
      "subnormals=<count>": samples whose magnitude lies below the smallest normal float.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavcheck import read_wav  # noqa: E402

SMALLEST_NORMAL = float(np.finfo(np.float32).tiny)


def echoes(samples, threshold, gap=16):
    """[(frame, left, right)] of the largest sample of each group above threshold."""
    magnitude = np.max(np.abs(samples), axis=1)
    above = np.nonzero(magnitude > threshold)[0]
    found = []
    start = 0
    for i in range(1, len(above) + 1):
        if i == len(above) or above[i] - above[i - 1] > gap:
            group = above[start:i]
            peak = int(group[np.argmax(magnitude[group])])
            right = samples[peak, 1] if samples.shape[1] > 1 else samples[peak, 0]
            found.append((peak, float(samples[peak, 0]), float(right)))
            start = i
    return found


def onsets(samples, db):
    level = 10.0 ** (db / 20.0)
    result = []
    for c in range(samples.shape[1]):
        hits = np.nonzero(np.abs(samples[:, c]) > level)[0]
        result.append(int(hits[0]) if len(hits) else -1)
    return result


def subnormals(samples):
    magnitude = np.abs(samples)
    return int(np.count_nonzero((magnitude > 0) & (magnitude < SMALLEST_NORMAL)))


def option(args, name, default):
    if name in args:
        i = args.index(name)
        if i + 1 >= len(args):
            raise ValueError("%s needs a value" % name)
        return float(args[i + 1])
    return default


def main(argv):
    if len(argv) < 3 or argv[1] not in ("echoes", "onset", "subnormals"):
        sys.stderr.write(__doc__)
        return 2
    try:
        _, samples = read_wav(argv[2])
        args = argv[3:]
        if argv[1] == "echoes":
            for frame, left, right in echoes(samples, option(args, "--threshold", 1e-5), int(option(args, "--gap", 16))):
                print("echo=%d left=%.7g right=%.7g" % (frame, left, right))
        elif argv[1] == "onset":
            if "--db" not in args:
                sys.stderr.write(__doc__)
                return 2
            for c, frame in enumerate(onsets(samples, option(args, "--db", 0.0))):
                print("onset_%d=%d" % (c, frame))
        else:
            print("subnormals=%d" % subnormals(samples))
    except (OSError, ValueError) as e:
        sys.stderr.write("fxcheck: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
