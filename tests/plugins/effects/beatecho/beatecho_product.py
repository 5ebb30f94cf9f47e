#!/usr/bin/python3
"""The delay in a product's effect slot, through libCastine and castine-probe.

usage: beatecho_product.py CASTINE_PROBE LIBCASTINE PROBESINE_SO BEATECHO_SO FIXTURES FXCHECK
"""
import os
import sys
import tempfile

PROBE, LIBRARY, SINE, ECHO, FIXTURES, FXCHECK = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from effect_checks import Checks, run, system_folder  # noqa: E402
from fxcheck import onsets  # noqa: E402
from wavcheck import read_wav  # noqa: E402

PRODUCT = os.path.join(FIXTURES, "products", "probe-echo")
LSAN = os.path.join(FIXTURES, "..", "tools", "castine-probe.lsan")
checks = Checks()
check = checks.check


def probe(*args):
    root, env = system_folder((SINE, ECHO), LIBRARY)
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.abspath(LSAN)
    run(checks, env, PROBE, *args, cwd=root)
    return root, env["HOME"]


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


# The engine's output trails the host's by three frames (it renders in groups of 4).
DELAY = 3
samples, home = render(120)
samples = samples[DELAY:]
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
samples = samples[DELAY:]
check(onsets(samples, -60.0) == [15466, 15466], "onset at 90 BPM: %r" % onsets(samples, -60.0))

probe("create", "--product", PRODUCT, "--repeat", 20)

checks.finish()
