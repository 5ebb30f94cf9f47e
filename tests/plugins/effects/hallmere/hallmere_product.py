#!/usr/bin/python3
"""The reverb in a product's effect slot, through libCastine and castine-probe: a
short note leaves a tail that outlasts it and decays; create and destroy repeat
cleanly.

usage: hallmere_product.py CASTINE_PROBE LIBCASTINE PROBESINE_SO HALLMERE_SO FIXTURES FXCHECK
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

PROBE, LIBRARY, SINE, REVERB, FIXTURES, FXCHECK = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
from wavcheck import read_wav  # noqa: E402

PRODUCT = os.path.join(FIXTURES, "products", "probe-reverb")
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
    for library in (SINE, REVERB):
        shutil.copy(library, os.path.join(system, "Plugins"))
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": LIBRARY}, f)
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + os.path.abspath(LSAN))
    p = subprocess.run([PROBE] + [str(a) for a in args], env=env, capture_output=True, text=True, cwd=root,
                       timeout=300)
    if p.returncode != 0:
        check(False, "%s exited %d: %s" % (" ".join(map(str, args)), p.returncode, p.stderr[-3000:]))
    return home, p


root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
events = os.path.join(root, "note.txt")
with open(events, "w") as f:
    f.write("4800 on 69 127\n14400 off 69\n")
out = os.path.join(root, "reverb.wav")
home, _ = probe("render", "--product", PRODUCT, "--seconds", 1.2, "--events", events, "--out", out)
log = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_castine-probe.log")
with open(log, encoding="utf-8", errors="replace") as f:
    check("Plugin version: 1979" in f.read(), "the engine log lacks the reverb's version")
rate, samples = read_wav(out)
off = 14400 * rate // 48000


def rms_db(start, length):
    part = samples[start:start + length]
    return 20 * np.log10(np.sqrt(np.mean(part ** 2)) + 1e-30)


window = rate // 20
levels = [rms_db(off + k * window, window) for k in range(10)]  # 0.5 s after note-off
check(min(levels) > -80.0, "tail after note-off: %r" % levels)
check(levels[-1] < levels[0] - 3.0, "the tail does not decay: %r" % levels)

probe("create", "--product", PRODUCT, "--repeat", 20)

print("FAILED" if failures else "OK")
sys.exit(1 if failures else 0)
