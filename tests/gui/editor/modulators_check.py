#!/usr/bin/env python3
"""The modulators container through libCastine under a real X server: gui-harness
product on the modmatrix fixture (Daskell stage). The add menu lists one sub-menu per
template; chosen entries add step and curve panels whose editors are bound to fresh
parameters from 1800; a panel's delete button removes it at the next draw, the others
move up, and its parameters reach no control any more; a template with a negative
parameter count is refused with one error line.

usage: modulators_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, check, pinned_env, png  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
# Host parameter 26 is slot parameter 1800 (the fixture's bank).
HOST_1800 = 26
DELETE_RED = (220, 40, 40)


def stage():
    """A Daskell-stage root carrying the modmatrix product, fonts pinned; (root, env)."""
    sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
    from daskell_stage import make_root, overlay_fixture
    root = make_root(STAGE, WORK)
    overlay_fixture(root, os.path.join(SOURCE, "tests", "fixtures", "gui", "modmatrix"))
    gui = os.path.join(root.product, "gui")
    png(os.path.join(gui, "back.png"), 900, 700, (200, 200, 200, 255))
    png(os.path.join(gui, "del.png"), 14, 14, DELETE_RED + (255,))
    return root, pinned_env(root, WORK, SOURCE, LANG="C")


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.shots = 0

    def shot(self):
        self.shots += 1
        return self.screenshot(os.path.join(WORK, "modulators%02d.png" % self.shots))


def field(text, name):
    m = re.search(r"(?:^| )%s=(\S+)" % re.escape(name), text or "")
    return m.group(1) if m else None


def entries_of(text):
    """A wrapper's entries (titles may hold blanks)."""
    m = re.search(r" entries=(.*?)(?= popup=| color=|$)", text or "")
    return m.group(1) if m else ""


def did_index(text):
    d = field(text, "did")
    return int(d.split(",")[2]) if d else None


def panels(s):
    """(kind, target, absolute rect, relative rect) of every panel, in tree order."""
    out = []
    for line in s.cmd("tree"):
        if line.lstrip().startswith("KV01ModulatorContainer "):
            words = line.split()
            out.append((field(line, "kind"), field(line, "target"), None, [float(v) for v in words[1].split(",")]))
    absolute = [rect for text, rect in s.tree() if text.startswith("KV01ModulatorContainer ")]
    return [(k, t, a, r) for (k, t, _, r), a in zip(out, absolute)]


def controls_in(s, rect):
    """The bound controls whose rectangles lie inside rect: their parameter numbers."""
    found = []
    for text, r in s.tree():
        if r[0] >= rect[0] and r[1] >= rect[1] and r[2] <= rect[2] and r[3] <= rect[3] and did_index(text):
            found.append((text.split()[0], did_index(text)))
    return found


def registered(s):
    return {int(m.group(1)) for l in s.cmd("registry") for m in [re.search(r"controls did=0,65535,(\d+),", l)] if m}


def choose(s, title, row):
    """Opens the add menu, hovers the sub-menu `title` and clicks its entry `row`."""
    wrapper = s.lines("COptionMenu1Wrapper")
    if not wrapper:
        return False
    text, rect = wrapper[0]
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    line = s.lines("COptionMenu1Wrapper")[0][0]
    popup, height = field(line, "popup"), field(line, "rowheight")
    entries = re.findall(r"(?:^|\|)([^|{}:]+):-1\{", entries_of(line))
    if not popup or not height or title not in entries:
        return False
    left, top = [float(v) for v in popup.split(",")][:2]
    height = float(height)
    index = entries.index(title)
    # A pointer's first move over a view only enters it: a second one hovers the row.
    for dx in (10, 12):
        s.move(left + dx, top + 1 + (index + 0.5) * height)
    sub = field(s.lines("COptionMenu1Wrapper")[0][0], "subpopup")
    if not sub:
        return False
    l, t = [float(v) for v in sub.split(",")][:2]
    s.click(l + 10, t + 1 + (row + 0.5) * height)
    s.cmd("wait 60")
    s.cmd("pump")
    return True


def main():
    root, env = stage()
    s = Session(root.product, env)
    s.cmd("wait 200")
    s.cmd("pump")

    wrapper = s.lines("COptionMenu1Wrapper")
    entries = entries_of(wrapper[0][0] if wrapper else "")
    step_tags = "|".join("Step Seq %d:%d" % (i + 1, 2000 + i) for i in range(6))
    curve_tags = "|".join("Curve Env %d:%d" % (i + 1, 1000 + i) for i in range(6))
    check(entries == "Curve Env:-1{%s}|Step Seq:-1{%s}" % (curve_tags, step_tags),
          "menuOrder 0: one sub-menu per template, titled by its display name, entries by what they add (%s)"
          % entries)
    log = root.read("CastineEngine_gui-harness.log") or ""
    refused = [l for l in log.splitlines() if 'template "broken" refused: numParams -1 is negative' in l]
    check(len(refused) == 1 and refused[0].startswith("E:"),
          "the template with numParams -1 is refused with one error line (%s)" % refused)

    # "test3" of the step sub-menu: a panel at (10, 10) bound to 1800-1802, range 0..15.
    check(choose(s, "Step Seq", 2), "the step sub-menu opens and test3 is chosen")
    found = panels(s)
    check([(k, t, r) for k, t, _, r in found] == [("step", "tgt3", [10, 10, 110, 120])],
          "test3 of the step sub-menu adds a step panel for tgt3 at (10, 10): %s" % found)
    steps = [text for text, _ in s.lines("KV01StepEditorEditor")]
    check(len(steps) == 1 and field(steps[0], "range") == "0..15",
          "the panel's step editor gets $VMIN/$VMAX 0/15 (%s)" % steps)
    first = found[0][2] if found else (0, 0, 0, 0)
    check(controls_in(s, first) == [("KV01TextButton", 1800)] and {1800, 1801, 1802} <= registered(s),
          "the step editor's button is bound to 1800, its loop points to 1801 and 1802 (%s, %s)"
          % (controls_in(s, first), sorted(registered(s))))
    s.cmd("set-param %d 0.75" % HOST_1800)
    s.cmd("wait 60")
    s.cmd("pump")
    values = [field(text, "value") for text, _ in s.lines("KV01TextButton") if did_index(text) == 1800]
    check(values == ["0.75"], "setting parameter 1800 reaches the panel's button (%s)" % values)

    # The next panel, of the other kind, beside it with the next three numbers.
    check(choose(s, "Curve Env", 0), "test1 of the curve sub-menu is chosen")
    found = panels(s)
    check([(k, r[0], r[1]) for k, _, _, r in found] == [("step", 10, 10), ("curve", 120, 10)],
          "the curve panel sits at (120, 10) beside the first (%s)" % found)
    second = found[1][2] if len(found) > 1 else (0, 0, 0, 0)
    check(controls_in(s, second) == [("KV01Button", 1803)] and {1803, 1804, 1805} <= registered(s),
          "the next panel gets 1803-1805 (%s)" % controls_in(s, second))
    shot = s.shot()

    # Delete the first: gone at the next draw, the second moves to x = 10.
    buttons = [rect for text, rect in s.lines("CKickButton")
               if rect[0] >= first[0] and rect[2] <= first[2] and rect[1] >= first[1] and rect[3] <= first[3]]
    check(len(buttons) == 1, "the first panel has one delete button (%s)" % buttons)
    if buttons:
        b = buttons[0]
        s.click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2)
        s.cmd("wait 60")
        s.cmd("pump")
    found = panels(s)
    check([(k, r[0], r[1]) for k, _, _, r in found] == [("curve", 10, 10)],
          "delete removes the first panel and the second moves to x = 10 (%s)" % found)
    check(not ({1800, 1801, 1802} & registered(s)) and not any(did_index(t) == 1800 for t, _ in s.tree()),
          "no control of 1800-1802 is left (%s)" % sorted(registered(s)))
    s.cmd("set-param %d 0.25" % HOST_1800)
    s.cmd("wait 60")
    s.cmd("pump")
    modulators = s.lines("KV01ModulatorsContainer")
    check(modulators and field(modulators[0][0], "panels") == "1",
          "setting parameter 1800 reaches no control (%s)" % (modulators[0][0] if modulators else None))

    # A new panel starts at 1806 beside the curve panel; a third row opens after two.
    check(choose(s, "Step Seq", 0), "test1 of the step sub-menu is chosen again")
    found = panels(s)
    third = found[1][2] if len(found) > 1 else (0, 0, 0, 0)
    check(len(found) == 2 and found[1][3][:2] == [120, 10] and controls_in(s, third) == [("KV01TextButton", 1806)],
          "a new panel starts at 1806, at (120, 10) (%s)" % found)
    check(choose(s, "Curve Env", 5), "test6 of the curve sub-menu is chosen")
    found = panels(s)
    check([(k, t, r[0], r[1]) for k, t, _, r in found] == [("curve", "tgt1", 10, 10), ("step", "tgt1", 120, 10),
                                                           ("curve", "tgt6", 10, 130)],
          "two panels a row: the third opens a row at (10, 130) (%s)" % found)
    last = s.shot()

    code, _, err = s.quit()
    check(code == 0, "the run exits 0" + ("" if code == 0 else " (%d): %s" % (code, err[-1500:])))
    clean = "Sanitizer" not in err and "runtime error" not in err
    check(clean, "no sanitizer report" + ("" if clean else ": " + err[-1500:]))
    if KEEP:
        print("screenshots:", shot, last)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
