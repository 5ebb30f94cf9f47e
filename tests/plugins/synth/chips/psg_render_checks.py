#!/usr/bin/python3
"""Checks of the AY, DCSG, OPK and socket emulators through chip-render.

usage: psg_render_checks.py <chip-render> <measure.py> <fixtures folder> <check>

Drum checks make their WAV files with sox in a fresh folder and run one chip-render
process each, since drum samples load once per process.
"""
import os
import struct
import subprocess

import numpy as np

from chipcheck import CHECK, CHIP_RENDER, FIXTURES, MEASURE, OUT, expect_near, fail, measure, render  # noqa: F401

CHIP_SAMPLE_RATE = 3579545 / 64  # OPK chip samples per second
DB_PER_UNIT = 20 * np.log10(2) / 32  # one attenuation unit


def f0(wav, channel=0):
    r = subprocess.run([MEASURE, "f0", "--channel", str(channel), wav], capture_output=True, text=True)
    if r.returncode != 0:
        fail("measure.py f0: " + r.stderr)
    return float(r.stdout)


def check_ay():
    for script, channel in (("ay-a440.txt", 0), ("ay-a440-mult4.txt", 0), ("socket-ay-a440.txt", 3)):
        expect_near(script, f0(render(script), channel), 440.40, 0.02)
    expect_near("sawtooth", f0(render("ay-saw.txt")), 699.13, 0.05)
    expect_near("triangle", f0(render("ay-triangle.txt")), 349.56, 0.05)


def check_dcsg():
    expect_near("dcsg tone", f0(render("dcsg-a440.txt")), 440.40, 0.02)


def check_opk():
    expect_near("opk f0", f0(render("opk-a440.txt", "--sum", "16")), 440.37, 0.02)
    rate, frames = measure.read_wav(render("opk-release.txt", "--sum", "16"))
    slope = measure.slope(frames[:, 0], rate)
    expected = -3 / 64 * DB_PER_UNIT * CHIP_SAMPLE_RATE
    expect_near("opk release dB/s", slope, expected, 0.05 * abs(expected))


# ---------------------------------------------------------------------------
# Drums

def sox_wave(path, seconds="0.5"):
    """A 1 kHz sine at 20 kHz: a wave with a 20-sample period."""
    r = subprocess.run(["sox", "-n", "-r", "20000", "-b", "16", "-c", "1", path, "synth", seconds, "sine", "1000",
                        "vol", "0.9"], capture_output=True, text=True)
    if r.returncode != 0:
        fail("sox: " + r.stderr)


def wav_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"data":
            return np.frombuffer(data[pos + 8:pos + 8 + size], dtype="<i2").astype(np.int64)
        pos += 8 + size + (size & 1)
    fail("no data chunk in " + path)


def dac(x):
    m = np.abs(x)
    r = np.where(m > 2048, x & ~15, np.where(m > 1024, x & ~7, np.where(m > 512, x & ~3, np.where(m > 256, x & ~1, x))))
    return np.where(r >= 0, (r * 244 + 128) >> 8, r)


def drum_render(folder, drum_byte, seconds="0.5s", *extra):
    """Drum 0 (sample number 0) on the first output, keyed once."""
    script = os.path.join(OUT, "drum-%02x.txt" % drum_byte)
    with open(script, "w") as f:
        f.write("chip opk variant=1\ninit 4096 %s\nw 0x01 0x01\nw 0x80 0x%02x\nw 0x84 0x01\nrender %s\n"
                % (folder, drum_byte, seconds))
    return measure.read_wav(render(script, *extra))[1][:, 0]


def new_folder(name):
    folder = os.path.join(OUT, name)
    os.makedirs(folder)
    return folder


def check_drums():
    folder = new_folder("drums")
    sox_wave(os.path.join(folder, "opkdrum0.wav"))
    samples = wav_samples(os.path.join(folder, "opkdrum0.wav"))

    x = drum_render(folder, 0x00, "0.4s", "--sum", "16")
    rate = CHIP_SAMPLE_RATE
    expect_near("drum f0", measure.fft_f0(x, rate), CHIP_SAMPLE_RATE / 3 / 20, 0.3)
    # One value every three chip samples.
    changes = np.nonzero(np.diff(x[:3000]))[0] + 1
    if len(changes) < 10 or np.any(np.diff(changes) % 3):
        fail("drum values do not change every third chip sample")

    half = drum_render(folder, 0x80, "0.4s", "--sum", "16")
    expect_near("half-speed f0", measure.fft_f0(half, rate), CHIP_SAMPLE_RATE / 6 / 20, 0.3)

    raw = drum_render(folder, 0x03, "0.3s")  # attenuation 3: >> 1, then x 3/4
    v = ((samples >> 3) >> 1) * 3 >> 2
    expected = dac(v)
    print("attenuation 3 peak: %d %d (expected %d %d)" % (raw.max(), raw.min(), expected.max(), expected.min()))
    if raw.max() != expected.max() or raw.min() != expected.min():
        fail("attenuation 3 levels")
    if not np.all(np.isin(np.unique(raw), np.append(np.unique(expected), 0))):
        fail("attenuation 3 values outside the mapped samples")


def check_drum_names():
    # The second name is tried only when the first cannot be loaded.
    folder = new_folder("upper")
    sox_wave(os.path.join(folder, "OPKDRUM0.WAV"))
    with open(os.path.join(folder, "opkdrum0.wav"), "wb") as f:
        f.write(b"not a wave file")
    if not np.any(drum_render(folder, 0x00, "0.05s")):
        fail("the second file name was not used")
    print("second file name used")


def check_bad_drums():
    good = os.path.join(OUT, "good.wav")
    sox_wave(good)
    data = open(good, "rb").read()
    data_at = data.find(b"data")
    lying = bytearray(data)
    struct.pack_into("<I", lying, data_at + 4, 0x7FFFFFF0)
    lying_fmt = bytearray(data)
    struct.pack_into("<I", lying_fmt, 16, 0xFFFFFFF8)
    cases = {
        "missing": None,
        "garbage": b"\x00\x01garbage that is not a RIFF file" * 10,
        "truncated": subprocess.run(["head", "-c", str(data_at + 200), good], capture_output=True).stdout,
        "header only": subprocess.run(["head", "-c", "30", good], capture_output=True).stdout,
        "lying data size": bytes(lying),
        "lying fmt size": bytes(lying_fmt),
    }
    for name, content in cases.items():
        folder = new_folder(name.replace(" ", "-"))
        if content is not None:
            with open(os.path.join(folder, "opkdrum0.wav"), "wb") as f:
                f.write(content)
        x = drum_render(folder, 0x00, "0.05s")
        print("%s: peak %d %d" % (name, x.max(), x.min()))
        if np.any(x):
            fail(name + ": the drum sounded")


CHECKS = {
    "ay": check_ay,
    "dcsg": check_dcsg,
    "opk": check_opk,
    "drums": check_drums,
    "drum-names": check_drum_names,
    "bad-drums": check_bad_drums,
}

if __name__ == "__main__":
    CHECKS[CHECK]()
