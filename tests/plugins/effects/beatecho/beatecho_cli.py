#!/usr/bin/python3
"""Beatecho.so through the engine's host (plugin-probe) and measured by fxcheck.py:
exports and description, echo times and levels with odd block sizes, suspend, and
a long decay without flush-to-zero from the caller.

usage: beatecho_cli.py PLUGIN_PROBE BEATECHO_SO FXCHECK
"""
import os
import re
import shutil
import sys

PROBE, LIBRARY, FXCHECK = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from effect_checks import Checks, run as run_tool, system_folder  # noqa: E402
from wavcheck import read_wav  # noqa: E402

checks = Checks()
check = checks.check
work, env = system_folder((LIBRARY,))


def run(*args):
    return run_tool(checks, env, *args).stdout


def render(name, *options, events=None):
    out = os.path.join(work, name + ".wav")
    args = [PROBE, "render", "com.Tessiv.Delay", "--out", out]
    if events is not None:
        path = os.path.join(work, name + ".events")
        with open(path, "w") as f:
            f.write(events)
        args += ["--events", path]
    summary = run(*(args + list(options)))
    fields = dict(re.findall(r"(\w+)=(\S+)", summary.splitlines()[-1] if summary else ""))
    return out, fields


def echoes(wav, threshold):
    lines = run("/usr/bin/python3", FXCHECK, "echoes", wav, "--threshold", str(threshold)).split()
    found = []
    for i in range(0, len(lines), 3):
        found.append(tuple(float(x.split("=")[1]) for x in lines[i:i + 3]))
    return found


# Exports and the description.
symbols = run("nm", "-D", "--defined-only", "--with-symbol-versions", LIBRARY)
exported = sorted(line.split()[-1] for line in symbols.splitlines() if " T " in line)
check(exported == ["deleteInstance@@VEXASDK_1.0", "fillVexaPluginInfo@@VEXASDK_1.0",
                   "getNumVexaPlugins@@VEXASDK_1.0", "newInstance@@VEXASDK_1.0"], "exports: %r" % exported)
info = run(PROBE, "info", LIBRARY).splitlines()
check(info == ["count=1",
               "index=0 id=com.Tessiv.Delay name=Delay menu=Tessiv\tDelay version=2123 category=0 custom_type=- stray=0",
               "index=1 result=1 written=0"], "info: %r" % info)

# Echo pattern with blocks of random sizes (zero-sized ones among them).
wav, fields = render("pattern", "--rate", "48000", "--tempo", "120", "--impulse", "4800", "--seconds", "1.45",
                     "--block", "random:7", "--max-block", "700", events="0 param 3 0\n")
check(fields.get("rc_init") == "1" and fields.get("mxcsr_changed") == "0", "pattern summary: %r" % fields)
want = [(12800, 1.4, 0.6), (20800, 0.2, 0.8), (28800, 0.48, 0.12), (36800, 0.08, 0.32)]
want += [(f + 32000, l * 0.15, r * 0.15) for f, l, r in want]
got = echoes(wav, 1e-5)
check(len(got) == len(want) and all(g[0] == w[0] and abs(g[1] - w[1]) < 1e-5 and abs(g[2] - w[2]) < 1e-5
                                    for g, w in zip(got, want)), "echo pattern: %r" % got)

# Suspend before the first echo erases the pending sound.
wav, fields = render("suspend", "--rate", "48000", "--tempo", "120", "--impulse", "100", "--seconds", "0.5",
                     events="2000 suspend\n2000 resume\n")
check(echoes(wav, 0.0) == [], "sound after suspend")

# A long decay with the caller's flush modes cleared: no subnormals, exact silence
# at the end, and the caller's MXCSR untouched.
wav, fields = render("decay", "--rate", "8000", "--tempo", "120", "--impulse", "100", "--seconds", "40",
                     "--no-ftz", "--block", "512", events="0 param 12 0.05\n")
check(fields.get("mxcsr_changed") == "0", "decay summary: %r" % fields)
check(run("/usr/bin/python3", FXCHECK, "subnormals", wav).strip() == "subnormals=0", "subnormals in the decay")
_, samples = read_wav(wav)
check(len(samples) == 320000 and not samples[-8000:].any(), "the decay does not end in exact zeros")

shutil.rmtree(work, ignore_errors=True)
checks.finish()
