#!/usr/bin/python3
"""A deliverable that hosts load must not make a host's new audio thread allocate on
its first block. Thread-local storage of the general-dynamic kind does: the dynamic
loader allocates a module's block on each thread's first use. A small block reached
only from the thread pointer (initial-exec, marked STATIC_TLS) does not: the loader
lays it out when a thread starts, or when the module loads for threads already
running. A module may thus carry a few bytes of static thread-local storage (the
log's audio-thread mark) and nothing of its own reached through __tls_get_addr.

usage: thread_storage_check.py LIBRARY...
"""
import re
import struct
import subprocess
import sys

PT_TLS = 7
DF_STATIC_TLS = 0x10
# A mark or two, not storage: a larger block would crowd the loader's static room.
STATIC_ROOM = 64


def tls_segments(data):
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    found = []
    for i in range(phnum):
        at = phoff + i * phentsize
        if struct.unpack_from("<I", data, at)[0] == PT_TLS:
            found.append((i, struct.unpack_from("<Q", data, at + 40)[0]))  # p_memsz
    return found


def readelf(*args):
    return subprocess.run(["readelf", "-W"] + list(args), capture_output=True, text=True, check=True).stdout


def static_tls(path):
    flags = re.search(r"\(FLAGS\)\s+(.*)", readelf("-d", path))
    return bool(flags) and "STATIC_TLS" in flags.group(1).split()


def own_dynamic_tls(path):
    """Module-id relocations naming no other library's symbol: this module's own
    thread-local data reached through __tls_get_addr."""
    own = []
    for line in readelf("-r", path).splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[2] == "R_X86_64_DTPMOD64":
            # Another library's symbol is named with its version ("...@GLIBCXX_3.4.11").
            if len(fields) < 5 or "@" not in fields[4]:
                own.append(line.strip())
    return own


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("%s: not a 64-bit little-endian ELF file" % path)
    segments = tls_segments(data)
    if not segments:
        return None
    size = sum(s for _, s in segments)
    if size > STATIC_ROOM:
        return "%d bytes of thread-local storage (program header %s), past %d" % (size, segments, STATIC_ROOM)
    if not static_tls(path):
        return "thread-local storage not of the initial-exec kind (no STATIC_TLS flag)"
    own = own_dynamic_tls(path)
    if own:
        return "its own thread-local storage reached through __tls_get_addr: %s" % own[:3]
    return None


def main(paths):
    failed = 0
    for path in paths:
        fault = check(path)
        if fault:
            print("FAIL: %s: %s" % (path, fault))
            failed += 1
        else:
            print("ok: %s allocates no thread-local block on a thread's first use" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
