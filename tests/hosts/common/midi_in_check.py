#!/usr/bin/env python3
"""The editor's "MIDI in" through a plug-in module: the conformance program's editor
mode (clap_conformance editor / vst3_conformance editor) with audio rendered on its
own thread and the fake PortMidi first on LD_LIBRARY_PATH (no ALSA sequencer here).
Before a device is chosen the output is silent; "Fake Keys" chosen from the strip's
MIDI in menu by the pointer, the note its script plays is heard; "None" chosen while
that note is held lets it go, and a further note is not heard. A second instance of
the module renders beside the first ("editor --second", as the instrument on a second
track): the device chosen in the first's editor does not play the second, until the
first's saved state, which names the device, is loaded into the second: then the
second hears the further note.

usage: midi_in_check.py clap|vst3 PROGRAM STAGE_DIR SOURCE_DIR FAKE_PORTMIDI_DIR
Run under tools/with-xvfb.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

KIND, PROGRAM, STAGE, SOURCE, FAKE_PM = sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven, absolute_rects, lsan_suppressions  # noqa: E402

FAILURES = []
WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
TREE = os.path.join(WORK, "tree.txt")
GATE = os.path.join(WORK, "gate")
DEVICE = "Fake Keys"


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


def read_tree():
    with open(TREE) as f:
        return f.read().splitlines()


class Mode(Driven):
    def __init__(self, root):
        env = root.env(TESSIV_GUI_TREE_FILE=TREE, LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE),
                       FAKE_PORTMIDI_INPUTS=DEVICE, FAKE_PORTMIDI_GATE=GATE,
                       # A4 held from the gate's opening on for 2.5 s; a C5 1 s after.
                       FAKE_PORTMIDI_SCRIPT="200 0x90 69 110;2500 0x80 69 0;1000 0x90 72 110;1500 0x80 72 0")
        env["LD_LIBRARY_PATH"] = FAKE_PM + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        super().__init__([PROGRAM, "editor", "--second"], env)
        self.win = str(int(self.editor, 16))

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", self.win, str(int(x)), str(int(y))],
                       capture_output=True, timeout=20)
        self.cmd("wait 60")
        subprocess.run(["xdotool", "click", "1"], capture_output=True, timeout=20)
        self.cmd("wait 200")

    def peak(self):
        line = self.cmd("peak")
        return float(line[0].split("=")[1]) if line and line[0].startswith("peak=") else -1.0

    def device_menu(self):
        return next(((t, r) for t, r in absolute_rects(read_tree()) if t.startswith("KV01OptionMenuMIDIDevice ")),
                    (None, None))

    def choose(self, title):
        """Opens the MIDI in menu and clicks the row of that title; the menu's line after."""
        line, rect = self.device_menu()
        if rect is None:
            return None
        self.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        self.cmd("wait 100")
        # The box opens a popup menu of its own over itself.
        line = next((t for t, _ in absolute_rects(read_tree()) if t.startswith("COptionMenu2 ") and " popup=" in t
                     and "entries=None:" in t), None)
        popup = re.search(r" popup=(\S+) rowheight=(\S+)", line or "")
        entries = re.search(r" entries=(.*?)(?: style=| popup=|$)", line or "")
        if popup is None or entries is None:
            return None
        titles = [e.rsplit(":", 1)[0] for e in entries.group(1).split("|")]
        if title not in titles:
            return None
        left, top = [float(v) for v in popup.group(1).split(",")][:2]
        self.click(left + 10, top + 1 + (titles.index(title) + 0.5) * float(popup.group(2)))
        self.cmd("wait 200")
        return self.device_menu()[0]

    def peak2(self):
        line = self.cmd("peak2")
        return float(line[0].split("=")[1]) if line and line[0].startswith("peak2=") else -1.0

    def quit(self):
        code, _, err = super().quit()
        check(code == 0, "exits 0 (%d): %s" % (code, err[-2000:]))
        check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: " + err[-2000:])


def main():
    m = Mode(make_root(STAGE, WORK))
    m.cmd("wait 1000")
    m.peak()
    second = m.peak2() >= 0
    check(second, "%s: a second instance renders beside the first" % KIND)
    m.cmd("wait 500")
    check(0 <= m.peak() < 1e-4, "%s: silent before a device is chosen" % KIND)
    line = m.choose(DEVICE)
    check(line is not None and DEVICE in line, "%s: the MIDI in menu shows %s: %s" % (KIND, DEVICE, line))
    open(GATE, "w").close()
    m.cmd("wait 1000")
    heard = m.peak()
    check(heard > 0.01, "%s: the device's note is heard (peak %g)" % (KIND, heard))
    if second:
        other = m.peak2()
        check(0 <= other < 1e-4, "%s: the device chosen in one instance's editor does not play another (peak %g)"
              % (KIND, other))
        line = m.cmd("copystate")
        check(line == ["copystate=1"], "%s: the first instance's state loads into the second: %s" % (KIND, line))
    # Chosen "None" while the A4 is held: the note goes with the input (its note-off
    # never comes through), and the C5 after reaches nothing.
    line = m.choose("None")
    check(line is not None and 'device="None"' in line, "%s: the MIDI in menu shows None: %s" % (KIND, line))
    m.cmd("wait 1500")
    m.peak()
    m.cmd("wait 1500")
    after = m.peak()
    check(0 <= after < 1e-4, "%s: with None chosen the held note stops and the next is not heard (peak %g)"
          % (KIND, after))
    if second:
        other = m.peak2()
        check(other > 0.01, "%s: the instance given that state plays the device it names (peak %g)" % (KIND, other))
    m.quit()
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)


main()
