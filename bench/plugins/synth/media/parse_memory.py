#!/usr/bin/python3
"""Peak memory of opening chip-music files within the size cap, measured from outside.

usage: parse_memory.py MEDIA_DUMP [--mb 200]

Writes into a temporary folder and opens with `media-dump song` under /usr/bin/time -f %M:
- a VGM of MB megabytes of YM2413 writes (two writes and a one-frame wait, 7 bytes per
  two commands), whose parse should need at most about twice its size;
- a gzip bomb: 250 MiB of zeros, 250 KB compressed, stating its true size (under the cap);
- the same stream stating 1 MiB, which must stop inflating there.
Prints one line per file: size_mb, peak_mb, peak/size, seconds and the tool's first
refusal line.
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def vgm(path, megabytes):
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x171)
    struct.pack_into("<I", header, 0x10, 3579545)  # YM2413
    struct.pack_into("<I", header, 0x34, 0x100 - 0x34)
    pattern = b"\x51\x10\x20\x51\x20\x10\x62"
    count = megabytes * 1000000 // len(pattern)
    struct.pack_into("<I", header, 0x04, 0x100 + count * len(pattern) + 1 - 4)
    with open(path, "wb") as f:
        f.write(header)
        chunk = pattern * 100000
        for _ in range(count // 100000):
            f.write(chunk)
        f.write(pattern * (count % 100000))
        f.write(b"\x66")


def bomb(path, stated=None):
    with gzip.open(path, "wb", compresslevel=9) as f:
        zeros = bytes(1 << 20)
        for _ in range(250):
            f.write(zeros)
    if stated is not None:
        with open(path, "r+b") as f:
            f.seek(-4, 2)
            f.write(struct.pack("<I", stated))


def measure(tool, path):
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", tool, "song", path], capture_output=True, text=True)
    seconds = time.monotonic() - start
    peak_kb = int(p.stderr.strip().splitlines()[-1])
    size = os.path.getsize(path)
    why = next((line for line in p.stdout.splitlines() + p.stderr.splitlines()
                if "cap" in line or "stated" in line or "refus" in line), "")
    print("%-14s size_mb=%.1f peak_mb=%.1f peak_per_size=%.2f seconds=%.2f %s"
          % (os.path.basename(path), size / 1e6, peak_kb / 1e3, peak_kb * 1e3 / size, seconds, why.strip()))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    megabytes = int(sys.argv[sys.argv.index("--mb") + 1]) if "--mb" in sys.argv else 200
    folder = tempfile.mkdtemp(prefix="parse-memory-")
    try:
        plain = os.path.join(folder, "big.vgm")
        vgm(plain, megabytes)
        measure(tool, plain)
        whole = os.path.join(folder, "bomb.vgz")
        bomb(whole)
        measure(tool, whole)
        short = os.path.join(folder, "bomb-1mib.vgz")
        bomb(short, 1 << 20)
        measure(tool, short)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
