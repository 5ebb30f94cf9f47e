#!/usr/bin/env python3
"""gui-harness scene menus under a real X server: the drawn popup opened, hovered and
chosen from by xdotool, its placement near the edges, wheel scrolling, a tab switch and
a cell edit; positions from the scene's tree, pixels from a screenshot.

usage: menus_scene_check.py menus HARNESS
Run under xvfb-run -a.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_scene_check import FAILURES, Scene, check  # noqa: E402


def field(line, key):
    m = re.search(r" %s=(\S+)" % key, line)
    return m.group(1) if m else None


def rect_of(text):
    return tuple(float(v) for v in text.split(","))


class Menus(Scene):
    def __init__(self, exe, work):
        Scene.__init__(self, exe, work, name="menus")
        self.work = work
        self.cmd("wait 100")

    def line(self, name):
        for l in self.cmd("tree"):
            if " name=%s " % name in l + " ":
                return l
        return ""

    def move(self, x, y):
        # Entered, then moved: the popup's rows hear moves.
        self.xdo("mousemove", "--window", self.frame, str(int(x)), str(int(y)))
        self.cmd("wait 30")
        self.xdo("mousemove", "--window", self.frame, str(int(x) + 1), str(int(y)))
        self.cmd("wait 30")

    def click(self, x, y, button=1):
        self.xdo("mousemove", "--window", self.frame, str(int(x)), str(int(y)))
        self.cmd("wait 30")
        self.xdo("click", str(button))
        self.cmd("wait 60")

    def shot(self):
        path = os.path.join(self.work, "shot.png")
        self.cmd("wait 60")
        self.cmd("screenshot " + path)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return lambda x, y: tuple(raw[(int(y) * 600 + int(x)) * 3:(int(y) * 600 + int(x)) * 3 + 3])


def menus(exe, work):
    s = Menus(exe, work)
    s.click(30, 30)
    popup = field(s.line("menu"), "popup")
    check(popup is not None and popup != "none", "the popup opens")
    l, t, r, b = rect_of(popup)
    check((l, t) == (20, 20), "at the menu's top-left: %s" % popup)
    check(field(s.line("menu"), "rowheight") == "19", "rows of 19 px")
    px = s.shot()
    check(px(r - 6, t + 1 + 19 * 2 + 3) == (191, 191, 191), "row background: %s" % (px(r - 6, t + 1 + 19 * 2 + 3),))

    row = lambda i: t + 1 + 19 * i + 9  # noqa: E731
    # Text of a disabled entry is black at alpha 127 over the grey rows; enabled text is black.
    darkest = lambda i: min(sum(px(x, y)) for x in range(int(l) + 4, int(l) + 24) for y in range(int(t) + 1 + 19 * i + 2, int(t) + 19 * (i + 1)))  # noqa: E731,E501
    check(darkest(2) < 120, "B is drawn in black: %d" % darkest(2))
    check(250 < darkest(3) < 400, "C is drawn at half alpha: %d" % darkest(3))
    s.move(l + 20, row(6))
    sub = field(s.line("menu"), "sub")
    check(sub is not None and rect_of(sub)[0] == r, "hovering Sub opens a sub-popup beside it: %s" % sub)
    s.move(l + 20, row(0))
    check(field(s.line("menu"), "sub") is None, "another row closes it")
    s.events()
    s.click(l + 20, row(2))
    ev = s.events(until="valueChanged menu")
    check("valueChanged menu 2" in ev, "B is chosen: %s" % ev)
    check(field(s.line("menu"), "last") == "menu:2" and field(s.line("menu"), "popup") == "none", "last result menu 2")

    s.click(30, 30)
    s.click(590, 390)
    ev = s.events()
    check(not any(e.startswith("valueChanged") for e in ev), "an outside click chooses nothing: %s" % ev)
    check(field(s.line("menu"), "last") == "none:-1" and field(s.line("menu"), "popup") == "none", "closed, no result")

    # 10 entries with room for two rows: 6 rows higher, 8 shown, a grey bar that the wheel moves.
    s.click(30, 370)
    ten = s.line("ten")
    l, t, r, b = rect_of(field(ten, "popup"))
    check(t == 360 - 6 * 19 and int((b - t) // 19) == 8, "placed 6 rows higher with 8 rows: %s" % ten)
    px = s.shot()
    check(px(r - 3, t + 60) == (127, 127, 127), "grey scrollbar: %s" % (px(r - 3, t + 60),))
    s.click(l + 20, t + 30, button=5)
    check(float(field(s.line("ten"), "popupbar")) > 0, "the wheel scrolls the popup")
    s.click(590, 390)
    s.click(150, 370)
    check(rect_of(field(s.line("three"), "popup"))[1] == 360, "three entries are not moved")
    s.click(590, 390)
    s.cmd("open right")
    check(rect_of(field(s.line("right"), "popup"))[2] == 560, "the right-edge menu opens to the left")
    s.cmd("close right")

    # Scroll view: one notch is 0.05 of the bar and moves the content.
    s.click(350, 100, button=5)
    scroll = s.line("scroll")
    check(field(scroll, "vbar").startswith("0.05@"), "a notch moves the bar by 0.05: %s" % scroll)
    check(rect_of(re.search(r"(-?[\d.]+,-?[\d.]+,-?[\d.]+,-?[\d.]+)", s.line("content")).group(1))[1] < 0, "content moved up")

    # The second tab's button: strip centred with margin 10 from x 35.
    s.click(260 + 35 + 40 + 20, 250)
    check(field(s.line("tabs"), "tab") == "1", "the second tab is selected")
    px = s.shot()
    check(px(360, 310) == (40, 160, 160), "its view shows: %s" % (px(360, 310),))
    check(s.cmd("select-tab 3") == ["false"] and s.cmd("select-tab 4") == ["false"], "tabs 3 and 4 do not exist")

    s.events()
    s.cmd("edit-cell 1 1 x")
    s.cmd("wait 60")
    s.xdo("key", "End")
    s.xdo("type", "yz")
    s.xdo("key", "Return")
    ev = s.events(until="cellTextChanged")
    check("db cellTextChanged 1 1 xyz" in ev, "the edit reaches the data source: %s" % ev)

    # Content that fits: a bar value and the wheel move nothing and no NaN appears.
    s.click(520, 150, button=5)
    check("nan" not in " ".join(s.cmd("tree")).lower(), "no NaN in the tree")
    check(field(s.line("scroll2"), "offset") == "0,0", "the fitting content stays")

    s.cmd("scale 2")
    s.click(60, 60)
    check(field(s.line("menu"), "rowheight") == "60", "rows of 60 px at scale 2: %s" % s.line("menu"))
    s.click(590, 390)
    s.cmd("scale 1")

    # Gone while open: nothing is left pointing at it.
    s.click(30, 30)
    s.cmd("destroy menu")
    s.click(30, 30)
    s.cmd("open list")
    s.cmd("destroy list")
    s.click(590, 390)
    s.quit()


def main():
    check_name, exe = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"menus": menus}[check_name](exe, work)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
