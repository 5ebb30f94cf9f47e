"""slot-render with sessions, slot commands and effect slots: a saved session
recalled while the audio thread plays fades out over 0.05 s and back in over 0.1 s;
"load:file|" reaches the session as a file reference; preset commands save and
load; an effect slot on auxiliary pair 0 adds its processed bus into the main pair
unless bypassed."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

tool, plugins, effects, fixtures = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="slot-session-")
failures = []
RATE = 44100
BLOCK = 256


def check(ok, text):
    if not ok:
        failures.append(text)


def run(name, bank, program, events, extra, frames=44100):
    path = os.path.join(work, name + ".events")
    with open(path, "w") as f:
        f.write(events)
    out = os.path.join(work, name + ".wav")
    result = subprocess.run([tool, "--bank", os.path.join(fixtures, bank), "--program", program,
                             "--plugins", plugins, "--plugins", effects, "--events", path,
                             "--frames", str(frames), "--out", out] + extra,
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stdout[-2000:]} {result.stderr}")
    data = open(out, "rb").read()
    return result.stdout, np.frombuffer(data[44:], dtype="<f4").reshape(-1, 2).astype(np.float64)


def block_peaks(samples):
    n = len(samples) // BLOCK
    return np.abs(samples[:n * BLOCK, 0]).reshape(n, BLOCK).max(axis=1)


# A session with the note playing, then recalled at frame 22050 while it plays.
session = os.path.join(work, "session.xml")
run("save", "bank1009.xml", "Minimal", "0 on 0 60 100\n",
    ["--setting", "0:8=1", "--cmd", '0:load:file|clip|0|F113|00=/x/a<b & "c".wav', "--save-session", session],
    frames=4096)
root = ET.parse(session).getroot()
slot = root.find("Slot")
check(root.tag == "Save" and slot is not None and slot.get("name") == "Minimal", "session holds the slot")
target = slot.find("Target") if slot is not None else None
adata = target.find("CustomData").get("adata") if target is not None else None
check(adata == '/x/a<b & "c".wav', f"file reference in the session: {adata!r}")

stdout, samples = run("recall", "bank1009.xml", "Minimal", "0 on 0 60 100\n+0 on 0 60 100\n",
                      ["--setting", "0:8=1", "--load-session", session, "--load-at", "22050"], frames=66150)
line = [l for l in stdout.splitlines() if l.startswith("session load began at frame")]
check(len(line) == 1, "the load's frames are printed")
if line:
    words = line[0].replace(",", "").split()
    began, after = int(words[5]), int(words[-1])
    peaks = block_peaks(samples)
    full = peaks[began // BLOCK - 4]
    first = began // BLOCK
    down = [i for i in range(first, len(peaks)) if peaks[i] < 0.97 * full]
    gone = [i for i in range(first, len(peaks)) if peaks[i] < 0.01 * full]
    check(down and gone, "the output fades out")
    if down and gone:
        fade_out = (gone[0] - down[0]) * BLOCK
        check(abs(fade_out - 2205) <= 2 * BLOCK, f"fade-out lasts {fade_out} frames")
        check(gone[0] * BLOCK <= after, "silent before the recalled program")
    late = peaks[after // BLOCK + 40]
    up = [i for i in range(after // BLOCK, len(peaks)) if peaks[i] >= 0.97 * late]
    check(late > 0.1 and up, f"the recalled program plays ({late})")
    if up:
        fade_in = up[0] * BLOCK - after
        # Measured from when the tool saw the load end, which a busy machine blurs by a
        # few blocks; still far from the fade-out's length or no fade at all.
        check(abs(fade_in - 4410) <= 4 * BLOCK, f"fade-in lasts {fade_in} frames")

# Preset commands: save the gain element's values, then load them back.
preset = os.path.join(work, "gain.castinep")
stdout, _ = run("presets", "bank1012.xml", "Gains", "",
                ["--cmd", f"0:save:castinep|test.gain={preset}", "--cmd", f"0:load:castinep|test.gain={preset}",
                 "--cmd", f"0:load:castinep|test.gain={preset}.missing"], frames=1024)
check(f"cmd 0:save:castinep|test.gain={preset} -> ok" in stdout, "save command")
check(f"cmd 0:load:castinep|test.gain={preset} -> ok" in stdout, "load command")
check(f"cmd 0:load:castinep|test.gain={preset}.missing -> failed" in stdout, "missing preset refused")
check(os.path.exists(preset) and ET.parse(preset).getroot().tag == "Preset", "preset file written")

# Effect slot on aux pair 0: main = dry + gain 0.5 x dry; bypassed, the aux pair
# reaches nothing.
notes = "0 on 0 60 100\n"
common = ["--setting", "0:8=1", "--setting", "0:0=1", "--effect", "0:Effect"]
_, wet = run("effect", "bank1012.xml", "Gains", notes, common, frames=8192)
_, dry = run("bypass", "bank1012.xml", "Gains", notes, common + ["--bypass", "0"], frames=8192)
part = slice(2048, 8192)
rms_wet = np.sqrt(np.mean(wet[part, 0] ** 2))
rms_dry = np.sqrt(np.mean(dry[part, 0] ** 2))
check(rms_dry > 0.01, f"dry signal present ({rms_dry})")
check(abs(rms_wet / max(rms_dry, 1e-12) - 1.5) < 0.01, f"wet/dry ratio {rms_wet / max(rms_dry, 1e-12):.4f}")

# Both kinds of slot in one saved session, read back.
both = os.path.join(work, "both.xml")
run("both", "bank1012.xml", "Gains", notes, common + ["--save-session", both], frames=1024)
root = ET.parse(both).getroot()
slots = [e.tag for e in root if e.tag.endswith("Slot")]
check(slots == ["Slot", "EffectSlot"], f"session slots {slots}")
check(root.find("Settings") is not None, "the engine's settings travel with the slots")
stdout, _ = run("both-load", "bank1012.xml", "Gains", notes, common + ["--load-session", both], frames=1024)
check(" deserialize problem" not in stdout, "effect slot recalled")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
