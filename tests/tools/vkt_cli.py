"""tvk-cli vkt: the container layout checked with python's zlib, scrambled round trips
from a file and from a read-only mapping, plain data passing through, and the error
lines of damaged containers."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

cli = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([cli, "vkt", *args], capture_output=True, text=True, timeout=60)


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name} {detail}")


with tempfile.TemporaryDirectory() as t:
    src = os.path.join(t, "input.wav")
    data = b"RIFF" + bytes(range(256)) * 300 + os.urandom(5000)
    with open(src, "wb") as f:
        f.write(data)

    plain = os.path.join(t, "plain.vkt")
    r = run("pack", "--plain", src, plain)
    check("pack plain", r.returncode == 0, r.stderr)
    d = open(plain, "rb").read()
    check("magic", d[0:4] == b"FKVT", d[0:4])
    check("version", struct.unpack_from("<I", d, 4)[0] == 1000)
    check("plain flag", struct.unpack_from("<I", d, 8)[0] == 1)
    check("size", struct.unpack_from("<I", d, 12)[0] == len(data))
    check("kind", d[16:32] == b"wav" + bytes(13), d[16:32])
    check("zlib", zlib.decompress(d[32:]) == data)

    scrambled = os.path.join(t, "scrambled.vkt")
    r = run("pack", src, scrambled)
    check("pack scrambled", r.returncode == 0, r.stderr)
    before = open(scrambled, "rb").read()
    check("scrambled differs", before[32:] != d[32:])
    for how in ([], ["--mapped"]):
        out = os.path.join(t, "out.bin")
        r = run("unpack", *how, scrambled, out)
        check(f"unpack {how}", r.returncode == 0 and open(out, "rb").read() == data, r.stderr)
        check(f"unpack {how} header", "version 1000 plain 0" in r.stdout, r.stdout)
    check("container unchanged", open(scrambled, "rb").read() == before)

    out = os.path.join(t, "same.wav")
    r = run("unpack", src, out)
    check("plain passes", r.returncode == 0 and open(out, "rb").read() == data, r.stderr)
    check("plain header", f'version 1 plain 0 size {len(data)} kind "wav"' in r.stdout, r.stdout)

    def refused(name, content, line):
        path = os.path.join(t, name)
        with open(path, "wb") as f:
            f.write(content)
        r = run("unpack", path, os.path.join(t, "x"))
        errors = [l.split(":", 4)[4] for l in r.stderr.splitlines() if l.startswith("E:")]
        check(name, r.returncode == 1 and len(errors) == 1 and errors[0].startswith(line),
              f"{r.returncode} {r.stderr}")

    refused("header-only.vkt", d[:32], "RCF INVALID1")
    damaged = bytearray(d)
    for i in range(40, len(damaged), 5):
        damaged[i] ^= 0xFF
    refused("damaged.vkt", bytes(damaged), "RCF Z_DATA_ERROR")
    huge = d[:12] + struct.pack("<I", 4000000000) + d[16:32] + bytes(100)
    refused("huge.vkt", huge, "RCF INVALID2")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
