#!/usr/bin/env python3
"""Whole voices rendered by sfz-dsp voice, measured from their WAVs.

    sfz_dsp_voice.py SFZ_DSP

Regions play the *sine generator, so the pitch of a voice is the frequency of its
output: tuning, key and velocity tracking, bend, an envelope and an LFO routed to
pitch; gain, pan and delay are read from the samples.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import wavcheck  # noqa: E402

RATE = 44100
FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def render(tool, tmp, name, opcodes, key=69, vel=127, seconds=1.0, script=None, sample="*sine"):
    sfz = os.path.join(tmp, name + ".sfz")
    with open(sfz, "w") as f:
        f.write("<region> sample=%s pitch_keycenter=69 amp_veltrack=0 %s\n" % (sample, opcodes))
    out = os.path.join(tmp, name + ".wav")
    args = [tool, "voice", "--sfz", sfz, "--key", str(key), "--vel", str(vel), "--rate", str(RATE),
            "--seconds", str(seconds), "--out", out]
    if script:
        path = os.path.join(tmp, name + ".txt")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        args += ["--script", path]
    res = subprocess.run(args, capture_output=True, text=True)
    if res.returncode != 0:
        raise SystemExit("sfz-dsp voice %s failed: %s" % (name, res.stderr))
    rate, samples = wavcheck.read_wav(out)
    return samples, res.stdout


def cents_of(samples, start=0.3):
    freq = wavcheck.peak_hz(wavcheck.segment(samples[:, 0], RATE, start), RATE)
    return 1200.0 * math.log2(freq / 440.0)


def instantaneous_cents(x):
    spectrum = np.fft.fft(x)
    h = np.zeros(len(x))
    h[0] = 1.0
    h[1:(len(x) + 1) // 2] = 2.0
    if len(x) % 2 == 0:
        h[len(x) // 2] = 1.0
    phase = np.unwrap(np.angle(np.fft.ifft(spectrum * h)))
    freq = np.diff(phase) * RATE / (2.0 * math.pi)
    return 1200.0 * np.log2(np.maximum(freq, 1.0) / 440.0)


def pitch_checks(tool, tmp):
    cases = [
        ("tune", "tune=37", 69, 127, None, 37.0),
        ("transpose", "transpose=2", 69, 127, None, 200.0),
        ("keytrack", "pitch_keytrack=50", 81, 127, None, 600.0),
        ("veltrack", "pitch_veltrack=1200", 69, 64, None, 1200.0 * 64 / 127),
        ("bend up", "bend_up=200 bend_stepup=100", 69, 127, ["0 bend 1"], 200.0),
        ("bend quantised", "bend_up=200 bend_stepup=100", 69, 127, ["0 bend 0.6"], 100.0),
    ]
    for name, opcodes, key, vel, script, expected in cases:
        samples, _ = render(tool, tmp, name.replace(" ", "_"), opcodes, key, vel, script=script)
        got = cents_of(samples)
        check(abs(got - expected) <= 0.5, "%s: %.3f cents, expected %.3f" % (name, got, expected))


def level_checks(tool, tmp):
    plain, _ = render(tool, tmp, "plain", "")
    soft, _ = render(tool, tmp, "soft", "volume=-6")
    rms = lambda s: float(np.sqrt(np.mean(s[RATE // 2:, 0] ** 2)))
    db = 20.0 * math.log10(rms(soft) / rms(plain))
    check(abs(db + 6.0) <= 0.01, "volume=-6: %.4f dB" % db)

    for law in ("mma", "balance"):
        left, _ = render(tool, tmp, "pan_" + law, "pan=-100 pan_law=%s" % law)
        check(np.max(np.abs(left[:, 1])) < 1e-6 and np.max(np.abs(left[:, 0])) > 0.5,
              "pan=-100 (%s): right silent" % law)

    delayed, _ = render(tool, tmp, "delay", "delay=0.01", seconds=0.1)
    first = int(np.argmax(np.any(delayed != 0.0, axis=1)))
    check(first in (440, 441), "delay=0.01: first sound at frame %d (silent through 439)" % first)


def modulation_checks(tool, tmp):
    samples, _ = render(tool, tmp, "eg_pitch", "eg1_time1=0.1 eg1_level1=1 eg1_sustain=1 eg1_pitch=1200")
    got = cents_of(samples, start=0.4)
    check(abs(got - 1200.0) <= 2.0, "eg1 to pitch: %.2f cents" % got)

    samples, _ = render(tool, tmp, "lfo_pitch", "lfo1_freq=5 lfo1_pitch=100", seconds=2.0)
    c = instantaneous_cents(samples[RATE // 2:, 0])[2000:-2000]
    swing = (np.percentile(c, 99.5) - np.percentile(c, 0.5)) / 2.0
    check(abs(swing - 100.0) <= 3.0, "lfo1 vibrato depth: +-%.2f cents" % swing)
    spectrum = np.abs(np.fft.rfft((c - c.mean()) * np.hanning(len(c)), 16 * len(c)))
    rate = np.argmax(spectrum[1:]) + 1
    vibrato = rate * RATE / (16 * len(c))
    check(abs(vibrato - 5.0) <= 0.05, "lfo1 vibrato rate: %.3f Hz" % vibrato)


def streamed_check(tool, tmp):
    """A streamed sample voice released mid-file ends and gives its blocks back."""
    wav = os.path.join(tmp, "long.wav")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(wavcheck.__file__), "sfzwav.py"), wav, "--rate",
                    str(RATE), "--kind", "pcm24", "--channels", "2", "--frames", str(10 * RATE), "--signal", "noise"],
                   check=True)
    samples, out = render(tool, tmp, "streamed", "ampeg_release=0.05", seconds=0.5, script=["11025 release"],
                          sample=wav)
    ends = [int(l.split()[2]) for l in out.splitlines() if l.startswith("end ")]
    audible = np.nonzero(np.abs(samples[:, 0]) > 1e-6)[0]
    check(len(ends) == 1 and 11025 < ends[0] < 11025 + RATE // 5 and audible[-1] < ends[0] + 256,
          "streamed voice released at 11025 ends at %s" % ends)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        pitch_checks(tool, tmp)
        level_checks(tool, tmp)
        modulation_checks(tool, tmp)
        streamed_check(tool, tmp)
    if FAILURES:
        raise SystemExit("%d check(s) failed" % len(FAILURES))


if __name__ == "__main__":
    main()
