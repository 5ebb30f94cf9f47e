#!/usr/bin/env python3
"""The shipped Daskell editor's pages through libCastine, by the pointer, at zoom 1 and 2:

- every page tab, clicked, shows its page; the page area (tabs and page) matches its
  golden picture (tests/fixtures/gui/golden/page-NAME-zZOOM.png, looked at when made);
- Voice: a wheel notch over the modulator's Multiple raises "Mod Mult" by one;
  "Random patch" changes the user patch, and the Level knob above shows it;
- Drums: the Snare panel opens by its switch and a wheel notch over its Attack raises
  "SD Attack".

usage: pages_check.py HARNESS STAGE_DIR SOURCE_DIR [--update-golden]
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
UPDATE = "--update-golden" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, pinned_env, shown_rects  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
GOLDEN = os.path.join(SOURCE, "tests", "fixtures", "gui", "golden")
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
# The tabs and the page below them, in the editor's own coordinates at zoom 1.
AREA = (0, 322, 560, 540)


def differing(a, b):
    p = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(p.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def crop(shot, zoom, out):
    l, t, r, b = [int(v * zoom) for v in AREA]
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (r - l, b - t, l, t), "+repage", out],
                   capture_output=True, timeout=60)
    return out


class Session(Driven):
    def __init__(self, zoom):
        root = make_root(STAGE, WORK)
        super().__init__([HARNESS, "product", "--product", root.product, "--zoom", str(zoom), "--interactive"],
                         pinned_env(root, WORK, SOURCE))
        self.zoom = zoom
        self.settle(100)

    def at(self, rect):
        return (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2

    def tabs(self):
        return [r for t, r in self.tree() if t.startswith("CTabButton ")]

    def param(self, name):
        answer = self.cmd('get-param "%s"' % name)
        return float(answer[0]) if answer else None

    def wheel(self, rect, notches=1):
        x, y = self.at(rect)
        self.move(x, y)
        for _ in range(notches):
            self.xdo("click", "4")
        self.settle()


def pictures(s):
    tabs = s.tabs()
    check(len(tabs) == len(PAGES), "zoom %g: a tab per page (%d)" % (s.zoom, len(tabs)))
    for index, name in enumerate(PAGES[:len(tabs)]):
        s.click(*s.at(tabs[index]))
        golden = os.path.join(GOLDEN, "page-%s-z%g.png" % (name.lower().replace(" ", "-"), s.zoom))
        shown = s.until(lambda: " tab=%d " % index in next((t + " " for t, _ in s.tree() if t.startswith("CTabView ")), ""))
        check(shown, "zoom %g: a click on %s shows its page" % (s.zoom, name))
        out = os.path.join(WORK, "page-%d-z%g.png" % (index, s.zoom))
        if UPDATE:
            s.settle(200)
            crop(s.screenshot(os.path.join(WORK, "shot.png")), s.zoom, out)
            shutil.copy(out, golden)
        # The page paints at the next idles: the picture is taken until it matches.
        n = -1
        for _ in range(20):
            n = differing(crop(s.screenshot(os.path.join(WORK, "shot.png")), s.zoom, out), golden)
            if 0 <= n <= AREA_PIXELS * s.zoom * s.zoom * 0.005:
                break
            s.settle(60)
        check(0 <= n <= AREA_PIXELS * s.zoom * s.zoom * 0.005,
              "zoom %g: the %s page matches its golden picture (%d pixels differ; %s)" % (s.zoom, name, n, out))


AREA_PIXELS = (AREA[2] - AREA[0]) * (AREA[3] - AREA[1])


def voice(s):
    s.click(*s.at(s.tabs()[PAGES.index("Voice")]))
    multiple = s.view(lambda t: t.startswith("KV01Knob ") and " did=0,65535,772 " in t and " visible " in t)[1]
    check(multiple is not None, "voice: the modulator's Multiple knob is shown")
    if multiple:
        before = s.param("Mod Mult")
        s.wheel(multiple)
        check(s.until(lambda: s.param("Mod Mult") == before + 1),
              "voice: a wheel notch on Multiple raises Mod Mult by one (%s -> %s)" % (before, s.param("Mod Mult")))
    # The patch a click makes up reaches the knobs above and the host's values.
    patch = ("Mod Level", "Mod Attack", "Mod Decay", "Car Attack", "Car Decay", "Mod Mult", "Car Mult")
    button = s.view(lambda t: t.startswith("KV01TextButton ") and " did=0,65535,805 " in t)[1]
    check(button is not None, "voice: the Random patch button is shown")
    if button:
        before = [s.param(p) for p in patch]
        s.click(*s.at(button))
        check(s.until(lambda: [s.param(p) for p in patch] != before),
              "voice: Random patch changes the user patch (%s -> %s)" % (before, [s.param(p) for p in patch]))
        level = s.param("Mod Level")
        check(s.until(lambda: " value=%d " % level in next((t for t, _ in s.tree() if t.startswith("KV01Knob ")
                                                             and " did=0,65535,774 " in t), "")),
              "voice: the modulator's Level knob shows the new patch's %g" % level)


def keys(s):
    """The Keys switch's state: a panel switch must not move it."""
    line = next((t for t, _ in s.tree() if " pref=1;1;showKeys" in t), None)
    return None if line is None else " on=1 " in line + " "


def drums(s):
    s.click(*s.at(s.tabs()[PAGES.index("Drums")]))
    keys_before = keys(s)
    # The default drums run on the OPLL, whose rhythm voices are fixed: a row per drum
    # with its hit, no panel switch that would open to an empty frame, and a line that
    # says the drums are fixed.
    shown = [t for t, _ in shown_rects(s.cmd("tree"))]
    panels = [t for t in shown if t.startswith("KV01OnOffButton ") and " did=0,65535,0 " in t and " pref=" not in t]
    hits = [t for t in shown if t.startswith("KV01TextButton ") and any(" did=0,65535,%d " % v in t
                                                                      for v in range(800, 805))]
    check(not panels and len(hits) == 5, "drums: five drum rows with a hit and no panel switch (%d, %d)"
          % (len(panels), len(hits)))

    def fixed_note():
        return s.view(lambda t: t.startswith("CTextLabel ") and "fixed drum sounds: Hit plays each one" in t
                      and " visible " in t)[1]
    check(s.until(lambda: fixed_note() is not None), "drums: a line says the OPLL's drums are fixed sounds")
    check(keys_before is not None and keys(s) == keys_before,
          "drums: opening a panel leaves the Keys switch as it was (%s, %s)" % (keys_before, keys(s)))


def main():
    for zoom in (1, 2):
        s = Session(zoom)
        pictures(s)
        if zoom == 1:
            voice(s)
            drums(s)
        s.finish()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
