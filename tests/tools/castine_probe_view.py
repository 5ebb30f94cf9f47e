#!/usr/bin/python3
"""castine-probe view: the product's editor made, sized and closed cleanly; no editor without a GUI file.

usage: castine_probe_view.py PROBE LIBRARY PLUGIN_DIR FIXTURES
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE, LIBRARY, PLUGINS, FIXTURES = sys.argv[1:5]

# The probe checks' staging (system folder, plug-ins, fresh HOME) is reused as is.
sys.argv = [sys.argv[0], "view", PROBE, LIBRARY, PLUGINS, FIXTURES]
sys.path.insert(0, HERE)
import castine_probe_check as common  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


SINE = common.product("probe-sine")
NO_GUI = common.product("probe-multi")

# The product's editor, shown without a display: sized from its GUI file.
r = common.probe("view", "--product", SINE, "--kind", "0xFA92", "--idles", 2)
for key, want in (("rc23", "0"), ("rc21", "0"), ("rc26", "0"), ("height", "120"), ("width", "240"),
                  ("rc22", "0"), ("rc24", "0"), ("rc10", "0")):
    check(r[key] == want, "%s=%s, want %s" % (key, r[key], want))
check(r.rc == 0, "exit %s" % r.rc)

# A product without a GUI file: no view, and the engine goes on answering.
r = common.probe("view", "--product", NO_GUI, "--kind", "0xFA92", "--idles", 1)
check(r["rc23"] == "2" and r["rc10"] == "0", "no GUI: rc23=%s rc10=%s" % (r["rc23"], r["rc10"]))
check("Unable to build the UI for this product, please reinstall" in (r.out + r.err + (r.log() or "")),
      "no GUI: the user is not told")

# Destroying the view without detaching it first (the sanitizers watch this run).
r = common.probe("view", "--product", SINE, "--kind", "0xFA92", "--idles", 1, "--no-detach")
check(r.rc == 0 and r["rc24"] == "0" and r["rc10"] == "0" and r["rc22"] is None,
      "--no-detach: exit %s rc24=%s rc10=%s rc22=%s" % (r.rc, r["rc24"], r["rc10"], r["rc22"]))
check("ERROR: AddressSanitizer" not in r.err and "runtime error" not in r.err, "--no-detach sanitizer report")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
