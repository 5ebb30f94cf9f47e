#!/usr/bin/python3
"""sfz-dsp source against numpy: residency and memory counters, loop seams and ends
played exactly (in memory and streamed), generator pitch and spectrum.

usage: sfz_source_tool_test.py SFZ_DSP TOOLS_DIR WORK_DIR
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, sys.argv[2])
import sfzwav  # noqa: E402

DSP = sys.argv[1]
WORK = sys.argv[3]
os.makedirs(WORK, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL", what)


JOBS = []


def job(source, ratio=1.0, frames=2048, block=256, **options):
    """Queues one run; its result is filled in by run_all."""
    out = os.path.join(WORK, "out%d.f32" % len(JOBS))
    args = ["source", "--source", source, "--ratio", str(ratio), "--frames", str(frames), "--block", str(block),
            "--out", out]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    result = {"args": args, "out": out}
    JOBS.append(result)
    return result


def run_all():
    """Runs every queued job in one process: start-up under sanitizers dominates."""
    cases = os.path.join(WORK, "cases.txt")
    with open(cases, "w") as f:
        for j in JOBS:
            f.write(" ".join('"%s"' % a for a in j["args"]) + "\n")
    text = subprocess.run([DSP, "--cases", cases], capture_output=True, text=True).stdout
    current = None
    for line in text.splitlines():
        words = line.split(" ", 1)
        if words[0] == "case":
            current = JOBS[int(words[1]) - 1]
            current["info"], current["messages"] = {}, []
        elif words[0] == "end":
            current["code"] = int(words[1].split()[1])
        elif words[0] == "message":
            current["messages"].append(words[1])
        elif current is not None and len(words) == 2:
            current["info"][words[0]] = words[1]
    for j in JOBS:
        channels = int(j.get("info", {}).get("channels", "1"))
        j["data"] = np.fromfile(j["out"], np.float32).reshape(-1, channels) if os.path.exists(j["out"]) else None
        check(j.get("code") == 0, "ran: " + " ".join(j["args"]))


def counters(info, when):
    words = info["counters_" + when].split()
    return int(words[1]), int(words[3])


# Residency: the in-memory counter rises by memory_bytes; both return at the end.
short = os.path.join(WORK, "short.wav")
sfzwav.write(short, np.zeros(44099), 44100)
long16 = os.path.join(WORK, "long16.wav")
sfzwav.write(long16, sfzwav.signal("noise", 44100, 2, 44100, 0.5), 44100)
residency = []
for path, mode, preload, expect in [(short, 0, 1, 1), (short, 3, 32, 1), (short, 0, 100000, 1),
                                    (long16, 0, 32, 0), (long16, 0, 0, 1), (long16, 1, 32, 1), (long16, 2, 32, 2)]:
    what = "%s mode %d preload %d" % (os.path.basename(path), mode, preload)
    residency.append((job(path, load_mode=mode, preload=preload, max_pitch=1, frames=256), what, expect))

# Loops at ratio 1 on a float file: the output is the file read through the loop.
FRAMES = 50000
ramp = (np.arange(FRAMES) + 1) / 65536.0
rampfile = os.path.join(WORK, "ramp.wav")
sfzwav.write(rampfile, ramp, 44100, "float")
L = 260


def model(start, end, frames, block=256, offset=0, count=None, release=None, sustain=False, stop=FRAMES):
    out, pos = [], offset
    left = 2 ** 31 - 1 if count is None else count
    for at in range(0, frames, block):
        held = not sustain or release is None or at < release
        for _ in range(block):
            out.append(ramp[pos] if pos < stop else 0.0)
            pos += 1
            if held and left > 0 and pos == end:
                pos, left = start, left - 1
    return np.array(out, np.float32)


loops = []
for mode in (1, 0):
    kind = "memory" if mode == 1 else "streamed"
    for start, end in [(1000, 1100), (1000, 1000 + L + 1), (1000, 1000 + 2 * L), (1000, 1000 + 2 * L + 1),
                       (1000, 1003), (50, 200)]:
        region = "loop_mode=loop_continuous loop_start=%d loop_end=%d" % (start, end - 1)
        j = job(rampfile, load_mode=mode, max_pitch=1, region=region, frames=3072)
        loops.append((j, "%s loop %d..%d" % (kind, start, end), model(start, end, 3072), None, str(mode)))
    j = job(rampfile, load_mode=mode, max_pitch=1, region="count=3 end=1000", frames=3584, release_at=0)
    loops.append((j, kind + " count=3", model(0, 1000, 3584, count=2, stop=1000), "2816", None))
    region = "loop_mode=loop_sustain loop_start=100 loop_end=199 end=2000"
    j = job(rampfile, load_mode=mode, max_pitch=1, region=region, frames=4096, release_at=1024)
    loops.append((j, kind + " loop_sustain", model(100, 200, 4096, release=1024, sustain=True, stop=2000), None,
                  None))
    for region, ratio, ended in [("end=99999999 offset=49000", 1.0, "768"), ("offset=60000", 1.0, "0"),
                                 ("", 1.5, "0")]:
        j = job(rampfile, ratio, 1536, load_mode=mode, max_pitch=1, region=region)
        expect = model(0, -1, 1536, offset=49000) if "49000" in region else np.zeros(1536, np.float32)
        loops.append((j, kind + " ends: " + region, expect, ended, None))
invalid = job(rampfile, max_pitch=1, region="loop_mode=loop_continuous loop_start=500 loop_end=499")

# Generators: sine on pitch at three rates, saw harmonics at 1/k and nothing else.
sines = [(rate, job("*sine", frames=rate, rate=rate, region="pitch_keycenter=69")) for rate in (44100, 48000, 96000)]
saw = job("*saw", 1000.0 / 261.6255653, 1024, rate=48000)

run_all()

for j, what, expect in residency:
    info = j["info"]
    check(info["status"] == "1" and int(info["residency"]) == expect, what + ": residency " + info["residency"])
    before, after, opened = counters(info, "before"), counters(info, "after"), counters(info, "open")
    check(opened[0] - before[0] == int(info["memory_bytes"]), what + ": memory counter")
    check(opened[1] - before[1] == int(info["loop_bytes"]), what + ": loop counter")
    check(before == after, what + ": counters back at the end")

for j, what, expect, ended, residency_expected in loops:
    # A start past the end is silent and says so; nothing else has a message.
    told = [m for m in j["messages"] if "offset 60000 is at or past the sample's end (" in m]
    quiet = j["messages"] == told and len(told) == (1 if "offset=60000" in what else 0)
    check(quiet and np.array_equal(j["data"][:, 0], expect), what + ": " + repr(j["messages"]))
    if ended is not None:
        check(j["info"]["ended_at"] == ended, what + ": ended at " + j["info"]["ended_at"])
    if residency_expected is not None:
        check(j["info"]["residency"] == residency_expected, what + ": residency")

check(invalid["messages"] == ["loop points for sample:%s (%d samples) are invalid!: [500;499] region disabled!"
                              % (rampfile, FRAMES)] and invalid["info"]["region_end"] == "-1", "invalid loop")

for rate, j in sines:
    x = j["data"][:, 0].astype(np.float64)
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), 16 * len(x)))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    hz = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / (16 * len(x))
    check(abs(1200 * np.log2(hz / 440.0)) < 0.3, "sine at %d Hz: %.4f Hz" % (rate, hz))

x = saw["data"][:960, 0].astype(np.float64)  # 20 whole periods
level = np.abs(np.fft.rfft(x)) * 2 / len(x)
first = level[20]
for k in range(1, 24):
    check(abs(20 * np.log10(level[20 * k] / first) + 20 * np.log10(k)) < 0.1, "saw harmonic %d" % k)
others = np.delete(level, [20 * k for k in range(1, 24)])
check(20 * np.log10(others.max() / first + 1e-300) < -90, "saw: nothing between the harmonics")

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all source checks passed")
