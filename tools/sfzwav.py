#!/usr/bin/python3
"""WAV files for sampler tests, written from numpy arrays at test time.

As a module:
    import sfzwav
    sfzwav.write(path, data, rate, kind="pcm16", unity=None, loop=None,
                 loop_type=0, inst=None)

data: a 1-D array (mono) or frames x channels, floats in [-1, 1] for the PCM
kinds (scaled by 2^(bits-1) - 1, rounded, clipped); "float" stores 32-bit IEEE
floats exactly as given. kind: "pcm16", "pcm24" or "float".
unity: MIDI root key written to a smpl chunk (a smpl chunk is written when unity
or loop is given; unity defaults to 60 there).
loop: (first, last) frames, both inclusive as the smpl chunk holds them.
loop_type: smpl loop type (0 forward, 1 alternating, 2 backward).
inst: dict for an inst chunk: note, fine (cents), gain (dB), lokey, hikey,
lovel, hivel.

read(path) -> (rate, float64 array frames x channels) reads back what write
writes (PCM scaled by 1 / 2^(bits-1)).

As a program:
    sfzwav.py OUT [--rate R] [--kind pcm16|pcm24|float] [--channels C]
              [--frames N] [--signal ramp|zeros|noise|sine:HZ|saw:HZ]
              [--amp A] [--unity K] [--loop FIRST LAST] [--seed S]
Channel c of a ramp holds (i mod 1000) / 1000 + c / 1000, times the amplitude;
sine and saw start at phase 0 on every channel.
"""
import argparse
import struct
import sys

import numpy as np

KINDS = {"pcm16": (1, 16), "pcm24": (1, 24), "float": (3, 32)}


def _chunk(tag, body):
    pad = b"\0" if len(body) & 1 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def _frames(data):
    a = np.asarray(data)
    if a.ndim == 1:
        a = a[:, None]
    if a.ndim != 2:
        raise ValueError("data must be 1-D or frames x channels")
    return a


def _body(a, kind):
    fmt, bits = KINDS[kind]
    if fmt == 3:
        return a.astype("<f4").tobytes()
    scale = float(2 ** (bits - 1) - 1)
    ints = np.clip(np.round(a.astype(np.float64) * scale), -scale - 1, scale).astype(np.int32)
    if bits == 16:
        return ints.astype("<i2").tobytes()
    raw = ints.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]
    return raw.tobytes()


def smpl_chunk(rate, unity, loop=None, loop_type=0):
    head = struct.pack("<9I", 0, 0, int(round(1e9 / rate)), unity, 0, 0, 0, 1 if loop else 0, 0)
    if loop:
        head += struct.pack("<6I", 0, loop_type, int(loop[0]), int(loop[1]), 0, 0)
    return _chunk(b"smpl", head)


def inst_chunk(note=60, fine=0, gain=0, lokey=0, hikey=127, lovel=1, hivel=127):
    return _chunk(b"inst", struct.pack("<BbbBBBB", note, fine, gain, lokey, hikey, lovel, hivel))


def write(path, data, rate, kind="pcm16", unity=None, loop=None, loop_type=0, inst=None):
    if kind not in KINDS:
        raise ValueError("kind must be one of " + ", ".join(KINDS))
    a = _frames(data)
    frames, channels = a.shape
    fmt, bits = KINDS[kind]
    block = channels * bits // 8
    fmt_body = struct.pack("<HHIIHH", fmt, channels, int(rate), int(rate) * block, block, bits)
    chunks = _chunk(b"fmt ", fmt_body)
    if fmt == 3:
        chunks += _chunk(b"fact", struct.pack("<I", frames))
    chunks += _chunk(b"data", _body(a, kind))
    if unity is not None or loop is not None:
        chunks += smpl_chunk(rate, 60 if unity is None else int(unity), loop, loop_type)
    if inst is not None:
        chunks += inst_chunk(**inst)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def read(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    at, fmt, body = 12, None, None
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", raw[at + 8:at + 24])
        elif tag == b"data":
            body = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError(path + ": no fmt or data chunk")
    code, channels, rate, _, _, bits = fmt
    if code == 3:
        a = np.frombuffer(body, "<f4").astype(np.float64)
    elif bits == 16:
        a = np.frombuffer(body, "<i2") / 32768.0
    elif bits == 24:
        b = np.frombuffer(body, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        a = np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0
    else:
        raise ValueError(path + ": unsupported sample format")
    return rate, a.reshape(-1, channels)


def signal(kind, frames, channels, rate, amp=1.0, seed=1):
    i = np.arange(frames)
    planes = []
    for c in range(channels):
        if kind == "ramp":
            p = (i % 1000) / 1000.0 + c * 0.001
        elif kind == "zeros":
            p = np.zeros(frames)
        elif kind == "noise":
            p = np.random.default_rng(seed + c).uniform(-1.0, 1.0, frames)
        elif kind.startswith("sine:"):
            p = np.sin(2 * np.pi * float(kind[5:]) * i / rate)
        elif kind.startswith("saw:"):
            x = float(kind[4:]) * i / rate
            p = 2.0 * (x - np.floor(x + 0.5))
        else:
            raise ValueError("unknown signal " + kind)
        planes.append(amp * p)
    return np.stack(planes, axis=1)


def main(argv):
    ap = argparse.ArgumentParser(description="Write a test WAV with optional smpl loop.")
    ap.add_argument("out")
    ap.add_argument("--rate", type=int, default=44100)
    ap.add_argument("--kind", choices=sorted(KINDS), default="pcm16")
    ap.add_argument("--channels", type=int, default=1)
    ap.add_argument("--frames", type=int, default=44100)
    ap.add_argument("--signal", default="ramp")
    ap.add_argument("--amp", type=float, default=0.5)
    ap.add_argument("--unity", type=int)
    ap.add_argument("--loop", type=int, nargs=2, metavar=("FIRST", "LAST"))
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args(argv)
    if a.channels < 1 or a.frames < 0:
        ap.error("channels must be at least 1 and frames not negative")
    data = signal(a.signal, a.frames, a.channels, a.rate, a.amp, a.seed)
    write(a.out, data, a.rate, a.kind, a.unity, tuple(a.loop) if a.loop else None)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
