#!/usr/bin/python3
"""Real-time factor of the quorvella Daskell instrument through castineOpcode.

usage: taskset -c N daskell_realtime.py PROBE STAGE [STAGE ...] [--seconds S] [--rounds R]

Each STAGE is a staged system folder (build target tessiv_stage_daskell, the
build's stage-daskell/); giving two (before and after a change) measures both in
one run on the same machine. castine-probe renders S seconds (default 60) at
48 kHz with --bench, which counts only the CPU time of the process calls, for
64-, 256- and 1024-frame blocks: no note, one note, a 9-note chord, and the chord
with a drum hit every quarter second (the "Drum Kit" program with its melodic
layer switched on in the bank copy). Prints one table per
stage; "x" is seconds of audio per second of CPU (1.0 is just real time).
A virtual machine's speed drifts from minute to minute: with R rounds every cell is
measured R times, the stages taking turns, and the median is printed, so a drift
lands on every stage alike.
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tests/tools"))
from daskell_stage import make_root  # noqa: E402

CHORD = [60, 62, 64, 65, 67, 69, 71, 72, 74]


def scenarios(seconds):
    drums = ["%.2fs on 36 127" % (0.25 * i) for i in range(int(seconds * 4))]
    drums += ["%.2fs off 36" % (0.25 * i + 0.1) for i in range(int(seconds * 4))]
    chord = ["0 on %d 100" % k for k in CHORD]
    return [("idle", None, []), ("one note", None, ["0 on 69 100"]), ("chord", None, chord),
            ("chord+drums", "Drum Kit", chord + drums)]


def run(probe, stage, parent, seconds, block, program, lines):
    root = make_root(stage, parent, program=program)
    if program == "Drum Kit":
        root.edit("bank.xml", '<Param id="512" value="0" label="L01 Active"', '<Param id="512" value="1" label="L01 Active"')
    script = os.path.join(root.base, "events.txt")
    with open(script, "w") as f:
        f.write("\n".join(sorted(lines, key=lambda l: float(l.split()[0].rstrip("s")))) + "\n")
    p = subprocess.run([probe, "render", "--product", root.product, "--sr", "48000", "--max-block", str(block),
                        "--block", str(block), "--seconds", str(seconds), "--events", script, "--bench"],
                       env=root.env(), capture_output=True, text=True, cwd=root.base)
    keys = dict(l.split("=", 1) for l in p.stdout.splitlines() if "=" in l)
    if p.returncode != 0 or "realtime_x" not in keys:
        sys.stderr.write(p.stderr[-2000:])
        return None, None
    return float(keys["realtime_x"]), float(keys.get("ch0_peak", "0"))


def main():
    args = sys.argv[1:]
    seconds = 60.0
    rounds = 1
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = max(1, int(args[i + 1]))
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    probe, stages = os.path.abspath(args[0]), [os.path.abspath(s) for s in args[1:]]
    parent = tempfile.mkdtemp(prefix="daskell-rt-")
    if rounds == 1:
        for stage in stages:
            print_table(stage, seconds, rounds, lambda name, program, lines, block, stage=stage:
                        run(probe, stage, parent, seconds, block, program, lines)[0])
        return
    found = {}
    for name, program, lines in scenarios(seconds):
        for block in (64, 256, 1024):
            for _ in range(rounds):
                for stage in stages:
                    x, _ = run(probe, stage, parent, seconds, block, program, lines)
                    found.setdefault((stage, name, block), []).append(x)
    for stage in stages:
        print_table(stage, seconds, rounds, lambda name, program, lines, block, stage=stage:
                    median(found[(stage, name, block)]))


def median(values):
    if None in values:
        return None
    values = sorted(values)
    return values[len(values) // 2]


def print_table(stage, seconds, rounds, cell):
    print("%s (%g s at 48 kHz%s)" % (stage, seconds, ", median of %d" % rounds if rounds > 1 else ""))
    print("%-12s %10s %10s %10s" % ("", "64", "256", "1024"))
    for name, program, lines in scenarios(seconds):
        row = []
        for block in (64, 256, 1024):
            x = cell(name, program, lines, block)
            row.append("%9.1fx" % x if x else "%10s" % "failed")
        print("%-12s %s" % (name, " ".join(row)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
