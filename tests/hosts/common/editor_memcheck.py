#!/usr/bin/env python3
"""The editor reopened under valgrind's memcheck: the conformance program's editor
mode (clap_conformance editor) on a private copy of the staged system folder, the
editor closed and opened again N times with the host loop running between, and no
memcheck report of uninitialised bytes, or of a read or jump on them, whose stack
passes through the project's own code (system libraries' own reports are left to
them). Needs a build without sanitizers; slow, so labelled for CI to skip.

usage: editor_memcheck.py PROGRAM STAGE_DIR SOURCE_DIR [N]
Run under xvfb-run -a.
"""
import os
import re
import sys
import tempfile

PROGRAM, STAGE, SOURCE = sys.argv[1:4]
COUNT = int(sys.argv[4]) if len(sys.argv) > 4 else 10
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LOG = os.path.join(WORK, "memcheck.log")
UNINITIALISED = ("uninitialised", "Uninitialised")


def reports(text):
    """memcheck's error blocks: the lines from a message to the blank line after it."""
    blocks, current = [], []
    for line in text.splitlines():
        body = re.sub(r"^==\d+== ?", "", line)
        if not body.strip():
            if current:
                blocks.append(current)
            current = []
        elif line.startswith("=="):
            current.append(body)
    if current:
        blocks.append(current)
    return blocks


def ours(block):
    """The block's stack frames in code this build compiled: an absolute source path
    outside /usr (the compiler cache may name another checkout of the tree)."""
    return [l for l in block if re.search(r"(at|by) 0x[0-9A-F]+: .*\((/(?!usr/)[^:()]+):\d+\)", l)]


def main():
    root = make_root(STAGE, WORK)
    env = root.env()
    command = ["valgrind", "--tool=memcheck", "--error-limit=no", "--num-callers=40", "--track-origins=yes",
               "--fullpath-after=", "--log-file=" + LOG,
               "--suppressions=" + os.path.join(SOURCE, "tests", "hosts", "common", "editor_memcheck.supp"),
               PROGRAM, "editor"]
    mode = Driven(command, env)
    for _ in range(COUNT):
        mode.cmd("wait 300")
        mode.cmd("close")
        mode.cmd("wait 100")
        mode.cmd("open")
    mode.cmd("wait 300")
    code, _, err = mode.quit()
    with open(LOG, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = [b for b in reports(text) if any(w in b[0] for w in UNINITIALISED) and ours(b)]
    for block in found[:5]:
        print("\n".join(block))
        print()
    failed = []
    if code != 0:
        failed.append("exit %d: %s" % (code, err[-2000:]))
    if found:
        failed.append("%d uninitialised-byte report(s) through the project's code (log %s)" % (len(found), LOG))
    if "ERROR SUMMARY" not in text:
        failed.append("no memcheck summary in %s" % LOG)
    for what in failed:
        print("FAIL  " + what)
    if failed:
        sys.exit(1)
    print("ok    %d reopens, no uninitialised bytes from project code" % COUNT)


main()
