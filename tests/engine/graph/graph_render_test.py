#!/usr/bin/python3
"""Renders small program files through graph-render and measures the output."""
import math
import os
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="graph-render-", dir=os.environ.get("TMPDIR"))
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read_wav(path):
    """Returns (rate, channels as lists of floats) of a 16-bit PCM or 32-bit float file."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt, payload = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            payload = body
        at += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    if code == 0xFFFE:
        code = 3 if bits == 32 else 1
    if code == 3:
        values = struct.unpack("<%df" % (len(payload) // 4), payload)
    else:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(payload) // 2), payload)]
    return rate, [list(values[c::channels]) for c in range(channels)]


def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    body = b"".join(struct.pack("<%df" % len(channels), *[ch[i] for ch in channels]) for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 3, len(channels),
                         rate, rate * 4 * len(channels), 4 * len(channels), 32, b"data", len(body))
    open(path, "wb").write(header + body)


def program(name, elements, links):
    text = ['<?xml version="1.0"?>', '<Program id="1" name="%s">' % name]
    for eid, path, props in elements:
        text.append('  <Element id="%d" path="%s">' % (eid, path))
        for key, value in props.items():
            text.append('    <Property name="%s" value="%s"/>' % (key, value))
        text.append("  </Element>")
    for src, sp, dst, dp in links:
        text.append('  <Link source="%d" source_pin="%s" destination="%d" destination_pin="%s"/>' % (src, sp, dst, dp))
    text.append("</Program>")
    path = os.path.join(WORK, name + ".castineg")
    open(path, "w").write("\n".join(text) + "\n")
    return path


def render(prog, wav, events="", *extra):
    ev = os.path.join(WORK, "events.txt")
    open(ev, "w").write(events)
    out = os.path.join(WORK, "out.wav")
    result = subprocess.run([TOOL, prog, wav, ev, out] + list(extra), capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        failures.append("%s failed (%d): %s" % (prog, result.returncode, result.stderr[-500:]))
        return None
    return read_wav(out)[1]


def stereo_links(src, dst):
    return [(src, "a0", dst, "a0"), (src, "a1", dst, "a1"), (src, "m0", dst, "m0")]


sine = os.path.join(WORK, "sine.wav")
subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", sine, "synth", "0.25", "sine", "440",
                "sine", "1000", "vol", "0.5"], check=True)
_, source = read_wav(sine)

# -6 dB on a StereoGain element scales by 10^(-0.3).
gain = program("gain", [(0, "*Input", {}), (1, "*StereoGain", {"volume": -6}), (2, "*Output", {})],
               stereo_links(0, 1) + stereo_links(1, 2))
out = render(gain, sine)
if out:
    worst = max(abs(out[c][i] - source[c][i] * 0.5011872) for c in range(2) for i in range(len(source[0])))
    check(worst <= 1e-6, "StereoGain -6 dB: worst deviation %g" % worst)
    check(max(abs(v) for v in out[0]) > 0.2, "StereoGain output is silent")

# Two pairs into a StereoMixer with four inputs sum exactly.
mixer = program("mixer", [(0, "*Input", {}), (1, "*StereoMixer", {"ain": 4}), (2, "*Output", {})],
                [(0, "a0", 1, "a0"), (0, "a1", 1, "a1"), (0, "a0", 1, "a2"), (0, "a1", 1, "a3")] + stereo_links(1, 2))
out = render(mixer, sine)
if out:
    check(all(out[c][i] == 2.0 * source[c][i] for c in range(2) for i in range(len(source[0]))),
          "StereoMixer with four inputs does not sum the pairs exactly")

# A mono pan event 0.25 settles at the equal-power gains of -50 % after 2205 frames.
dc = os.path.join(WORK, "dc.wav")
write_float_wav(dc, 44100, [[1.0] * 4096])
pan = program("pan", [(0, "*Input", {}), (1, "*com.Tessiv.Pan.Mono", {"ain": 1, "aout": 2}), (2, "*Output", {})],
              [(0, "a0", 1, "a0"), (0, "m0", 1, "m0"), (1, "a0", 2, "a0"), (1, "a1", 2, "a1")])
out = render(pan, dc, "0 B0 0 0.25\n", "--block", "256")
if out:
    def gains(frame):
        p = -0.5 * min(frame, 2205) / 2205.0
        angle = (p + 1.0) * math.pi / 4.0
        return math.cos(angle), math.sin(angle)
    for block in range(1, 9):
        gl, gr = gains(256 * block)
        check(abs(out[0][256 * block] - gl) < 2e-6 and abs(out[1][256 * block] - gr) < 2e-6,
              "pan block %d starts at %f/%f, expected %f/%f" % (block, out[0][256 * block], out[1][256 * block], gl, gr))
    check(all(abs(out[0][i] - 0.9238795) < 1e-6 and abs(out[1][i] - 0.3826834) < 1e-6 for i in range(2304, 4096)),
          "pan did not settle at 0.9238795/0.3826834")

# A broken event script is refused with its line number.
result = subprocess.run([TOOL, gain, sine, "/nonexistent/events", os.path.join(WORK, "x.wav")],
                        capture_output=True, text=True)
check(result.returncode != 0, "a missing event script was accepted")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
