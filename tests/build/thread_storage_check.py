#!/usr/bin/python3
"""A deliverable that hosts load must carry no thread-local storage: the dynamic
loader allocates a module's block on each thread's first use, so the first block a
host's new audio thread renders would call malloc.

usage: thread_storage_check.py LIBRARY...
"""
import struct
import sys

PT_TLS = 7


def tls_segments(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("%s: not a 64-bit little-endian ELF file" % path)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    return [i for i in range(phnum) if struct.unpack_from("<I", data, phoff + i * phentsize)[0] == PT_TLS]


def main(paths):
    failed = 0
    for path in paths:
        found = tls_segments(path)
        if found:
            print("FAIL: %s has a thread-local storage segment (program header %s)" % (path, found))
            failed += 1
        else:
            print("ok: %s has no thread-local storage" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
