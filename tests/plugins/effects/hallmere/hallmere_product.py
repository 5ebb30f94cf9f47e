#!/usr/bin/python3
"""The reverb in a product's effect slot, through libCastine and castine-probe: a
short note leaves a tail that outlasts it and decays; create and destroy repeat
cleanly.

usage: hallmere_product.py CASTINE_PROBE LIBCASTINE PROBESINE_SO HALLMERE_SO FIXTURES FXCHECK
"""
import os
import sys
import tempfile

PROBE, LIBRARY, SINE, REVERB, FIXTURES, FXCHECK = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(FXCHECK)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from effect_checks import Checks, run, system_folder  # noqa: E402
from wavcheck import read_wav, rms_db  # noqa: E402

PRODUCT = os.path.join(FIXTURES, "products", "probe-reverb")
LSAN = os.path.join(FIXTURES, "..", "tools", "castine-probe.lsan")
checks = Checks()
check = checks.check


def probe(*args):
    root, env = system_folder((SINE, REVERB), LIBRARY)
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.abspath(LSAN)
    run(checks, env, PROBE, *args, cwd=root)
    return env["HOME"], root


work = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
events = os.path.join(work, "note.txt")
with open(events, "w") as f:
    f.write("4800 on 69 127\n14400 off 69\n")
out = os.path.join(work, "reverb.wav")
home, _ = probe("render", "--product", PRODUCT, "--seconds", 1.2, "--events", events, "--out", out)
log = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_castine-probe.log")
with open(log, encoding="utf-8", errors="replace") as f:
    check("Plugin version: 1979" in f.read(), "the engine log lacks the reverb's version")
rate, samples = read_wav(out)
off = 14400 * rate // 48000


window = rate // 20
levels = [rms_db(samples[off + k * window:off + (k + 1) * window]) for k in range(10)]  # 0.5 s after note-off
check(min(levels) > -80.0, "tail after note-off: %r" % levels)
check(levels[-1] < levels[0] - 3.0, "the tail does not decay: %r" % levels)

probe("create", "--product", PRODUCT, "--repeat", 20)

checks.finish()
