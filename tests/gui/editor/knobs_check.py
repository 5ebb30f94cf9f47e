#!/usr/bin/env python3
"""Drawn knobs through libCastine: gui-harness product on the fixture
tests/fixtures/gui/knobs (a ProbeSine product) under a real X server. The KV01 knob on
Level (256) is drawn from the engine's value and dragged by xdotool, with and without
Shift; a KV03 knob with a mouse-increment table is dragged one pixel per event, and a
three-part table enters nothing.

usage: knobs_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a. The background image is made here.
"""
import os
import re
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "gui")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions, png, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LEVEL = "0,65535,256"


def stage():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, os.path.join(FIXTURES, "knobs"), "knobs")
    png(os.path.join(product, "gui", "back.png"), 300, 240, (240, 240, 240, 255))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    return product, env


def pixels(path, width):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    return lambda x, y: tuple(raw[(int(y) * width + int(x)) * 3:(int(y) * width + int(x)) * 3 + 3])


def near(colour, want, tolerance=8):
    return len(colour) == 3 and all(abs(a - b) <= tolerance for a, b in zip(colour, want))


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.win = str(int(self.editor, 16))

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)

    def views(self, cls):
        return [(text, rect) for text, rect in absolute_rects(self.cmd("tree")) if text.startswith(cls + " ")]

    def drag_up(self, rect, pixels, step, modifier=None):
        """A left-button drag from the centre, `pixels` up in moves of `step` pixels."""
        x, y = int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2)
        self.xdo("mousemove", "--window", self.win, x, y)
        self.cmd("wait 50")
        if modifier:
            self.xdo("keydown", modifier)
        self.xdo("mousedown", 1)
        self.cmd("wait 50")
        for d in range(step, pixels + 1, step):
            self.xdo("mousemove", "--window", self.win, x, y - d)
            self.cmd("wait 20")
        self.xdo("mouseup", 1)
        if modifier:
            self.xdo("keyup", modifier)
        self.cmd("wait 100")
        self.cmd("pump")

    def set_level(self, value):
        self.cmd("set-param 256 %s" % value)
        self.cmd("wait 100")
        self.cmd("pump")

    def level(self):
        return float(self.cmd("get-param 256")[0])


def run():
    product, env = stage()
    s = Session(product, env)
    s.cmd("wait 200")
    s.cmd("pump")
    kv01 = [v for v in s.views("KV01Knob") if " did=%s " % LEVEL in v[0] + " "]
    check(len(kv01) == 1 and kv01[0][1] == (100, 100, 140, 140), "a 40x40 KV01 knob on Level at 100,100: %s" % kv01)
    check(kv01 and " range=0,1 stepped=0 unipolar=1 format=0 track=3" in kv01[0][0],
          "its tree line holds what decides the drawing: %s" % kv01)
    if not kv01:
        return s

    s.set_level(0.5)
    shot = os.path.join(WORK, "half.png")
    s.cmd("wait 100")
    s.cmd("screenshot " + shot)
    at = pixels(shot, 300)
    check(near(at(102, 120), (0, 0, 255)), "at 0.5 the fill covers the left of the ring: %s" % (at(102, 120),))
    check(near(at(138, 120), (127, 127, 127)), "and the track shows on the right: %s" % (at(138, 120),))

    rect = kv01[0][1]
    s.set_level(0)
    s.drag_up(rect, 100, 5)
    check(abs(s.level() - 0.5) <= 0.005, "100 px up from 0 gives 0.500 (%.6f)" % s.level())
    s.set_level(0)
    s.drag_up(rect, 100, 5, "shift")
    check(abs(s.level() - 0.05) <= 0.005, "with Shift, 0.050 (%.6f)" % s.level())

    kv03 = s.views("KV03Knob")
    check(len(kv03) == 2, "two KV03 knobs (%d)" % len(kv03))
    if len(kv03) == 2:
        table, odd = kv03
        check(" increments=0:1;10:5" in table[0], "the first holds the table: %s" % table[0])
        check(" increments=" not in odd[0], "a three-part table enters nothing: %s" % odd[0])
        s.drag_up(table[1], 11, 1)
        text = s.views("KV03Knob")[0][0]
        value = re.search(r" value=(\S+)", text)
        check(value is not None and value.group(1) == "15",
              "11 px up from 0, one pixel an event: ten at 1, then one at 5 gives 15: %s" % text)
    return s


def main():
    s = run()
    code, rest, err = s.quit()
    check(code == 0, "the harness exits 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
