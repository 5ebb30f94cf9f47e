#!/usr/bin/python3
"""The delay in a product's effect slot, through libCastine and castine-probe.

usage: beatecho_product.py CASTINE_PROBE LIBCASTINE PROBESINE_SO BEATECHO_SO FIXTURES FXCHECK
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

PROBE, LIBRARY, SINE, ECHO, FIXTURES, FXCHECK = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
from fxcheck import onsets  # noqa: E402
from wavcheck import read_wav  # noqa: E402

PRODUCT = os.path.join(FIXTURES, "products", "probe-echo")
LSAN = os.path.join(FIXTURES, "..", "tools", "castine-probe.lsan")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def probe(*args):
    root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    home, system = os.path.join(root, "home"), os.path.join(root, "system")
    os.makedirs(home)
    os.makedirs(os.path.join(system, "Plugins"))
    for library in (SINE, ECHO):
        shutil.copy(library, os.path.join(system, "Plugins"))
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": LIBRARY}, f)
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + os.path.abspath(LSAN))
    p = subprocess.run([PROBE] + [str(a) for a in args], env=env, capture_output=True, text=True, cwd=root,
                       timeout=300)
    if p.returncode != 0:
        check(False, "%s exited %d: %s" % (" ".join(map(str, args)), p.returncode, p.stderr[-3000:]))
    return root, home


def render(tempo):
    root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    events = os.path.join(root, "note.txt")
    with open(events, "w") as f:
        f.write("4800 on 69 127\n5280 off 69\n")
    out = os.path.join(root, "echo.wav")
    _, home = probe("render", "--product", PRODUCT, "--tempo", tempo, "--seconds", 0.8, "--events", events,
                    "--out", out)
    return read_wav(out)[1], home


def level(samples, start, channel):
    return float(abs(samples[start:start + 480, channel]).max())


samples, home = render(120)
check(onsets(samples, -60.0) == [12800, 12800], "onset at 120 BPM: %r" % onsets(samples, -60.0))
ratios = [(1.4, 0.6), (0.2, 0.8), (0.48, 0.12), (0.08, 0.32)]
first = level(samples, 12800, 0) / 1.4
for k, (left, right) in enumerate(ratios):
    start = 12800 + 8000 * k
    got = (level(samples, start, 0) / first, level(samples, start, 1) / first)
    check(abs(got[0] - left) < 1e-3 and abs(got[1] - right) < 1e-3, "echo %d levels %r" % (k + 1, got))
check(not samples[12800 + 8000 * 4 + 480:].any(), "sound after the fourth echo")
with open(os.path.join(home, ".config", "Tessiv", "Castine", "plugins.cache"), encoding="utf-8") as f:
    lines = [line for line in f.read().splitlines() if line.startswith("com.Tessiv.Delay:")]


def cached_version(line):
    """The version field of a cache line: before session size, I/O count and pairs."""
    fields = line.split(":")
    for k in range(25):
        if len(fields) > 2 * k + 4 and fields[-(2 * k + 2)] == str(k):
            return fields[-(2 * k + 4)]
    return None


check(len(lines) == 1 and lines[0].startswith("com.Tessiv.Delay:Delay:Tessiv\tDelay:0:")
      and cached_version(lines[0]) == "2123", "plugins.cache: %r" % lines)

samples, _ = render(90)
check(onsets(samples, -60.0) == [15466, 15466], "onset at 90 BPM: %r" % onsets(samples, -60.0))

probe("create", "--product", PRODUCT, "--repeat", 20)

print("FAILED" if failures else "OK")
sys.exit(1 if failures else 0)
