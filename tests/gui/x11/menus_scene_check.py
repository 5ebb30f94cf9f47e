#!/usr/bin/env python3
"""gui-harness scene menus under a real X server: the drawn popup opened, hovered and
chosen from by xdotool, its placement near the edges, wheel scrolling, a tab switch and
a cell edit; positions from the scene's tree, pixels from a screenshot.

usage: menus_scene_check.py menus HARNESS
Run under xvfb-run -a.
"""
import os
import re
import struct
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

    def shot(self, name="shot.png", width=600):
        path = os.path.join(self.work, name)
        self.cmd("wait 60")
        self.cmd("screenshot " + path)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return lambda x, y: tuple(raw[(int(y) * width + int(x)) * 3:(int(y) * width + int(x)) * 3 + 3])

    def size_until(self, width, height, tries=250):
        """Waits until a screenshot is width x height: the server resizes the window
        some time after the scale, and a popup opened before then meets a frame still
        at its old size, to be repainted over it."""
        path = os.path.join(self.work, "size.png")
        for _ in range(tries):
            self.cmd("screenshot " + path)
            with open(path, "rb") as f:
                got = struct.unpack(">II", f.read(24)[16:24])
                if got == (width, height):
                    break
            self.cmd("wait 20")
        self.cmd("wait 60")
        self.cmd("pump")

    def shot_until(self, x, y, colour, name="shot.png", width=600, tries=200):
        """The pixel at (x, y) once a screenshot shows it in `colour` (or the last one):
        a loaded machine paints a popup some time after the tree has it."""
        for _ in range(tries):
            pixel = self.shot(name, width)(x, y)
            if pixel == colour:
                break
        return pixel

    def wait_for(self, name, key, present=True, tries=250):
        """The tree line of `name` once its `key` field is there (or gone)."""
        for _ in range(tries):
            line = self.line(name)
            if (field(line, key) not in (None, "none")) == present:
                return line
            self.cmd("wait 20")
        return self.line(name)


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

    # Near the bottom edge: shifted up until the last row is inside, all 10 rows shown.
    s.click(30, 370)
    ten = s.line("ten")
    l, t, r, b = rect_of(field(ten, "popup"))
    check(b == 400 and b - t == 10 * 19 + 2 and field(ten, "popupbar") is None, "ten rows end at the bottom edge: %s" % ten)
    s.click(590, 390)
    s.click(150, 370)
    check(rect_of(field(s.line("three"), "popup"))[3] == 400, "three entries end at the bottom edge too")
    # Taller than the frame: whole rows from the top, a grey bar, one row per wheel notch.
    s.click(30, 330)
    l, t, r, b = rect_of(field(s.line("long"), "popup"))
    rows = int((b - t - 2) // 19)
    check(t >= 0 and b <= 400 and rows == 20, "30 rows: 20 shown inside the frame (%s)" % s.line("long"))
    px = s.shot()
    check(px(r - 3, t + 60) == (127, 127, 127), "grey scrollbar: %s" % (px(r - 3, t + 60),))
    for notch in (1, 2):
        s.click(l + 20, t + 30, button=5)
        bar = float(field(s.line("long"), "popupbar") or -1)
        check(abs(bar * (30 - rows) - notch) < 1e-3, "%d wheel notch(es) scroll %d row(s): bar %s" % (notch, notch, bar))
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

    zoomed(s)

    # Gone while open: nothing is left pointing at it.
    s.click(30, 30)
    s.cmd("destroy menu")
    s.click(30, 30)
    s.cmd("open list")
    s.cmd("destroy list")
    s.click(590, 390)
    s.quit()


GREY = (191, 191, 191)


def zoomed(s):
    """At 1, 1.5 and 2 (the window grows with the views) every menu's popup, opened by the
    pointer, lies inside the window, meets its control within one row, and has rows of
    19 x zoom drawn grey; the pointer resting on "Sub" opens it; Down and Return choose
    and leave no popup drawn."""
    menus = ("menu", "ten", "three", "long", "list", "right")
    for zoom in (1, 1.5, 2):
        s.cmd("scale %g" % zoom)
        W, H, row = 600 * zoom, 400 * zoom, 19 * zoom
        s.size_until(int(W), int(H))
        outside = (W - 5, 150 * zoom)
        for name in menus:
            control = rect_of(s.line(name).split()[1])
            s.click((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
            line = s.wait_for(name, "popup")
            popup = field(line, "popup")
            check(popup not in (None, "none"), "zoom %g %s: the popup opens (%s)" % (zoom, name, line))
            if popup in (None, "none"):
                continue
            l, t, r, b = rect_of(popup)
            check(l >= 0 and t >= 0 and r <= W and b <= H, "zoom %g %s: inside %gx%g (%s)" % (zoom, name, W, H, popup))
            gap = max(t - control[3], control[1] - b, 0)
            check(gap <= row, "zoom %g %s: within a row of %s (%s)" % (zoom, name, control, popup))
            check(abs(float(field(line, "rowheight")) - row) < 1e-6, "zoom %g %s: rows of %g (%s)" % (zoom, name, row, line))
            pixel = s.shot_until(r - 8 * zoom, t + 1 + row / 2, GREY, "zoom.png", int(W))
            check(pixel == GREY, "zoom %g %s: a grey row is drawn: %s" % (zoom, name, pixel))
            if name == "menu":
                # The tick of "Checked" (row 5) is drawn whole: dark inside the row and
                # clear of the popup's frame, whose edge would cut it.
                px = s.shot("tick.png", int(W))
                ys = range(int(t + 1 + 5 * row + 2), int(t + 1 + 6 * row - 2))
                dark = [x for x in range(int(l + zoom), int(l + 14 * zoom)) if any(sum(px(x, y)) < 200 for y in ys)]
                check(dark and dark[0] >= l + 3 * zoom, "zoom %g: the tick lies whole inside its row (dark columns %s "
                      "from the popup's left %g)" % (zoom, dark[:4], l))
            s.click(*outside)
            check(field(s.wait_for(name, "popup", False), "popup") in (None, "none"), "zoom %g %s: closed by a click beside it"
                  % (zoom, name))

        # The pointer comes to rest on "Sub" (row 6): its sub-menu opens.
        control = rect_of(s.line("menu").split()[1])
        s.click(control[0] + 10 * zoom, control[1] + 10 * zoom)
        l, t, r, b = rect_of(field(s.wait_for("menu", "popup"), "popup"))
        s.xdo("mousemove", "--window", s.frame, str(int(l + 20 * zoom)), str(int(t + 1 + 6.5 * row)))
        line = s.wait_for("menu", "sub")
        check(field(line, "sub") is not None, "zoom %g: resting on Sub opens it (%s)" % (zoom, line))

        # "B" by the pointer; then from it, Down passes the disabled C and the title to
        # "Checked", and Return chooses it.
        s.click(*outside)
        s.events()
        s.click(control[0] + 10 * zoom, control[1] + 10 * zoom)
        s.click(l + 20 * zoom, t + 1 + 2.5 * row)
        ev = s.events(until="valueChanged menu")
        check("valueChanged menu 2" in ev, "zoom %g: a click chooses B (%s)" % (zoom, ev))
        s.cmd("open menu")
        s.xdo("key", "Down")
        s.xdo("key", "Return")
        ev = s.events(until="valueChanged menu")
        check("valueChanged menu 5" in ev, "zoom %g: Down and Return choose Checked (%s)" % (zoom, ev))
        check(field(s.wait_for("menu", "popup", False), "popup") == "none", "zoom %g: the keys closed the popup" % zoom)
        px = s.shot("keys.png", int(W))
        check(px(l + 40 * zoom, t + 1 + 3.5 * row) != GREY, "zoom %g: no popup left drawn" % zoom)
        # The menu's whole face shows the choice, also where the popup did not cover it:
        # repainting it from scratch changes nothing.
        s.cmd("invalidate %g %g %g %g" % control)
        again = s.shot("again.png", int(W))
        ys = range(int(control[1]) + 1, int(control[3]) - 1)
        stale = [x for x in range(int(control[0]), int(control[2])) if any(px(x, y) != again(x, y) for y in ys)]
        check(not stale, "zoom %g: the menu's face is redrawn whole (stale columns %s)" % (zoom, stale[:5]))
        s.cmd("open menu")
        s.xdo("key", "Escape")
        check(field(s.wait_for("menu", "popup", False), "popup") == "none", "zoom %g: Escape closes it" % zoom)
    s.cmd("scale 1")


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
