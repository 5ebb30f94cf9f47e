#!/usr/bin/python3
"""castine-probe view: the editor's refresh sequence and a clean close.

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


def stub_lines(run):
    log = run.log() or ""
    return [line[line.index("StubView ") + 9:] for line in log.splitlines() if "StubView " in line]


SINE = common.product("probe-sine")
COMPLETE_START = [
    "onEngineData 9,65535,12,0",
    "onEngineData 9,65535,7,0",
    "onEngineData 9,65535,11,0",
    "setParameters 8,65535,0,0 16",
    "setParameters 6,65535,0,0 32",
    "onEngineData 9,65535,3,0",
    "onEngineData 9,65535,1,0",
    "onEngineData 9,65535,2,0",
    "onEngineData 9,65535,13,0 Castine VST3.x plugin v2.124",
    "onEngineData 9,65535,16,0 2.124",
    "onEngineData 9,65535,17,0 1.000",
    "onEngineData 9,65535,14,0",
    "onEngineData 9,65535,8,0",
    "onEngineData 9,65535,9,0",
]


def starts(line, prefix):
    # A pushed text follows the data id after one blank; an empty one leaves the blank.
    return line == prefix or line.startswith(prefix + " ")


def is_engine_push(line):
    parts = line.split(" ")
    return len(parts) > 1 and parts[1].split(",")[1:2] == ["65535"]


r = common.probe("view", "--product", SINE, "--kind", "0xFA92", "--idles", 2)
for key, want in (("rc23", "0"), ("rc21", "0"), ("rc26", "0"), ("height", "300"), ("width", "400"),
                  ("rc22", "0"), ("rc24", "0"), ("rc10", "0")):
    check(r[key] == want, "%s=%s, want %s" % (key, r[key], want))
check(r.rc == 0, "exit %s" % r.rc)
lines = stub_lines(r)
check(len(lines) > len(COMPLETE_START), "too few StubView lines: %d" % len(lines))
for i, prefix in enumerate(COMPLETE_START):
    got = lines[i] if i < len(lines) else None
    # Lines given with a text must match whole; the others may carry any text.
    exact = prefix.startswith("setParameters") or prefix.count(" ") > 1
    check(got is not None and (got == prefix if exact else starts(got, prefix)),
          "complete refresh line %d: %r, want %r" % (i, got, prefix))
# The slot's own pushes, then the second idle: the Scala name and the settings block
# that opening left raised, then the statistics block.
rest = lines[len(COMPLETE_START):]
second = next((i for i, line in enumerate(rest) if is_engine_push(line)), None)
check(second is not None and second > 0, "slot pushes before the second idle: %r" % rest[:4])
if second is not None:
    check(all(line.split(" ")[1].split(",")[1] == "0" for line in rest[:second]),
          "first idle ends with slot 0's pushes only: %r" % rest[:second])
    tail = rest[second:second + 3]
    check(len(tail) == 3 and starts(tail[0], "onEngineData 9,65535,1,0") and
          tail[1] == "setParameters 8,65535,0,0 16" and tail[2] == "setParameters 6,65535,0,0 32",
          "second idle: %r" % tail)
    check(not any(is_engine_push(line) for line in rest[second + 3:]),
          "nothing else from the engine after the second idle: %r" % rest[second + 3:])

# Another host kind sets no host flag: no notification 14.
r = common.probe("view", "--product", SINE, "--kind", "0xFA90", "--idles", 1)
check(r["rc23"] == "0" and r["rc10"] == "0", "0xFA90: rc23=%s rc10=%s" % (r["rc23"], r["rc10"]))
lines = stub_lines(r)
check(any(starts(line, "onEngineData 9,65535,13,0") for line in lines), "0xFA90 pushed no wrapper text")
check(not any(starts(line, "onEngineData 9,65535,14,0") for line in lines), "0xFA90 got notification 14")

# Destroying the view without detaching it first (the sanitizers watch this run).
r = common.probe("view", "--product", SINE, "--kind", "0xFA92", "--idles", 1, "--no-detach")
check(r.rc == 0 and r["rc24"] == "0" and r["rc10"] == "0" and r["rc22"] is None,
      "--no-detach: exit %s rc24=%s rc10=%s rc22=%s" % (r.rc, r["rc24"], r["rc10"], r["rc22"]))
check("ERROR: AddressSanitizer" not in r.err and "runtime error" not in r.err, "--no-detach sanitizer report")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
