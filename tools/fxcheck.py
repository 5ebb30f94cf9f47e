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
  fxcheck.py rt60 WAV --bands F1,F2,...
      "rt60_<F>=<seconds>" per octave band centred on F (4th-order Butterworth on
      both channels): Schroeder backward integration of the band's energy and a
      line fitted from -5 to -35 dB (T30), extended to 60 dB; "nan" when the band
      never falls 35 dB.
  fxcheck.py ned WAV [--from S]
      normalised echo density of the left channel: in 20-ms windows taken every
      10 ms, the fraction of samples beyond one standard deviation divided by
      0.3173. Window times are their centres counted from S seconds (default 0).
      Prints "ned_t90=<s>" (the first time the density reaches 0.9, -1 if never)
      and "ned_mean_50_300=<v>" (the mean over windows centred in 50..300 ms).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wavcheck import read_wav  # noqa: E402

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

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


def rt60(samples, rate, band):
    """T30 decay time in seconds of the octave band around `band` Hz, or nan."""
    from scipy.signal import butter, sosfilt  # only this measure needs scipy
    high = min(band * np.sqrt(2.0), 0.499 * rate)
    sos = butter(4, [band / np.sqrt(2.0), high], btype="bandpass", fs=rate, output="sos")
    energy = np.zeros(len(samples))
    for c in range(samples.shape[1]):
        energy += sosfilt(sos, samples[:, c].astype(np.float64)) ** 2
    schroeder = np.cumsum(energy[::-1])[::-1]
    if schroeder[0] <= 0:
        return float("nan")
    level = 10.0 * np.log10(np.maximum(schroeder / schroeder[0], 1e-300))
    start = int(np.argmax(level <= -5.0))
    if level[-1] > -35.0 or level[start] > -5.0:
        return float("nan")
    end = int(np.argmax(level <= -35.0))
    t = np.arange(start, end + 1) / rate
    slope = np.polyfit(t, level[start:end + 1], 1)[0]
    return float(-60.0 / slope) if slope < 0 else float("nan")


def echo_density(samples, rate, start=0.0):
    """[(time, ned)] over 20-ms windows every 10 ms, times from `start` seconds."""
    mono = samples[:, 0].astype(np.float64)
    window, hop = int(round(0.02 * rate)), int(round(0.01 * rate))
    result = []
    for at in range(int(round(start * rate)), len(mono) - window + 1, hop):
        part = mono[at:at + window]
        sigma = np.std(part)
        density = np.count_nonzero(np.abs(part - np.mean(part)) > sigma) / window if sigma > 0 else 0.0
        result.append(((at + window / 2.0) / rate - start, density / 0.3173))
    return result


def option(args, name, default):
    if name in args:
        i = args.index(name)
        if i + 1 >= len(args):
            raise ValueError("%s needs a value" % name)
        return float(args[i + 1])
    return default


def main(argv):
    if len(argv) < 3 or argv[1] not in ("echoes", "onset", "subnormals", "rt60", "ned"):
        sys.stderr.write(__doc__)
        return 2
    try:
        rate, samples = read_wav(argv[2])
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
        elif argv[1] == "rt60":
            if "--bands" not in args or args.index("--bands") + 1 >= len(args):
                sys.stderr.write(__doc__)
                return 2
            for text in args[args.index("--bands") + 1].split(","):
                print("rt60_%s=%.4f" % (text, rt60(samples, rate, float(text))))
        elif argv[1] == "ned":
            density = echo_density(samples, rate, option(args, "--from", 0.0))
            t90 = next((t for t, d in density if d >= 0.9), -1.0)
            middle = [d for t, d in density if 0.05 <= t <= 0.3]
            print("ned_t90=%.4f" % t90)
            print("ned_mean_50_300=%.4f" % (float(np.mean(middle)) if middle else 0.0))
        else:
            print("subnormals=%d" % subnormals(samples))
    except (OSError, ValueError) as e:
        sys.stderr.write("fxcheck: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
