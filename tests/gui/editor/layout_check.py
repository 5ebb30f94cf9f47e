#!/usr/bin/env python3
"""Shapes, scroll and tab views and option menus through libCastine: gui-harness product
on the fixture tests/fixtures/gui/stock-layout (a ProbeSine product) under a real X
server. The tree shows what the builders made; xdotool chooses a menu entry and a tab,
and screenshots show the drawn shapes and the chosen tab's page.

usage: layout_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR [--keep]
Run under xvfb-run -a. Images and fonts are made or pinned here; --keep leaves the
screenshots in the printed folder.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
KEEP = "--keep" in sys.argv
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "gui")
FIXTURE = os.path.join(FIXTURES, "stock-layout")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions, png, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def stage():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "layout")
    gui = os.path.join(product, "gui")
    png(os.path.join(gui, "back.png"), 480, 360, (200, 200, 200, 255))
    # A tab button strip of two states, 60x40: buttons 60x20.
    png(os.path.join(gui, "tab.png"), 60, 40, (150, 150, 220, 255))
    png(os.path.join(gui, "tabon.png"), 60, 20, (40, 160, 40, 255))
    png(os.path.join(gui, "taboff.png"), 60, 20, (90, 90, 90, 255))
    share = os.path.join(WORK, "share")
    if not os.path.isdir(share):
        os.makedirs(os.path.join(share, "fonts"))
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               FONTCONFIG_FILE=os.path.join(FIXTURES, "fonts.conf"), XDG_DATA_HOME=share, XDG_DATA_DIRS=share,
               XDG_CACHE_HOME=os.path.join(WORK, "cache"),
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    return product, home, env


def log_of(home):
    path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def lines(tree, cls):
    return [(text, rect) for text, rect in absolute_rects(tree) if text.startswith(cls + " ")]


def menu(tree, did):
    for text, rect in lines(tree, "COptionMenu2"):
        if " did=%s " % did in text + " ":
            return text, rect
    return "", None


def field(text, name):
    m = re.search(r"(?:^| )%s=(\S+)" % re.escape(name), text)
    return m.group(1) if m else None


def built(tree, log):
    shapes = [text for text, _ in lines(tree, "CDrawShape")]
    check(len(shapes) == 6, "six shapes under the frame (%d)" % len(shapes))
    poly = [s for s in shapes if " type=4 " in s]
    check(len(poly) == 1 and field(poly[0], "points") == "10,10;20,10" and " closed=1" in poly[0]
          and " colours=/poly" in poly[0], "Shape: two points (10,10),(20,10), closed, a colour listener: %s" % poly)
    rects = [s for s in shapes if " type=1 " in s]
    check(len(rects) == 2 and field(rects[0], "style") == "1" and field(rects[0], "frame") == "#FFFFFF00"
          and field(rects[0], "fill") == "#00C000FF", "Rect filled: no border, its colour not read: %s" % rects[:1])
    check(len(rects) == 2 and field(rects[1], "style") == "2" and field(rects[1], "frame") == "#FF0000FF"
          and field(rects[1], "width") == "3" and field(rects[1], "fill") == "#00C000FF",
          "Rect strokedFilled: border and fill: %s" % rects[1:])
    line = [s for s in shapes if " type=0 " in s]
    check(len(line) == 1 and field(line[0], "style") == "0" and field(line[0], "fill") == "#FFFFFF00"
          and field(line[0], "line") == "1", "Line filled stays a dashed stroke, its fill not read: %s" % line)
    rounded = [s for s in shapes if " type=2 " in s]
    check(len(rounded) == 1 and field(rounded[0], "ratio") == "0.5", "RoundedRect ratio 0.5: %s" % rounded)

    scrolls = lines(tree, "CScrollView")
    check(len(scrolls) == 2, "two scroll views (%d)" % len(scrolls))
    if len(scrolls) == 2:
        first, second = scrolls[0][0], scrolls[1][0]
        check(field(first, "style") == "4" and field(first, "offset") == "0,0" and field(first, "hbar") == "none"
              and field(first, "vbar") not in (None, "none"), "200x100 over 200x400: style 4, a vertical bar: %s" % first)
        check(field(second, "style") == "8" and field(second, "vbar") == "none" and field(second, "hbar") == "none",
              "showScrollbars 0: style 8, no bars: %s" % second)
    check(any(t.startswith("CTextLabel ") and 'text="scrolled"' in t for t, _ in absolute_rects(tree)),
          "the scroll view's child is built")

    tabs = lines(tree, "CTabView")
    check(len(tabs) == 1 and field(tabs[0][0], "tab") == "0", "a tab view showing tab 0: %s" % tabs)
    buttons = lines(tree, "CTabButton")
    check(len(buttons) == 2, "two tab buttons (%d)" % len(buttons))
    if tabs and len(buttons) == 2:
        view = tabs[0][1]
        # Position "Top" is not "top": the buttons sit along the bottom (3), from the left.
        check(buttons[0][1][3] == view[3] and buttons[0][1][0] == view[0],
              "\"Top\" puts the tabs at the bottom, aligned left: %s in %s" % (buttons[0][1], view))
        check(field(buttons[0][0], "image") == "tab.png", "a named pane's tab uses the tab view's image")
        check(field(buttons[1][0], "draws") == "taboff.png",
              "a pane with only imageb_on/imageb_off draws them: %s" % buttons[1][0])
    panes = lines(tree, "TabPane")
    check(len(panes) == 1, "one pane shown (%d)" % len(panes))

    text, _ = menu(tree, "0,65535,256")
    # Level starts at 1: B.
    check(field(text, "entries") == "A:0|-:36894|B:1|-:36896|T:5|-:36898|foo:7" and field(text, "index") == "2",
          "A, Separator, B, title T, -Gfoo: %s" % text)
    text, _ = menu(tree, "0,65535,257")
    check(field(text, "entries") == "half:0.503937|wrapped:0.566929|notanumber:0|infinite:0|nine:0.9"
          and field(text, "style") == "0x14200", "ccvalue 64 and 200, nan and inf as no value, style 0x14200: %s" % text)
    text, _ = menu(tree, "0,65535,258")
    check(field(text, "entries") == "Saw:0.25|-:36894|Square:0.75|Last:1",
          "a macro's items; undefined and broken macros add nothing: %s" % text)
    text, _ = menu(tree, "9,65535,0")
    check(field(text, "entries") == "100%:1|200%:2", "an unbound command menu is bound to 9,65535,0: %s" % text)

    for logged in ("OptionMenu child->Type()==1 Bogus", "TabView child->Type()==1 Panel"):
        check(logged in log, "logged: %s" % logged)
    check("child->Type()==1 Other" not in log, "a macro's other element is skipped silently")


def pixels(path, width):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    return lambda x, y: tuple(raw[(int(y) * width + int(x)) * 3:(int(y) * width + int(x)) * 3 + 3])


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)

    def tree(self):
        return self.cmd("tree")

    def click(self, x, y):
        win = str(int(self.editor, 16))
        subprocess.run(["xdotool", "mousemove", "--window", win, str(int(x)), str(int(y))], capture_output=True,
                       timeout=20)
        self.cmd("wait 60")
        subprocess.run(["xdotool", "click", "1"], capture_output=True, timeout=20)
        self.cmd("wait 120")
        self.cmd("pump")

    def shot(self, name):
        path = os.path.join(WORK, name)
        self.cmd("wait 100")
        self.cmd("screenshot " + path)
        return path


def driven(product, env):
    s = Session(product, env)
    s.cmd("wait 200")
    s.cmd("pump")
    shot = s.shot("opened.png")
    at = pixels(shot, 480)
    r, g, b = at(430, 30)
    check(abs(r - 51) <= 2 and abs(g - 102) <= 2 and abs(b - 153) <= 2,
          "RoundedRect #336699FF at its centre: %s" % ((r, g, b),))

    _, rect = menu(s.tree(), "0,65535,256")
    if rect is None:
        check(False, "the option menu on 256 is in the tree")
        return s
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    text, _ = menu(s.tree(), "0,65535,256")
    popup, height = field(text, "popup"), field(text, "rowheight")
    check(popup is not None and height is not None, "the popup opens: %s" % text)
    if popup is None or height is None:
        return s
    shot = s.shot("popup.png")
    at = pixels(shot, 480)
    left, top = [float(v) for v in popup.split(",")][:2]
    height = float(height)
    # The disabled "foo" is drawn greyer than "B": darkest pixel of each row's text.
    def darkest(row):
        y0 = int(top + 1 + row * height)
        return min(sum(at(x, y)) for x in range(int(left) + 2, int(left) + 40) for y in range(y0 + 2, y0 + int(height) - 2))
    check(darkest(6) > darkest(2) + 60, "\"foo\" is drawn disabled (%d against %d)" % (darkest(6), darkest(2)))
    s.click(left + 20, top + 1 + 2.5 * height)
    value = s.cmd("get-param 256")
    check(value == ["1.000000"], "choosing B: get-param 256 prints 1.000000 (%s)" % value)
    text, _ = menu(s.tree(), "0,65535,256")
    check(field(text, "index") == "2" and field(text, "value") == "1", "the menu shows B: %s" % text)

    for value, index, name in (("0.6", "2", "B"), ("0.5", "0", "A")):
        s.cmd("set-param 256 " + value)
        s.cmd("wait 100")
        s.cmd("pump")
        text, _ = menu(s.tree(), "0,65535,256")
        check(field(text, "index") == index, "set-param 256 %s shows %s: %s" % (value, name, text))
    s.shot("menu-a.png")

    buttons = lines(s.tree(), "CTabButton")
    if len(buttons) != 2:
        check(False, "two tab buttons to click")
        return s
    b = buttons[1][1]
    s.click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2)
    tree = s.tree()
    tabs = lines(tree, "CTabView")
    check(tabs and field(tabs[0][0], "tab") == "1", "clicking the second tab button shows tab 1: %s" % tabs)
    buttons = lines(tree, "CTabButton")
    check(len(buttons) == 2 and field(buttons[1][0], "draws") == "tabon.png", "the second button draws its on image")
    label = [r for t, r in absolute_rects(tree) if t.startswith("CTextLabel ") and 'text="SECOND"' in t]
    shot = s.shot("tab1.png")
    if label:
        at = pixels(shot, 480)
        l, t, rr, bb = [int(v) for v in label[0]]
        red = sum(1 for x in range(l, rr) for y in range(t, bb) if at(x, y)[0] > 150 and at(x, y)[2] < 80
                  and at(x, y)[1] < 120)
        yellow = sum(1 for x in range(l, rr) for y in range(t, bb) if at(x, y) == (255, 255, 0))
        check(red > 20 and yellow > 200, "the second pane's text is drawn (%d red, %d yellow pixels)" % (red, yellow))
    else:
        check(False, "the second pane's label is in the tree")
    return s


def main():
    product, home, env = stage()
    p = subprocess.run([HARNESS, "product", "--product", product, "--idles", "2", "--dump-tree"], env=env,
                       capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, "exit %d %s" % (p.returncode, p.stderr[-1500:]))
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "no sanitizer report: %s" % p.stderr[-1500:])
    tree = [l[6:] for l in p.stdout.splitlines() if l.startswith("tree: ")]
    built(tree, log_of(home))

    product, home, env = stage()
    s = driven(product, env)
    code, _, err = s.quit()
    check(code == 0, "interactive run exits 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "interactive: no sanitizer report")
    if KEEP:
        print("screenshots in", WORK)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
