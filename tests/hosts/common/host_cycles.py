#!/usr/bin/env python3
"""A user removing the instrument and adding it again, over and over, in one host
process: the conformance program's cycles mode (clap_conformance cycles N /
vst3_conformance cycles N) creates, activates, opens the editor, closes it and
destroys the instance N times on a private copy of the staged system folder. The
module unloads the engine library with each instance (its log says so every time),
the library stays resident all the same, the process ends with exit 0 and no abort,
and resident memory after the last cycle is within 5 MB of after the fifth.

The memory bound is checked only in builds without a sanitizer, whose allocators keep
freed memory and per-allocation records that grow with every cycle; sanitized builds
run every other check.

usage: host_cycles.py clap|vst3 PROGRAM STAGE_DIR SOURCE_DIR [N]
Run under xvfb-run -a.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

KIND, PROGRAM, STAGE, SOURCE = sys.argv[1:5]
COUNT = int(sys.argv[5]) if len(sys.argv) > 5 else 50
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
from daskell_stage import make_root  # noqa: E402
from editor_tree import lsan_suppressions  # noqa: E402

FAILURES = []
WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
BOUND_KB = 5 * 1024


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


def main():
    root = make_root(STAGE, WORK)
    env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    run = subprocess.run([PROGRAM, "cycles", str(COUNT)], env=env, capture_output=True, text=True, timeout=1500)
    out, err = run.stdout, run.stderr
    check(run.returncode == 0, "exits 0 (%d): %s %s" % (run.returncode, out[-1500:], err[-2500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: " + err[-2500:])
    check("already been registered" not in err, "GLib registers no type twice")
    cycles = [tuple(map(int, m)) for m in re.findall(r"^cycle (\d+) rss=(\d+) resident=(\d)$", out, re.M)]
    check([c[0] for c in cycles] == list(range(1, COUNT + 1)), "all %d cycles ran: %s" % (COUNT, out[-1500:]))
    check(all(c[2] == 1 for c in cycles), "the engine library stays resident after each instance")
    # The module's own unload path ran once per instance.
    suffix = {"clap": "_CLAP_", "vst3": "_VST3_"}[KIND]
    logs = glob.glob(os.path.join(root.home, ".config", "Tessiv", "*", "*%s*.log" % suffix))
    unloads = sum(open(p, errors="replace").read().count("calling dlclose(m_hEngineSO)") for p in logs)
    check(unloads == COUNT, "the module unloaded the engine library %d times (%d, in %s)" % (COUNT, unloads, logs))
    if len(cycles) == COUNT and COUNT >= 5:
        growth = cycles[-1][1] - cycles[4][1]
        if "sanitized=1" in out:
            print("skip  memory bound under a sanitizer (%d kB after cycle 5, %d kB after cycle %d)"
                  % (cycles[4][1], cycles[-1][1], COUNT))
        else:
            check(growth <= BOUND_KB, "resident memory after cycle %d within 5 MB of cycle 5 (%+d kB)" % (COUNT, growth))
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
