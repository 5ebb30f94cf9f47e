#!/usr/bin/env python3
"""Drawn sliders through libCastine: gui-harness product on the fixture
tests/fixtures/gui/sliders (a ProbeSine product) under a real X server. A KV01 slider
on Level (256) is drawn from the engine's value (knob, fill and box probed in a
screenshot); a decibel slider takes a typed value by double click, and hovering it
shows the value text.

usage: sliders_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a. The background image is made here.
"""
import os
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
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, os.path.join(FIXTURES, "sliders"),
                                                      "sliders")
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

    def settle(self, ms=150):
        self.cmd("wait %d" % ms)
        self.cmd("pump")

    def sliders(self):
        return [(text, rect) for text, rect in absolute_rects(self.cmd("tree"))
                if text.startswith("KV01Slider ") and " did=%s " % LEVEL in text + " "]


def run():
    product, env = stage()
    s = Session(product, env)
    s.settle(200)
    sliders = s.sliders()
    check(len(sliders) == 2, "two KV01 sliders on Level: %s" % sliders)
    if len(sliders) != 2:
        return s
    plain, db = sliders
    check(plain[1] == (100, 100, 120, 200), "a 20x100 slider at 100,100: %s" % (plain[1],))
    check(" range=0,1 stepped=0 format=0" in plain[0], "its tree line holds range and format: %s" % plain[0])

    s.cmd("set-param 256 0.5")
    s.settle()
    shot = os.path.join(WORK, "half.png")
    s.cmd("screenshot " + shot)
    at = pixels(shot, 300)
    check(near(at(110, 150), (255, 0, 0)), "knob colour 50 px above the bottom: %s" % (at(110, 150),))
    check(near(at(110, 180), (0, 255, 0)), "fill colour 20 px above the bottom: %s" % (at(110, 180),))
    check(near(at(110, 120), (0, 0, 255)), "box colour 80 px above the bottom: %s" % (at(110, 120),))

    x, y = int((db[1][0] + db[1][2]) / 2), int((db[1][1] + db[1][3]) / 2)
    s.xdo("mousemove", "--window", s.win, x, y)
    s.settle(50)
    s.xdo("click", "--repeat", "2", "--delay", "80", "1")
    s.settle()
    s.xdo("key", "ctrl+a")
    s.xdo("type", "--", "-12")
    s.xdo("key", "Return")
    s.settle()
    level = s.cmd("get-param 256")
    check(level == ["0.503937"], "double click, -12, Return give 64/127 (%s)" % level)
    s.xdo("mousemove", "--window", s.win, x, y + 1)
    s.settle()
    now = s.sliders()
    check(len(now) == 2 and ' text="-12 dB"' in now[1][0], "the decibel slider reads -12 dB: %s" % now)
    hover = os.path.join(WORK, "hover.png")
    s.cmd("screenshot " + hover)
    at = pixels(hover, 300)
    knob = [at(px, py) for px in range(200, 220) for py in range(144, 156)]
    check(any(c[0] > 200 and c[1] > 200 and c[2] > 200 for c in knob),
          "hovered, the knob shows its white value text")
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
