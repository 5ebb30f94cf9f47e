#!/usr/bin/python3
"""Checks tvk-cli param and scala. Usage: params_cli.py PATH-TO-TVK-CLI"""
import math
import os
import subprocess
import sys
import tempfile

cli = sys.argv[1]
failures = 0
DEMO = "/usr/share/yoshimi/examples/Microtonal Tuning Demo.scl"


def check(what, ok, detail=""):
    global failures
    if ok:
        print("ok   " + what)
    else:
        failures += 1
        print("FAIL " + what + (": " + detail if detail else ""))


def run(*args):
    p = subprocess.run([cli, *args], capture_output=True, text=True, errors="replace")
    return p.returncode, p.stdout, p.stderr


# ---- param ----

TABLE = r'''type=1 min=0 max=10 unpack 0.55 => "6"
type=1 min=0 max=10 pack 6 => "0.600000024"
type=2 offset=0 factor=1 pack 0.3 => "1"
list=a||c info => "min=0 max=2 list=a||c format=(none) usable=0"
mode=4 text 0.25 0.5 1 => " 50% L" "C" "100% R"
mode=5 text 0.5 1 0 => " -6 dB" "0 dB" "-oo dB"
mode=9 format=a|b|c text 0.4 1.0 => "b" "c"
mode=12 format=0123456789 size=5 text 0 => "0123"
mode=1 format=%s%n text 0.5 => "0.500000"
mode=1 format=%d text 0.5 => "0.500000"
mode=1 format=%f%f text 0.5 => "0.500000"
mode=1 format=%*f text 0.5 => "0.500000"
mode=0 type=1 text nan -5 1e30 => "" "-5" ""
mode=0 type=3 list=a|b|c text nan -5 1e30 => "" "" ""
mode=9 format=a|b|c text nan -5 1e30 => "" "a" "c"
'''
rc, out, err = run("param", "--table")
check("param table", rc == 0 and out == TABLE, "exit %d\n%s%s" % (rc, out, err))

cases = [
    (["mode=stereopan", "text", "0"], "100% L\n"),
    (["mode=cformat", "format=%.2f Hz", "factor=2", "offset=1", "text", "3"], "8.00 Hz\n"),
    (["mode=cformatfactoroffset", "format=%+.1e%%", "factor=2", "offset=1", "text", "3"], "+7.0e+00%\n"),
    (["mode=float2midi7", "text", "0.5", "1"], "064\n127\n"),
    (["type=3", "list=lo|hi", "unpack", "0.6", "nan"], "1\nnan\n"),
]
for args, expected in cases:
    rc, out, err = run("param", *args)
    check("param " + " ".join(args), rc == 0 and out == expected, repr(out) + err)
rc, _, _ = run("param", "type=x", "info")
check("param bad field", rc == 2)

# ---- scala ----

def cents_of(line):
    line = line.strip()
    if "/" in line:
        n, d = line.split("/")
        return math.log2(int(n) / int(d)) * 1200
    if "." in line:
        return float(line.split()[0])
    return math.log2(int(line)) * 1200


def expected_table(pitches, centre):
    n, period = len(pitches), pitches[-1]
    degrees = [0.0] + pitches
    out = []
    for key in range(128):
        q, j = divmod(key - centre, n)
        out.append(q * period + degrees[j] - 100 * (key - centre))
    return out


def parse_output(out):
    desc, pitches, offsets = None, [], {}
    for line in out.splitlines():
        if line.startswith("description: "):
            desc = line[len("description: "):]
        elif line.startswith("pitch: "):
            pitches.append(float(line.split()[1]))
        elif line.startswith("offset "):
            key, value = line[len("offset "):].split(": ")
            offsets[int(key)] = float(value)
    return desc, pitches, [offsets.get(k) for k in range(128)]


def finite_table(table):
    return all(v is not None and math.isfinite(v) for v in table)


if not os.path.exists(DEMO):
    check("yoshimi-data demo scale present", False, DEMO)
else:
    rc, out, err = run("scala", DEMO, "60")
    desc, pitches, table = parse_output(out)
    check("demo loads", rc == 0, err)
    check("demo description",
          desc == "1/4-comma meantone scale. Pietro Aaron's temperament (1523)", repr(desc))
    lines = [l for l in open(DEMO, encoding="latin-1").read().splitlines()
             if l.strip() and not l.startswith("!")]
    ref_pitches = [cents_of(l) for l in lines[2:]]
    check("demo 12 pitches", len(pitches) == 12 == len(ref_pitches))
    ref = expected_table(ref_pitches, 60)
    worst = max(abs(a - b) for a, b in zip(table, ref)) if finite_table(table) else math.inf
    check("demo offsets match within 1e-9", worst <= 1e-9, "worst %g" % worst)
    check("demo key 61", finite_table(table) and abs(table[61] + 23.951) < 1e-9, str(table[61]))
    check("demo key 59", finite_table(table) and abs(table[59] + 17.10786) < 1e-9, str(table[59]))
    check("demo key 72", finite_table(table) and abs(table[72]) < 1e-9, str(table[72]))

with tempfile.TemporaryDirectory() as folder:
    def scale(text):
        path = os.path.join(folder, "t.scl")
        with open(path, "w") as f:
            f.write(text)
        return path

    rc, out, err = run("scala", scale("! comment\nMy scale\n 2\n3/2\n2/1\n"), "60")
    desc, pitches, table = parse_output(out)
    check("small scale loads", rc == 0 and desc == "My scale", err)
    check("small scale pitches", len(pitches) == 2 and abs(pitches[0] - 701.9550008653874) < 1e-9
          and pitches[1] == 1200, str(pitches))
    ref = expected_table([701.9550008653874, 1200.0], 60)
    check("small scale table", finite_table(table)
          and max(abs(a - b) for a, b in zip(table, ref)) < 1e-9)

    refusals = [
        ("count 3", "! comment\nMy scale\n 3\n3/2\n2/1\n", "60", "its count says 3 pitches, the file has 2"),
        ("count 0 without pitches", "My scale\n0\n", "60", "no pitches"),
        ("centre 200", "My scale\n1\n2/1\n", "200", "centre key 200"),
        ("0/0", "My scale\n1\n0/0\n", "60", "line 3"),
        ("3/0", "My scale\n1\n3/0\n", "60", "line 3"),
        ("-1", "My scale\n1\n-1\n", "60", "line 3"),
        ("99999999999/2", "My scale\n1\n99999999999/2\n", "60", "line 3"),
    ]
    for what, text, centre, needle in refusals:
        rc, out, err = run("scala", scale(text), centre)
        errors = [l for l in err.splitlines() if l.startswith("E:") and needle in l]
        check("refused: " + what, rc == 1 and errors and "offset" not in out, err + out)

print("%d failure(s)" % failures)
sys.exit(1 if failures else 0)
