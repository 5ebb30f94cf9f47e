#!/usr/bin/env python3
"""Assign menus of modulation editing through libCastine on the modmatrix fixture
(Daskell stage): the knob on 774 and the source button "CC1" open their menus on a right
and a left click, xdotool walks the drawn popups (MIDI > CC 0-31 > CC 1) and chooses;
the links block com.Tessiv.Emulator.OPLL|0|30D3|00 holds what the menus linked, the
next menus mark it, "Remove All" and a second choice unlink it, and the command button
"modulationLinksViewMessage" (addLink, CC2) sends nothing by itself. A GUI with two
"modulationLinksDataSources" properties and a knob built between them still opens that
knob's menu.

The links reach the block through the links container of the fixture's GUI; while the
fixture has none, the checks of the block are left out (and said so).

usage: modmatrix_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import re
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root, overlay_fixture  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "modmatrix")
LINKS_KEY = "com.Tessiv.Emulator.OPLL|0|30D3|00"
# Parameter 774 of the Daskell slot: the modulator's level, destination flags 0x0541.
KNOB_PARAMETER = "Mod Level"


def stage():
    root = make_root(STAGE, WORK)
    overlay_fixture(root, FIXTURE)
    env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE), LANG="C",
                   FONTCONFIG_FILE=os.path.join(SOURCE, "tests", "fixtures", "gui", "fonts.conf"))
    return root, env


def rect(line, key):
    m = re.search(r" %s=([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)" % key, line)
    return tuple(float(v) for v in m.groups()) if m else None


def titles(line, level):
    """The entry titles of the open popup (level 0) or of its level-th sub-popup."""
    if level == 0:
        m = re.search(r" entries=(.*?) style=", line)
        return [e.rsplit(":", 1)[0] for e in m.group(1).split("|")] if m else []
    m = re.search(r" sub%dentries=(.*?)(?= sub\d+=|$)" % level, line)
    return m.group(1).split("|") if m else []


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.window = str(int(self.editor, 16))

    def tree(self):
        return [l[6:] if l.startswith("tree: ") else l for l in self.cmd("tree")]

    def view(self, start):
        found = [r for t, r in absolute_rects(self.tree()) if t.startswith(start)]
        return found[0] if found else None

    def menu(self):
        """The tree line of the assign menu while its popup is open, else ''."""
        return next((l.strip() for l in self.tree() if l.strip().startswith("COptionMenu2 ") and " popup=" in l), "")

    def move(self, x, y):
        # Entered, then moved: a popup's rows hear moves only.
        self.xdo("mousemove", "--window", self.window, int(x), int(y))
        self.cmd("wait 40")
        self.xdo("mousemove", "--window", self.window, int(x) + 1, int(y))
        self.cmd("wait 40")
        self.cmd("pump")

    def click(self, x, y, button=1):
        self.xdo("mousemove", "--window", self.window, int(x), int(y))
        self.cmd("wait 40")
        self.xdo("click", button)
        self.cmd("wait 100")
        self.cmd("pump")

    def open_menu(self, start, button, rounds=30):
        """Clicks the view's centre until its menu is up (the destinations arrive with
        the slot's first descriptors); the menu's line, or ''."""
        r = self.view(start)
        if not r:
            return ""
        for _ in range(rounds):
            self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2, button)
            line = self.menu()
            if line:
                return line
            # A click that opened nothing: let the engine's refreshes come in.
            for _ in range(5):
                self.cmd("pump")
                self.cmd("wait 20")
        return ""

    @staticmethod
    def row(line, level, index):
        """The centre of a row of the popup (level 0) or of a sub-popup."""
        box = rect(line, "popup" if level == 0 else "sub%d" % level)
        height = float(re.search(r" rowheight=([\d.]+)", line).group(1))
        return box[0] + 20, box[1] + (index + 0.5) * height

    def hover(self, line, level, index):
        self.move(*self.row(line, level, index))

    def choose(self, path, title):
        """Hovers the sub-menus titled by path, then clicks the entry titled title."""
        line = self.menu()
        for level, step in enumerate(path + [title]):
            shown = titles(line, level)
            if step not in shown:
                check(False, "%r among %s" % (step, shown))
                return
            if level == len(path):
                self.click(*self.row(line, level, shown.index(step)))
                return
            self.hover(line, level, shown.index(step))
            line = self.menu()
            if rect(line, "sub%d" % (level + 1)) is None:
                check(False, "hovering %r opens its sub-menu: %s" % (step, line[-300:]))
                return

    def links(self):
        """The lines of the links block's text."""
        data = [l for l in self.cmd("custom-data " + LINKS_KEY) if l.startswith("data=")]
        payload = bytes.fromhex(data[0][5:])[32:] if data else b""
        return [l for l in payload.split(b"\0", 1)[0].decode("utf-8", "replace").split("\n") if l]


def source_menu(s, matrix):
    """The source button's destinations: the knob's parameter under "Modulator", marked
    while CC1 modulates it; dismissed."""
    line = s.open_menu("KV01ModSourceTextButton ", 1)
    check(line != "", "a click on the source button opens its destinations menu")
    shown = titles(line, 0)
    check(shown[-3:] == ["Modulator", "Carrier", "Others"], "destinations by category: %s" % shown)
    if "Modulator" in shown:
        s.hover(line, 0, shown.index("Modulator"))
        expected = "Level [HERE]" if matrix else "Level"
        marked = titles(s.menu(), 1)
        check(expected in marked, "the source's menu lists its destination as %r: %s" % (expected, marked))
    s.click(620, 460)  # dismissed: nothing chosen
    check(s.menu() == "", "a click beside the popup closes it")


def assign_menus(root, env, matrix):
    s = Session(root.product, env)
    knob = "KV01Knob "

    def rows():
        inner = [l for l in s.tree() if l.strip().startswith("KV01ModulationLinksInnerView ")]
        m = re.search(r" rows=(\d+)", inner[0]) if inner else None
        return int(m.group(1)) if m else -1


    line = s.open_menu(knob, 3)
    check(line != "", "a right click on the knob opens its assign menu")
    if not line:
        return s
    top = titles(line, 0)
    check("MIDI" in top and "None" not in top and top[0] != "Remove",
          "sources by category, no \"None\", nothing to remove yet: %s" % top)
    s.choose(["MIDI", "CC 0-31"], "CC 1")
    check(s.menu() == "" and not any(l.strip().startswith("COptionMenu2 ") for l in s.tree()),
          "the menu leaves once chosen")
    if not matrix:
        print("skip  the links block: the fixture's GUI has no links container")
    else:
        lines = s.links()
        check(len(lines) == 1 and lines[0].startswith("SOURCE=CC1;DESTINATION=%s;" % KNOB_PARAMETER),
              "MIDI > CC 0-31 > CC 1 writes one link of the knob's parameter: %s" % lines)
        check(rows() == 1, "and the matrix shows it as one row (%d)" % rows())
        line = s.open_menu(knob, 3)
        check(titles(line, 0)[:2] == ["Remove", "-"], "the next menu begins with Remove: %s" % titles(line, 0))
        s.choose(["MIDI", "CC 0-31"], "CC 1 [SOURCE]")
        check(s.links() == [], "choosing \"CC 1 [SOURCE]\" empties the block: %s" % s.links())

        s.open_menu(knob, 3)
        s.choose(["MIDI", "CC 0-31"], "CC 1")
    source_menu(s, matrix)
    if matrix:
        check(len(s.links()) == 1, "a dismissed menu changes nothing: %s" % s.links())
        s.open_menu(knob, 3)
        s.choose(["MIDI", "CC 0-31"], "CC 2")
        check(len(s.links()) == 2, "a second source: two links %s" % s.links())
        s.open_menu(knob, 3)
        s.choose(["Remove"], "Remove All")
        check(s.links() == [], "Remove > Remove All unlinks every source of the knob: %s" % s.links())

    # The command button hands the links view a row for CC2; until a destination is
    # chosen for it in the matrix nothing is sent.
    r = s.view("KV01TextButton ")
    before, shown = s.links(), rows()
    s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
    check(s.links() == before, "\"modulationLinksViewMessage\" addLink|CC2 sends nothing by itself: %s" % s.links())
    if matrix:
        check(rows() == shown + 1, "and the matrix has a row more (%d, then %d)" % (shown, rows()))
    return s


def ends_clean(s, what):
    code, _, err = s.quit()
    check(code == 0, "%s: exit 0 (%d): %s" % (what, code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-1500:]))


def main():
    with open(os.path.join(FIXTURE, "gui", "modmatrix.xml")) as f:
        matrix = "<KV01ModulationLinksContainer" in f.read()
    root, env = stage()
    s = assign_menus(root, env, matrix)
    if matrix:
        check(s.view("KV01ModulationLinksContainer ") is not None, "the links container is in the tree")
    ends_clean(s, "assign menus")

    # The knob built between two "modulationLinksDataSources" properties keeps the
    # first lists and handle: its menu opens, and so does the later knob's.
    root.edit("Product.xml", "gui/modmatrix.xml", "gui/two-sets.xml")
    s = Session(root.product, env)
    knobs = [r for t, r in absolute_rects(s.tree()) if t.startswith("KV01Knob ")]
    check(len(knobs) == 2, "two knobs (%d)" % len(knobs))
    for index, r in enumerate(knobs):
        line = ""
        for _ in range(30):
            s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2, 3)
            line = s.menu()
            if line:
                break
            for _ in range(5):
                s.cmd("pump")
                s.cmd("wait 20")
        check("MIDI" in titles(line, 0), "knob %d of two sets opens its menu: %s" % (index, titles(line, 0)))
        s.click(620, 460)
    ends_clean(s, "two sets")


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
