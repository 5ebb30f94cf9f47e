#!/usr/bin/python3
"""audiofile-info against libsndfile's own view of the same files.

Fixtures are made here from alsa-utils' Front_Center.wav with sox, sndfile-convert
and flac. For every fixture and open mode the tool must report sndfile-info's
frames, rate and channels, with libsndfile attached and without it; its float
planes must be bit-identical to libsndfile's float read (sf_readf_float), its 16-bit planes of
16-bit files the source samples. A crafted WAV checks instrument data and markers.

usage: audiofile_info_test.py AUDIOFILE_INFO WORK_FOLDER
"""
import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np

SOURCE = "/usr/share/sounds/alsa/Front_Center.wav"
MODES = ["10001", "40001", "80001"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def riff_chunks(path):
    """(id, body) of the top-level chunks of a RIFF file."""
    data = open(path, "rb").read()
    at, out = 12, []
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        out.append((cid, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return out


def tool(path, mode, *extra):
    result = run(TOOL, "--mode", mode, *extra, path)
    fields = {}
    for line in result.stdout.splitlines():
        key, _, value = line.partition(": ")
        fields.setdefault(key, value)
    return result, fields


def sndfile_info(path):
    out = run("sndfile-info", path).stdout
    get = lambda name: int(re.search(r"^" + name + r"\s*:\s*(\d+)", out, re.M).group(1))
    return get("Frames"), get("Sample Rate"), get("Channels")


class SFInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def load(path, mode, width, channels, frames, *extra):
    """The tool's report and its planes (one row per channel), or None for the planes."""
    dump = os.path.join(WORK, "dump.bin")
    if os.path.exists(dump):
        os.remove(dump)
    result, fields = tool(path, mode, "--internalize", str(width), "--dump", dump, *extra)
    if result.returncode != 0:
        return result, fields, None
    dtype = np.float32 if width == 4 else np.int16
    return result, fields, np.fromfile(dump, dtype=dtype).reshape(channels, frames)


def planes(path, mode, width, channels, frames, *extra):
    return load(path, mode, width, channels, frames, *extra)[2]


def libsndfile_floats(path, channels):
    """libsndfile's own normalised float read of the file, one row per channel.
    (sndfile-convert -float32 rescales to the file's peak, so it cannot serve.)"""
    lib = ctypes.CDLL("libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SFInfo)]
    lib.sf_readf_float.restype = ctypes.c_int64
    lib.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SFInfo()
    handle = lib.sf_open(path.encode(), 0x10, ctypes.byref(info))
    assert handle, "libsndfile cannot open " + path
    out = np.zeros(info.frames * info.channels, dtype=np.float32)
    got = lib.sf_readf_float(handle, out.ctypes.data, info.frames)
    lib.sf_close(handle)
    assert got == info.frames and info.channels == channels
    return out.reshape(-1, channels).T


def make_fixtures():
    fixtures = {}

    def add(name, command):
        path = os.path.join(WORK, name)
        subprocess.run(command + [path], check=True, capture_output=True)
        fixtures[name] = path

    src = os.path.join(WORK, "source16.wav")
    shutil.copyfile(SOURCE, src)
    fixtures["source16.wav"] = src
    add("u8.wav", ["sox", src, "-e", "unsigned-integer", "-b", "8"])
    add("s24x.wav", ["sox", src, "-b", "24"])
    add("s24.wav", ["sndfile-convert", "-pcm24", src])
    add("s32x.wav", ["sox", src, "-b", "32"])
    add("s32.wav", ["sndfile-convert", "-pcm32", src])
    add("float.wav", ["sox", src, "-e", "floating-point", "-b", "32"])
    add("floatp.wav", ["sndfile-convert", "-float32", src])
    add("stereo.wav", ["sox", src, "-c", "2"])
    add("source.w64", ["sndfile-convert", src])
    for name in ("source16.wav", "s24.wav"):
        flac = os.path.join(WORK, name.replace(".wav", ".flac"))
        subprocess.run(["flac", "-s", "-f", "-o", flac, fixtures[name]], check=True)
        fixtures[os.path.basename(flac)] = flac
    return fixtures


def check_formats_and_planes(fixtures):
    source = [b for cid, b in riff_chunks(SOURCE) if cid == b"data"][0]
    source16 = np.frombuffer(source, dtype="<i2")
    for name, path in sorted(fixtures.items()):
        frames, rate, channels = sndfile_info(path)
        reference = libsndfile_floats(path, channels)
        for mode in MODES:
            # Without libsndfile only .w64 and .flac change reader; one .wav shows WAVs
            # still open.
            variants = [[]]
            if not name.endswith(".wav") or name == "source16.wav":
                variants.append(["--sndfile", "libsndfile-missing.so.1"])
            for extra in variants:
                label = "%s mode %s %s" % (name, mode, " ".join(extra))
                result, f, got = load(path, mode, 4, channels, frames, *extra)
                check(result.returncode == 0, label + ": open failed " + result.stderr[-300:])
                check(f.get("frames") == str(frames), "%s: frames %s, sndfile-info %d" % (label, f.get("frames"), frames))
                check(f.get("samplerate") == str(rate), label + ": samplerate")
                check(f.get("channels") == str(channels), label + ": channels")
                check(got is not None and np.array_equal(got.view(np.uint32), reference.view(np.uint32)),
                      label + ": float planes differ from libsndfile's")
            if name in ("source16.wav", "source.w64", "source16.flac"):
                got16 = planes(path, mode, 2, channels, frames)
                check(got16 is not None and np.array_equal(got16[0], source16),
                      "%s mode %s: 16-bit planes differ from the source" % (name, mode))
    stereo = fixtures["stereo.wav"]
    frames, _, _ = sndfile_info(stereo)
    forward = planes(stereo, "10001", 4, 2, frames)
    backward = planes(stereo, "10001", 4, 2, frames, "--reverse")
    check(np.array_equal(forward[:, ::-1], backward), "--reverse does not put the last frame first")


def instrument_wav(path):
    frames = 4000
    data = struct.pack("<%dh" % frames, *[(i * 37) % 2000 - 1000 for i in range(frames)])
    fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
    smpl = struct.pack("<9I", 0, 0, 22675, 38, 0, 0, 0, 1, 0)
    smpl += struct.pack("<6I", 0, 0, 1000, 1999, 0, 0)
    inst = struct.pack("<BbbBBBB", 38, 0, -6, 36, 72, 1, 127)
    cue = struct.pack("<I", 3)
    for i, position in enumerate((100, 2000, 3500)):
        cue += struct.pack("<II4sIII", i + 1, position, b"data", 0, 0, position)

    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")

    labels = [(1, b"first"), (2, b"L" * 200), (3, b"third"), (0, b"zero"), (4, b"four")]
    adtl = b"adtl"
    for cid, text in labels:
        adtl += chunk(b"labl", struct.pack("<I", cid) + text + b"\0")
    for cid, length in ((1, 10), (2, 20), (3, 30), (4, 99)):
        adtl += chunk(b"ltxt", struct.pack("<IIIHHHH", cid, length, 0, 0, 0, 0, 0))
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"smpl", smpl) + chunk(b"inst", inst) + chunk(b"cue ", cue)
    body += chunk(b"LIST", adtl) + chunk(b"data", data)
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)


def check_instrument():
    path = os.path.join(WORK, "instrument.wav")
    instrument_wav(path)
    for mode in MODES:
        result, f = tool(path, mode)
        out = result.stdout
        check("instrument: unity 38 fine 0 keys 36-72 velocities 1-127 gain -6 loops 1" in out,
              "mode %s instrument line: %s" % (mode, f.get("instrument")))
        check("loop 0: 1000-1999" in out, "mode %s loop" % mode)
        check(f.get("markers") == "3", "mode %s marker count %s" % (mode, f.get("markers")))
        check('marker 0: 100 +10 "first"' in out, "mode %s marker 0" % mode)
        check('marker 1: 2000 +20 "%s"' % ("L" * 127) in out, "mode %s marker 1 label not cut to 127" % mode)
        check('marker 2: 3500 +30 "third"' in out, "mode %s marker 2" % mode)
        check("zero" not in out and "four" not in out, "mode %s took a label of cue id 0 or 4" % mode)


if __name__ == "__main__":
    TOOL, WORK = sys.argv[1], sys.argv[2]
    if not os.path.exists(SOURCE):
        print("Front_Center.wav (alsa-utils) is missing; skipped")
        sys.exit(0)
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    check_formats_and_planes(make_fixtures())
    check_instrument()
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
