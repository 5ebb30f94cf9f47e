#!/usr/bin/env python3
"""The strip's Zoom menu on a 1280x1024 screen, the staged quorvella Daskell editor
through libCastine (gui-harness product), by the pointer:
- no window manager: 200 % (1120x1200) is dimmed and choosing it changes nothing;
  150 % (840x900) is taken, and 100 % chosen from there brings the editor back;
- a window manager's work area of 1280x880 (_NET_WORKAREA on the root, as a panel
  leaves it): 150 % is dimmed too and 125 % is taken;
- a zoom of 2 asked before the editor opens (as a session made on a larger screen
  does) opens at 150 %, the largest the screen holds;
- opened at 150 %, the work area then shrinks to 1280x700 while it is open: 125 %
  and 150 % are dimmed and the window shrinks to 100 %;
- at 100 % the MIDI > CC 96-127 sub-menu of a knob's modulation menu (32 rows, taller
  than the 600 px editor) lies inside the editor, marks the rows below its edge with an
  arrow at the end of the last row shown, and scrolls by the wheel to CC 127;
- two monitors of 640x1024 side by side (RandR monitors): the monitor the window is
  on holds the zoom, so 125 % (700 px wide) is dimmed though the screen holds it.
Screenshots of each step are left in the test's folder.

usage: zoom_screen_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under tools/with-xvfb with a 1280x1024 screen.
"""
import os
import re
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, pinned_env  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
SLOWDOWN = int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))
COMMANDS = "9,65535,0"


def size_of(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=20).stdout
    w = re.search(r"Width: (\d+)", info)
    h = re.search(r"Height: (\d+)", info)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def set_work_area(height):
    """_NET_WORKAREA on the root for one desktop, or none (height None)."""
    if height is None:
        subprocess.run(["xprop", "-root", "-remove", "_NET_WORKAREA"], capture_output=True, timeout=20)
    else:
        subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                        "0,0,1280,%d" % height], capture_output=True, timeout=20, check=True)


class Session(Driven):
    def __init__(self, root, env, *extra):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive", *extra], env)
        self.win = str(int(self.editor, 16))

    def zoom_menu(self):
        return next(((line, rect) for line, rect in absolute_rects(self.cmd("tree"))
                     if line.startswith("COptionMenu2 ") and (" did=%s " % COMMANDS) in line and ":1.25|" in line),
                    (None, None))

    def choose(self, row, shot=None):
        """Opens the zoom menu and clicks its row (0 100 %, 1 125 %, 2 150 %, 3 200 %);
        False when the menu or its popup is missing."""
        _, rect = self.zoom_menu()
        if rect is None:
            return False
        self.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        self.cmd("wait 100")
        menu, _ = self.zoom_menu()
        popup = re.search(r" popup=(\S+) rowheight=(\S+)", menu or "")
        if popup is None:
            return False
        if shot:
            self.cmd("screenshot " + os.path.join(WORK, shot))
        left, top = [float(v) for v in popup.group(1).split(",")][:2]
        self.click(left + 10, top + 1 + (row + 0.5) * float(popup.group(2)))
        # A dimmed row takes no click: the popup stays; Escape closes it.
        menu, _ = self.zoom_menu()
        if menu and " popup=" in menu:
            subprocess.run(["xdotool", "key", "Escape"], capture_output=True, timeout=20)
            self.settle()
        return True

    def finish(self, what):
        code, _, err = self.quit()
        check(code == 0, "%s: the run exits 0 (%d): %s" % (what, code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-1500:]))


def screen():
    set_work_area(None)
    root = make_root(STAGE, WORK)
    s = Session(root, pinned_env(root, WORK, SOURCE))
    s.settle()
    check(size_of(s.editor) == (560, 600), "screen: the editor opens at 560x600 (%s)" % (size_of(s.editor),))
    check(s.choose(3, "screen-menu.png"), "screen: the zoom menu opens")
    check(size_of(s.editor) == (560, 600), "screen: 200 %% is not taken on 1280x1024 (%s)" % (size_of(s.editor),))
    check(s.choose(2), "screen: the zoom menu opens again")
    check(size_of(s.editor) == (840, 900), "screen: 150 %% is taken (%s)" % (size_of(s.editor),))
    s.cmd("screenshot " + os.path.join(WORK, "screen-150.png"))
    _, rect = s.zoom_menu()
    check(rect is not None and rect[3] <= 900, "screen: the zoom menu is inside the 900 px editor (%s)" % (rect,))
    check(s.choose(0), "screen: the zoom menu opens at 150 %")
    check(size_of(s.editor) == (560, 600), "screen: 100 %% brings it back (%s)" % (size_of(s.editor),))
    s.finish("screen")


def work_area():
    set_work_area(880)
    try:
        root = make_root(STAGE, WORK)
        s = Session(root, pinned_env(root, WORK, SOURCE))
        s.settle()
        check(s.choose(2, "workarea-menu.png"), "work area: the zoom menu opens")
        check(size_of(s.editor) == (560, 600), "work area: 150 %% is not taken in 880 px (%s)" % (size_of(s.editor),))
        check(s.choose(1), "work area: the zoom menu opens again")
        check(size_of(s.editor) == (700, 750), "work area: 125 %% is taken (%s)" % (size_of(s.editor),))
        s.finish("work area")
    finally:
        set_work_area(None)


def work_area_change():
    set_work_area(None)
    try:
        root = make_root(STAGE, WORK)
        s = Session(root, pinned_env(root, WORK, SOURCE))
        s.settle()
        check(s.choose(2), "work area change: the zoom menu opens")
        check(size_of(s.editor) == (840, 900), "work area change: 150 %% is taken (%s)" % (size_of(s.editor),))
        set_work_area(700)
        # The window's size reaches the server before the editor has redrawn at its new zoom.
        s.until(lambda: size_of(s.editor) == (560, 600) and " index=0 " in (s.zoom_menu()[0] or ""))
        check(size_of(s.editor) == (560, 600),
              "work area change: the window shrinks to 100 %% in 700 px (%s)" % (size_of(s.editor),))
        menu, _ = s.zoom_menu()
        check(menu is not None and " index=0 " in menu, "work area change: the menu shows 100 %% (%s)" % menu)
        for row in (2, 1):
            check(s.choose(row, "workarea-change-menu.png"), "work area change: the zoom menu opens")
            check(size_of(s.editor) == (560, 600),
                  "work area change: row %d is dimmed in 700 px (%s)" % (row, size_of(s.editor)))
        set_work_area(None)
        s.settle()
        check(s.choose(1), "work area change: the zoom menu opens in the whole screen")
        check(size_of(s.editor) == (700, 750),
              "work area change: 125 %% is offered again in the whole screen (%s)" % (size_of(s.editor),))
        s.finish("work area change")
    finally:
        set_work_area(None)


def darkest(shot, rect):
    """The darkest grey level (0-255) in the rectangle (l, t, r, b) of a screenshot."""
    l, t, r, b = [int(v) for v in rect]
    p = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (r - l, b - t, l, t), "+repage",
                        "-colorspace", "gray", "-format", "%[fx:int(255*minima)]", "info:"],
                       capture_output=True, text=True, timeout=20)
    try:
        return int(p.stdout.strip())
    except ValueError:
        return -1


def cc_submenu():
    root = make_root(STAGE, WORK)
    s = Session(root, pinned_env(root, WORK, SOURCE))
    s.settle()
    knob = next((rect for line, rect in absolute_rects(s.cmd("tree"))
                 if line.startswith("KV01Knob ") and " did=0,65535,774 " in line), None)
    check(knob is not None, "cc sub-menu: the modulator's Level knob is shown")
    if knob is None:
        return s.finish("cc sub-menu")
    s.move((knob[0] + knob[2]) / 2, (knob[1] + knob[3]) / 2)
    s.xdo("click", "3")
    s.settle(200)

    def menu():
        return next((line for line, _ in absolute_rects(s.cmd("tree"))
                     if line.startswith("COptionMenu2 ") and "entries=Step Editors:" in line), "")

    def hover(rect, row):
        s.move(float(rect[0]) + 10, float(rect[1]) + 1 + (row + 0.5) * 19)
        s.move(float(rect[0]) + 12, float(rect[1]) + 1 + (row + 0.5) * 19)
        s.settle()

    top = re.search(r" popup=(\S+) ", menu())
    check(top is not None, "cc sub-menu: the modulation menu opens on a right click (%s)" % menu())
    if top is None:
        return s.finish("cc sub-menu")
    hover(top.group(1).split(","), 1)  # MIDI
    sub = re.search(r" sub1=(\S+) ", menu())
    check(sub is not None, "cc sub-menu: MIDI opens its sub-menu (%s)" % menu())
    if sub is None:
        return s.finish("cc sub-menu")
    hover(sub.group(1).split(","), 3)  # CC 96-127

    def cc_browser():
        """(rectangle, offset y, scroll bar) of the 32-row popup: its cells 608 px tall."""
        for line, rect in absolute_rects(s.cmd("tree")):
            cells = re.search(r" cells=\S+?,(\S+?),\S+?,(\S+) ", line)
            if line.startswith("CDataBrowser ") and cells and float(cells.group(2)) - float(cells.group(1)) == 608:
                offset = re.search(r" offset=\S+?,(\S+) ", line)
                return rect, float(offset.group(1)) if offset else None, " vbar=none " not in line
        return None, None, False

    rect, offset, bar = cc_browser()
    check(rect is not None, "cc sub-menu: CC 96-127 opens its 32 rows")
    if rect is None:
        return s.finish("cc sub-menu")
    check(rect[1] >= 0 and rect[3] <= 600, "cc sub-menu: it lies inside the 600 px editor (%s)" % (rect,))
    check(bar and offset == 0, "cc sub-menu: taller than the editor, it scrolls (%s, %s)" % (bar, offset))
    shown = int((rect[3] - rect[1] - 2) // 19)
    last = (rect[2] - 6 - 19, rect[1] + 1 + (shown - 1) * 19, rect[2] - 7, rect[1] + 1 + shown * 19)
    shot = os.path.join(WORK, "cc-submenu.png")
    s.cmd("screenshot " + shot)
    check(darkest(shot, last) < 60, "cc sub-menu: the last row shown marks the rows below (%s)" % darkest(shot, last))
    s.move(rect[0] + 20, (rect[1] + rect[3]) / 2)
    for _ in range(4):
        s.xdo("click", "5")
        s.settle(60)
    _, offset, _ = cc_browser()
    check(offset == 608 - (rect[3] - rect[1] - 2), "cc sub-menu: the wheel scrolls to CC 127 (offset %s)" % offset)
    shot = os.path.join(WORK, "cc-submenu-end.png")
    s.cmd("screenshot " + shot)
    check(darkest(shot, last) > 150, "cc sub-menu: at the end no mark below (%s)" % darkest(shot, last))
    s.finish("cc sub-menu")


def xrandr(*args):
    return subprocess.run(["xrandr", *args], capture_output=True, text=True, timeout=20)


def monitors():
    """Last: the screen's own monitor does not come back once its output is given away."""
    made = xrandr("--setmonitor", "left", "640/169x1024/338+0+0", "screen").returncode == 0 and \
        xrandr("--setmonitor", "right", "640/169x1024/338+640+0", "none").returncode == 0
    check(made, "monitors: xrandr makes two monitors (%s)" % xrandr("--listmonitors").stdout)
    root = make_root(STAGE, WORK)
    s = Session(root, pinned_env(root, WORK, SOURCE))
    s.settle()
    check(s.choose(1, "monitors-menu.png"), "monitors: the zoom menu opens")
    check(size_of(s.editor) == (560, 600), "monitors: 125 %% is not taken on a 640 px monitor (%s)" % (size_of(s.editor),))
    s.finish("monitors")


def remembered():
    root = make_root(STAGE, WORK)
    s = Session(root, pinned_env(root, WORK, SOURCE), "--zoom", "2")
    s.settle()
    check(size_of(s.editor) == (840, 900), "remembered: a zoom of 2 opens at 150 %% (%s)" % (size_of(s.editor),))
    menu, _ = s.zoom_menu()
    check(menu is not None and " index=2 " in menu, "remembered: the menu shows 150 %% (%s)" % menu)
    s.cmd("screenshot " + os.path.join(WORK, "remembered.png"))
    s.finish("remembered")


screen()
work_area()
remembered()
work_area_change()
cc_submenu()
monitors()
print("screenshots in", WORK)
if FAILURES:
    print("%d failure(s)" % len(FAILURES))
    sys.exit(1)
