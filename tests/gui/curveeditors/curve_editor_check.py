#!/usr/bin/env python3
"""The curve editors through libCastine under a real X server: gui-harness product on
the curves-steps fixture (Daskell stage) with one curve editor on the synthesizer's
curve block 0 and one on a GUI-only block. The blocks' default fill, double-click
insertion and deletion, a drag past timeMax, zooming, the clipboard through xclip,
loop points from the engine's parameters and crafted blocks past the 256 breakpoints
a block holds, read back with custom-data.

usage: curve_editor_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from editor_tree import FAILURES, Driven, check, pinned_env, png  # noqa: E402
from daskell_stage import make_root, overlay_fixture  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
PLUGIN_KEY = "com.Tessiv.Emulator.OPLL|0|C665|00"
GUI_KEY = "curve|0|C665|00"
# The editors' places in the window (fixture gui/curves-steps.xml): each view is
# 400 x 200 at the container's origin, its buttons 70 x 20 every 80 px at y 210.
VIEW = {PLUGIN_KEY: (10, 10), GUI_KEY: (420, 10)}
BUTTONS = ("copyToCB", "copyFromCB", "clear", "zoomIn", "zoomOut")
# Host parameters of the GUI-only editor's loop-point controls (slot 1992, 1993).
LOOP_START_PARAM, LOOP_END_PARAM = 38, 39
DEFAULT_TIMES = [0.0, 0.4, 0.3, 0.3, 1.0]
DEFAULT_LEVELS = [0.0, 1.0, 0.6, 0.6, 0.0]
BEND_BITS = 0xC125C91D


def stage():
    root = make_root(STAGE, WORK)
    overlay_fixture(root, os.path.join(SOURCE, "tests", "fixtures", "gui", "curves-steps"))
    png(os.path.join(root.product, "gui", "back.png"), 900, 780, (200, 200, 200, 255))
    return root, pinned_env(root, WORK, SOURCE)


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)

    def at(self, key, x, y):
        left, top = VIEW[key]
        self.move(left + x, top + y)

    def double_click(self, key, x, y, control=False):
        self.at(key, x, y)
        if control:
            self.xdo("keydown", "ctrl")
        self.xdo("click", "--repeat", "2", "--delay", "60", "1")
        if control:
            self.xdo("keyup", "ctrl")
        self.settle(150)

    def button(self, key, role):
        self.at(key, 80 * BUTTONS.index(role) + 35, 220)
        self.xdo("click", "1")
        self.settle()

    def block(self, key):
        """(size, flags, raw count, [(time, level, curve bits, type)])"""
        out = self.cmd("custom-data " + key)
        fields = dict(line.split("=", 1) for line in out if "=" in line)
        data = bytes.fromhex(fields.get("data", ""))
        if len(data) < 36:
            return int(fields.get("size", 0)), int(fields.get("flags", 0)), 0, []
        count = struct.unpack_from("<I", data, 32)[0]
        points = []
        for i in range(min(count, 256)):
            if 36 + 16 * i + 16 > len(data):
                break
            time, level = struct.unpack_from("<ff", data, 36 + 16 * i)
            bend = struct.unpack_from("<I", data, 44 + 16 * i)[0]
            points.append((time, level, bend, data[48 + 16 * i]))
        return int(fields["size"]), int(fields["flags"]), count, points

    def craft(self, key, points, count=None):
        """A payload of `points` (time, level, curve, type) with that count (or another)."""
        payload = struct.pack("<I", len(points) if count is None else count)
        for time, level, curve, kind in points:
            payload += struct.pack("<fffB3x", time, level, curve, kind)
        path = os.path.join(WORK, "payload.bin")
        with open(path, "wb") as f:
            f.write(payload)
        out = self.cmd("set-custom-data %s 0 %s" % (key, path))
        self.settle()
        return out

    def view_line(self, key):
        lines = [l for l in self.cmd("tree") if "KV01CurveEditor " in l or "KV01CurveEditorEditor " in l]
        for i, line in enumerate(lines):
            if "key=" + key in line and i + 1 < len(lines):
                return lines[i + 1]
        return ""

    def time_width(self, key):
        m = re.search(r"timeWidth=(\S+)", self.view_line(key))
        return float(m.group(1)) if m else None


def clipboard(text=None):
    if text is None:
        out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=20)
        return out.stdout.decode("utf-8", "replace")
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), timeout=20)
    return text


def near(a, b, tolerance=0.01):
    return abs(a - b) <= tolerance


def default_block(s):
    for key in (GUI_KEY, PLUGIN_KEY):
        size, flags, count, points = s.block(key)
        # The synthesizer's block may have gone through the engine's reload of its unit,
        # which sizes a curve block by its breakpoints (36 + 16 * count).
        sizes = (4132,) if key == GUI_KEY else (4132, 36 + 16 * 5)
        check(count == 5 and size in sizes, "%s: count 5, size %s (%d, %d)" % (key, sizes, count, size))
        check(flags & 0x10 and not flags & 0x01, "%s: flag 0x10 set, 0x01 clear (0x%X)" % (key, flags))
        check([round(p[0], 6) for p in points] == DEFAULT_TIMES and [round(p[1], 6) for p in points] == DEFAULT_LEVELS,
              "%s: times and levels of the default curve %s" % (key, points))
        check(len(points) == 5 and points[2][2] == BEND_BITS and points[4][2] == BEND_BITS,
              "%s: breakpoints 2 and 4 bend by 0xC125C91D" % key)
        check([p[3] for p in points] == [254, 10, 10, 10, 10], "%s: types once drawn 254,10,10,10,10 (%s)"
              % (key, [p[3] for p in points]))


def mouse(s):
    key = GUI_KEY
    s.double_click(key, 150, 96)
    size, _, count, points = s.block(key)
    check(count == 6 and size == 132, "double-click at (150, 96): count 6, size 132 (%d, %d)" % (count, size))
    if len(points) == 6:
        check(near(points[4][0], 0.5) and near(points[4][1], 0.5),
              "the new breakpoint 4 at 0.5 s, level 0.5: %s" % (points[4][:2],))
        check(near(points[5][0], 0.5), "the next breakpoint's time becomes 0.5 (%g)" % points[5][0])

    # Breakpoint 2 ends 0.7 s in: x = 6 + 0.7 / 0.01 (+0.1 for breakpoint 0's minimal
    # time); level 0.6 lies at 4 + 184 * 0.4.
    s.double_click(key, 76, 78, control=True)
    _, _, count, points = s.block(key)
    check(count == 5 and len(points) == 5 and near(points[2][0], 0.6) and near(points[2][1], 0.6),
          "Control+double-click on breakpoint 2 removes it, breakpoint 3 moves in with 0.6 s: %s" % points[:3])
    s.double_click(key, 6, 188, control=True)
    check(s.block(key)[2] == 5, "Control+double-click on breakpoint 0 deletes nothing")

    full = [(0.0, 0.0, 0.0, 254)] + [(0.01, 0.5, 0.0, 255)] * 255
    s.craft(key, full)
    s.double_click(key, 300, 60)
    check(s.block(key)[2] == 256, "with 256 breakpoints a double-click inserts nothing")

    widths = []
    for _ in range(4):
        s.button(key, "zoomIn")
        widths.append(s.time_width(key))
    check(widths == [8, 16, 32, 32], "zoomIn from 4 s doubles while below 20 s: 8, 16, 32, then nothing (%s)" % widths)

    # Breakpoint 3 of the synthesizer's default curve ends 1.0 s in (x 106, y 78);
    # dragged past the window's right edge it would end far beyond timeMax.
    key = PLUGIN_KEY
    s.at(key, 106, 78)
    s.xdo("mousedown", "1")
    s.cmd("wait 60")
    for x in range(150, 1300, 100):
        s.at(key, x, 78)
    s.xdo("mouseup", "1")
    s.settle()
    _, _, count, points = s.block(key)
    total = sum(p[0] for p in points)
    check(count == 5 and near(total, 10.0, 1e-4) and points[4][0] == 0.0,
          "dragging breakpoint 3 far right keeps the total at timeMax 10 s (%g), breakpoint 4 gets 0" % total)


def clipboard_roles(s):
    key = GUI_KEY
    s.craft(key, [(t, l, -10.3616 if i in (2, 4) else 0.0, 254 if i == 0 else 10)
                  for i, (t, l) in enumerate(zip(DEFAULT_TIMES, DEFAULT_LEVELS))])
    s.button(key, "copyToCB")
    text = clipboard()
    fields = text.split(";")
    check(len(fields) == 20 and text.startswith("0.0;0.0;0.0;254;0.400000;1.0;0.0;10;"),
          "copyToCB on the default curve: 20 fields, %r" % text[:60])

    clipboard("0;0;0;255;0.5;1;0;255")
    s.button(key, "copyFromCB")
    size, _, count, points = s.block(key)
    check(count == 2 and size == 68 and points[1][3] == 10, "pasting two breakpoints: count 2, size 68 (%d, %d)"
          % (count, size))
    clipboard("1;1;0;255;1;1")
    s.button(key, "copyFromCB")
    check(s.block(key)[:3:2] == (68, 2), "a 6-field text changes nothing")

    s.button(key, "clear")
    size, _, count, points = s.block(key)
    check(count == 4 and size == 100 and all(p[:2] == (0.0, 0.0) for p in points), "clear: count 4, size 100")

    s.cmd("set-param %d 3" % LOOP_START_PARAM)
    s.settle()
    s.cmd("set-param %d 1" % LOOP_END_PARAM)
    s.settle()
    check("loop=0,1 " in s.view_line(key) + " ", "loop end 1 from the engine with start 3 sets the start to 0: %s"
          % s.view_line(key))


def bad_input(s):
    key = GUI_KEY
    points = [(0.0, 0.0, 0.0, 254)] + [(0.01, 0.5, 5.0, 10)] * 255
    for count in (300, 0x7FFFFFFF):
        s.craft(key, points, count=count)
        check("points=256 " in s.view_line(key) + " ", "a block with count %d is read as 256 breakpoints" % count)
        s.double_click(key, 200, 60)
        s.at(key, 150, 100)
        s.xdo("mousedown", "1")
        s.at(key, 160, 40)
        s.xdo("mouseup", "1")
        s.settle()
    for start, end in ((1000, -5), (-5, 1000), (255, 256)):
        s.cmd("set-param %d %d" % (LOOP_START_PARAM, start))
        s.cmd("set-param %d %d" % (LOOP_END_PARAM, end))
        s.settle()
        s.at(key, 20, 100)
        s.xdo("click", "1")
        s.settle()
    s.cmd("screenshot " + os.path.join(WORK, "bad-input.png"))
    check(s.block(key)[2] <= 0x7FFFFFFF, "the editor keeps running on loop points 1000, -5 and 256")


def main():
    root, env = stage()
    s = Session(root.product, env)
    s.settle(200)
    default_block(s)
    mouse(s)
    clipboard_roles(s)
    bad_input(s)
    code, _, err = s.quit()
    check(code == 0, "curve editor run exits 0" + ("" if code == 0 else " (%d): %s" % (code, err[-1500:])))
    clean = "Sanitizer" not in err and "runtime error" not in err
    check(clean, "no sanitizer report" + ("" if clean else ": " + err[-2000:]))
    if KEEP:
        print("files in", WORK)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
