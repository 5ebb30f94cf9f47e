#!/usr/bin/env python3
"""The modulation matrix through libCastine under a real X server: gui-harness product on
the modmatrix fixture (Daskell stage) gives the synthesizer's links block with
set-custom-data and watches the matrix show its rows, then edits them with xdotool (the
INV check box, a knob drag, the delete cross, the add button) and reads the block back
with custom-data; bad blocks (5,000 generated lines, lines with more items than columns,
empty keys) are drawn without a crash.

usage: links_view_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import random
import shutil
import sys
import tempfile

HARNESS, DASKELL, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from daskell_stage import make_root, overlay_fixture  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, pinned_env, png, rgb_at  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LINKS_KEY = "com.Tessiv.Emulator.OPLL|0|30D3|00"
# Column widths of the fixture's matrix, rows 20 high.
WIDTHS = [70, 80, 50, 50, 130, 25, 25]
SOURCE_COL, DEST_COL, RANGE_COL, INV_COL, DELETE_COL = 0, 1, 4, 5, 6
FILL = (0x3C, 0x3C, 0x5A)


def stage():
    """A Daskell-stage root carrying the modmatrix product (its images made here); fonts
    pinned."""
    root = make_root(DASKELL, WORK)
    overlay_fixture(root, os.path.join(SOURCE, "tests", "fixtures", "gui", "modmatrix"))
    gui = os.path.join(root.product, "gui")
    png(os.path.join(gui, "back.png"), 900, 700, (200, 200, 200, 255))
    png(os.path.join(gui, "del.png"), 14, 14, (220, 40, 40, 255))
    return root, pinned_env(root, WORK, SOURCE, LANG="C")


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.shots = 0

    def inner(self):
        """The links view's line and absolute rectangle."""
        found = [(t, r) for t, r in absolute_rects(self.cmd("tree")) if t.startswith("KV01ModulationLinksInnerView ")]
        return found[0] if found else ("", (0, 0, 0, 0))

    def rows(self):
        line = self.inner()[0]
        words = [w for w in line.split() if w.startswith("rows=")]
        return int(words[0][5:]) if words else -1

    def cell(self, row, column, dx=None):
        """The centre of a cell (or dx pixels into it), in the editor window."""
        left, top = self.inner()[1][:2]
        x = left + sum(WIDTHS[:column]) + (WIDTHS[column] / 2 if dx is None else dx)
        return x, top + row * 20 + 10

    def drag(self, x, y, dx):
        self.move(x, y)
        self.xdo("mousedown", "1")
        self.cmd("wait 60")
        for step in range(1, 5):
            self.move(x + dx * step / 4, y)
        self.xdo("mouseup", "1")
        self.settle()

    def pixels(self):
        self.shots += 1
        return rgb_at(self.screenshot(os.path.join(WORK, "shot%02d.png" % self.shots)))

    def links(self):
        """The block's text: the lines before its first 0."""
        out = self.cmd("custom-data " + LINKS_KEY)
        data = [l for l in out if l.startswith("data=")]
        payload = bytes.fromhex(data[0][5:])[32:] if data else b""
        return [l for l in payload.split(b"\0", 1)[0].decode("utf-8", "replace").splitlines() if l]

    def give(self, text):
        path = os.path.join(WORK, "links.bin")
        with open(path, "wb") as f:
            f.write(text + b"\0")
        return self.cmd("set-custom-data %s 0 %s" % (LINKS_KEY, path))


def random_lines(count, seed):
    """Mostly tiny lines (items without keys, unknown keys, lone separators), one in
    twenty a link with odd values; the whole fits the block."""
    rng = random.Random(seed)
    tiny = ["", "x", "=", "=1", ";", ";;", "I=1", "INV", "A="]
    items = ["SOURCE=CC1", "SOURCE=PB", "SOURCE=", "DESTINATION=Mod Level", "DESTINATION=Nope", "MATH=OFFSET",
             "MATH=X", "INV=1", "INV=-9", "AMOUNT=-2", "OFFSET=1e308", "AMOUNT=nan", "AMOUNT=inf", "=1",
             "SOURCE_FUNC=SQRT", "AMOUNT=99999999999"]
    lines = []
    for _ in range(count):
        if rng.random() < 0.05:
            lines.append(";".join(rng.choice(items) for _ in range(rng.choice([1, 2, 3]))))
        else:
            lines.append(rng.choice(tiny))
    text = ("\n".join(lines) + "\n").encode()
    assert len(text) < 32255, len(text)
    return text


def main():
    root, env = stage()
    s = Session(root.product, env)
    for _ in range(5):
        s.cmd("pump")
    check(s.rows() == 0, "opens with an empty matrix (%s)" % s.inner()[0])

    # Two links given to the engine: two rows after one pump, the first cell filled.
    answer = s.give(b"SOURCE=CC1;DESTINATION=Mod Level;OFFSET=0;AMOUNT=4\n"
                    b"SOURCE=PB;DESTINATION=Car Level;OFFSET=0;AMOUNT=2;INV=1\n")
    check(not any(l.startswith("E:") for l in answer), "the links block is taken (%s)" % answer)
    s.cmd("pump")
    check(s.rows() == 2, "a block of two links shows two rows after one pump (%s)" % s.inner()[0])
    x, y = s.cell(0, SOURCE_COL, dx=WIDTHS[SOURCE_COL] - 5)
    at = s.pixels()
    check(at(x, y - 6) == FILL, "the first cell is filled (%s at %d,%d)" % (at(x, y - 6), x, y - 6))

    # The INV box of the first row: a click toggles it and writes the links at once.
    s.click(*s.cell(0, INV_COL))
    lines = s.links()
    check(len(lines) == 2 and lines[0].endswith(";INV=1") and lines[0].startswith("SOURCE=CC1;DESTINATION=Mod Level;"),
          "a click on INV writes the first link with INV=1 (%s)" % lines)
    # The first row's high knob, dragged 20 pixels right: 18 / 100 of a unit each (3.6),
    # the end rounded up to a whole unit.
    track_left = sum(WIDTHS[:RANGE_COL]) + 2 + 34 + 3
    high_knob = track_left + 40 * (4 + 9) / 18 + 3
    left, top = s.inner()[1][:2]
    s.drag(left + high_knob, top + 10, 20)
    lines = s.links()
    check(len(lines) == 2 and ";AMOUNT=8.0;" in lines[0] + ";",
          "a knob drag of 20 pixels right moves the high end from 4 to 8 (%s)" % lines)

    # The second row's cross deletes it.
    s.click(*s.cell(1, DELETE_COL))
    lines = s.links()
    check(s.rows() == 1 and len(lines) == 1 and lines[0].startswith("SOURCE=CC1;"),
          "the cross deletes the second link (%d rows, %s)" % (s.rows(), lines))
    # The add button under the last row adds a row that is not sent without its link.
    s.click(*s.cell(1, DELETE_COL))
    check(s.rows() == 2 and len(s.links()) == 1, "the add button adds an unsent row (%d rows)" % s.rows())

    # Bad blocks: generated lines, more items than columns, empty keys.
    s.give(random_lines(5000, 11))
    s.cmd("pump")
    s.pixels()
    check(s.rows() >= 0, "5,000 generated lines are read (%d rows)" % s.rows())
    s.give(b"SOURCE=CC1;DESTINATION=Mod Level;A=1;B=2;C=3;D=4;E=5;F=6;G=7;H=8\n=1;=;;SOURCE=CC2\n")
    s.cmd("pump")
    s.pixels()
    check(s.rows() == 2, "lines with more items than columns and empty keys (%s)" % s.inner()[0])

    code, rest, err = s.quit()
    check(code == 0, "exit 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-3000:])


if __name__ == "__main__":
    try:
        main()
    finally:
        if not KEEP:
            shutil.rmtree(WORK, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
