#!/usr/bin/python3
"""Checks daskell-regtrace traces: notes, family switches, voice counts, renders.

usage: regtrace_check.py <daskell-regtrace> <fixture folder>
"""
import os
import re
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FIXTURES = sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(script, *options, expect_status=0):
    path = os.path.join(FIXTURES, script) if not os.path.isabs(script) else script
    proc = subprocess.run([TOOL, *options, path], capture_output=True, text=True, timeout=60)
    check(proc.returncode == expect_status,
          f"{script}: exit {proc.returncode}, expected {expect_status}: {proc.stderr}")
    return proc


def blocks(output):
    """Command line -> list of output lines, in script order."""
    result = []
    for line in output.splitlines():
        if line.startswith("> "):
            result.append((line[2:], []))
        elif result:
            result[-1][1].append(line)
    return result


def writes(lines, chip, kind):
    pattern = re.compile(rf"chip {chip} type {kind} 0x([0-9A-F]{{2}}) = 0x([0-9A-F]{{2}})$")
    out = []
    for line in lines:
        m = pattern.match(line)
        if m:
            out.append((int(m.group(1), 16), int(m.group(2), 16)))
    return out


def opll_note(options):
    trace = blocks(run("regtrace-opll.txt", *options).stdout)
    check([b[0] for b in trace] == ["on 69 100", "off 69"], f"opll {options}: commands {trace}")
    on = writes(trace[0][1], 0, 0)
    check((0x10, 0x22) in on, f"opll {options}: no F-number 0x22: {on}")
    check((0x30, 0x01) in on, f"opll {options}: no volume 0x01: {on}")
    keys = [v for r, v in on if r == 0x20]
    check(keys[-1] == 0x19 and 0x09 in keys[:-1], f"opll {options}: key writes {keys}")
    check(writes(trace[1][1], 0, 0)[:1] == [(0x20, 0x09)], f"opll {options}: release {trace[1][1]}")
    check(not writes(trace[0][1], 1, 0), f"opll {options}: layer L02 is off but was written")


opll_note([])
opll_note(["--host-version", "1113"])

# OPL2: family 10 on chip 0, full scale 0x3FFF, 440 Hz at F-number 0x244, block 4.
trace = blocks(run("regtrace-opl2.txt").stdout)
switch, note = trace[0][1], trace[1][1]
check("chip 0 family 10" in switch, "opl2: family not selected")
check("gain 0 = 1/16384" in switch, "opl2: output gain not reported")
on = writes(note, 0, 1)
check((0xA0, 0x44) in on and (0xB0, 0x32) in on, f"opl2: note writes {on}")

# OPK: eight voices per part, one more timer, a ninth note keys no ninth channel;
# back on the OPLL the requested count (kept within nine) returns without the tremolo.
trace = blocks(run("regtrace-opk.txt").stdout)
switch = trace[0][1]
check("chip 0 family 59" in switch and "gain 0 = 1/1024" in switch, "opk: family or gain")
check("voices 8 8 8 8 8 8 8" in switch, f"opk: voice counts {switch[-2:]}")
timers = [int(l.split()[1]) for l in switch if l.startswith("timers ")]
check(len(timers) == 1, "opk: timer count did not change")
key_registers = {0x12, 0x13, 0x16, 0x17, 0x1A, 0x1B, 0x1E, 0x1F}
keyed = []
for command, lines in trace[1:10]:
    keyed.append({r for r, v in writes(lines, 0, 6) if r in key_registers and v & 0x80})
check(len(set().union(*keyed[:8])) == 8, f"opk: eight notes keyed {keyed[:8]}")
check(keyed[8] <= set().union(*keyed[:8]), f"opk: the ninth note keyed a new channel {keyed[8]}")
check(not any(l.startswith("voices") for l in trace[10][1]), "opk: 'voices 32' changed the count")
back = trace[11][1]
check("voices 9 9 9 9 9 9 9" in back, f"opk: counts after leaving {back[-2:]}")
after = [int(l.split()[1]) for l in back if l.startswith("timers ")]
check(timers and after == [timers[0] - 1], f"opk: timers {timers} then {after}")

# Renders: enabled chips only, the whole block.
trace = blocks(run("regtrace-render.txt").stdout)
render = trace[-1][1]
for chip in (0, 1):
    frames = [int(l.split()[3]) for l in render if l.startswith(f"chip {chip} render ")]
    check(sum(frames) == 512, f"render: chip {chip} frames {frames}")
check(not any(l.startswith("chip 2 render") or l.startswith("chip 3 render") for l in render),
      "render: a disabled chip rendered")
check(writes(trace[2][1], 1, 0), "render: layer L02 got no note")

# Bad lines are reported and skipped; the run still ends.
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
    f.write("param 999 1\nnoise\non 69 100\n")
    bad = f.name
proc = run(bad, expect_status=1)
check("cannot run" in proc.stderr and ":1:" in proc.stderr and ":2:" in proc.stderr, f"bad: {proc.stderr}")
check(writes(blocks(proc.stdout)[-1][1], 0, 0), "bad: the good line after them did not run")
os.unlink(bad)
run(os.path.join(FIXTURES, "missing.txt"), expect_status=2)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
