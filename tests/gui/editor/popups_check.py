#!/usr/bin/env python3
"""Popups and typed entry of the product editor through libCastine: gui-harness product on a
copy of the staged quorvella Daskell product, or of a menu fixture (a ProbeSine product),
whose GUI file gains a zoom menu.

- popups: at zoom 1, 1.5 and 2 (chosen from the zoom menu by the pointer) every popup of
  the editor (MIDI input, User/ROM and, once ROM is chosen, the ROM instruments, program
  menu and its bank sub-menu, zoom) opened by the pointer lies inside the editor, meets
  its control within one row, has rows of 19 x zoom and is drawn; the sub-menu opens where
  the pointer comes to rest and scrolls one row per wheel notch; "ROM" is chosen by a
  click; Down and Return choose too and leave no popup drawn.
- typed: a double click on the modulator's Level opens its field with the value selected
  and in a readable colour: "12" and Return give 12, Escape keeps it and tells the host
  nothing, "0" reaches the host as 0; at zoom 2 the field is the knob font's size.
- fixture NAME: every menu of tests/fixtures/gui/NAME at the three zooms, as above.

usage: popups_check.py popups|typed HARNESS STAGE_DIR SOURCE_DIR
       popups_check.py fixture NAME HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
       popups_check.py fixture keyswitch HARNESS SAMPLER_STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import shutil
import sys
import tempfile

CASE = sys.argv[1]
if CASE == "fixture":
    # The keyswitch fixture is staged from the sampler stage, the others as ProbeSine products.
    FIXTURE, HARNESS = sys.argv[2:4]
    SOURCE = sys.argv[-1]
    if FIXTURE == "keyswitch":
        SAMPLER_STAGE = sys.argv[4]
    else:
        LIBRARY, PLUGINS = sys.argv[4:6]
else:
    HARNESS, STAGE, SOURCE = sys.argv[2:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, pinned_env, png, rgb_at, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
ZOOMS = (1, 1.5, 2)
ZOOM_MENU = """
  <OptionMenu param="DID_COMMANDS" command="ui_zoomRatio" x="%d" y="%d" w="50" h="20" font_size="normal"
      color_text="#E6E6E6FF" color_back="#3A4048FF">
    <OptionItem name="1" value="1"/>
    <OptionItem name="1.5" value="1.5"/>
    <OptionItem name="2" value="2"/>
  </OptionMenu>
</GUI>"""
GREY = (191, 191, 191)
# Polls of 20 ms for a change the editor makes at its next events: generous for a loaded machine.
# The programs of the product's bank, in its program menu's sub-menu.
PROGRAMS = 18
TRIES = 250
MOD_LEVEL = "0,65535,774"
# Each fixture's GUI file, its size and a free place for the zoom menu; stock-layout's
# back.png is made here.
FIXTURES = {"pool-menu": ("pool.xml", (300, 120), (230, 90)), "stock-layout": ("layout.xml", (480, 360), (400, 330)),
            "keyswitch": ("keyswitch.xml", (400, 200), (330, 170))}
MENU_CLASSES = ("COptionMenu", "COptionMenu2", "CKSMenu", "KV01OptionMenuPool", "KV01OptionMenuMIDIDevice", "CFileMenu",
                "CPresetMenu", "COptionMenu1Wrapper")


class Root:
    """What pinned_env needs of a staged probe product."""

    def __init__(self, home, system, base):
        self.home, self.system, self.base = home, system, base

    def env(self, **extra):
        env = dict(os.environ, HOME=self.home, TESSIV_SYSTEM_ROOT=self.system, TMPDIR=self.base)
        env.update(extra)
        return env


def rect(text):
    return tuple(float(v) for v in text.split(","))


def field(line, key):
    m = re.search(r" %s=(\S+)" % key, line or "")
    return m.group(1) if m else None


def add_zoom_menu(path, at):
    with open(path) as f:
        text = f.read()
    # A new file: the copy may be a hard link into the stage.
    os.unlink(path)
    with open(path, "w") as f:
        f.write(text.replace("</GUI>", ZOOM_MENU % at))


class Session(Driven):
    def __init__(self):
        if CASE == "fixture" and FIXTURE == "keyswitch":
            from engine_bound import stage_keyswitch
            gui, self.size, at = FIXTURES[FIXTURE]
            root, env = stage_keyswitch(SAMPLER_STAGE, WORK, SOURCE)
            add_zoom_menu(os.path.join(root.product, "gui", gui), at)
            product = root.product
        elif CASE == "fixture":
            gui, self.size, at = FIXTURES[FIXTURE]
            root, home, system, product = stage_probe_product(
                WORK, LIBRARY, PLUGINS, os.path.join(SOURCE, "tests", "fixtures", "gui", FIXTURE), FIXTURE)
            if FIXTURE == "stock-layout":
                for name, w, h in (("back.png", 480, 360), ("tab.png", 60, 40), ("tabon.png", 60, 20), ("taboff.png", 60, 20)):
                    png(os.path.join(product, "gui", name), w, h, (200, 200, 200, 255))
            add_zoom_menu(os.path.join(product, "gui", gui), at)
            env = pinned_env(Root(home, system, root), WORK, SOURCE)
        else:
            self.size = (560, 600)
            root = make_root(STAGE, WORK)
            add_zoom_menu(os.path.join(root.product, "gui", "Daskell.xml"), (440, 276))
            product, env = root.product, pinned_env(root, WORK, SOURCE)
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.zoom = 1
        self.settle(100)

    def finish(self):
        code, rest, err = self.quit()
        check(code == 0, "the harness exits 0 (%d): %s" % (code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])

    def view(self, test):
        """(line, absolute rectangle) of the first view whose line passes test."""
        return next(((t, r) for t, r in absolute_rects(self.cmd("tree")) if test(t)), (None, None))

    def open_popup(self, x, y):
        """Clicks (x, y) and waits for a popup: (its line, rectangle, row height)."""
        self.click(x, y)
        for _ in range(TRIES):
            line, _ = self.view(lambda t: " popup=" in t)
            if line:
                return line, rect(field(line, "popup")), float(field(line, "rowheight"))
            self.cmd("wait 20")
        return None, None, 0

    def closed(self):
        for _ in range(TRIES):
            if self.view(lambda t: " popup=" in t)[0] is None:
                return True
            self.cmd("wait 20")
        return False

    def away(self):
        """A click on an empty place (the Daskell carrier panel's right margin, the
        fixtures' lower right corner) closes any popup."""
        if CASE == "fixture":
            self.click((self.size[0] - 3) * self.zoom, (self.size[1] - 3) * self.zoom)
        else:
            self.click(556 * self.zoom, 160 * self.zoom)
        return self.closed()

    def shot(self, name):
        path = os.path.join(WORK, name)
        self.cmd("wait 60")
        self.cmd("screenshot " + path)
        return rgb_at(path)


def user_rom(t):
    return t.startswith("COptionMenu2 ") and "entries=User:0|ROM:1" in t


def rom_names(t):
    return t.startswith("COptionMenu2 ") and " entries=Violin:1|Guitar:2|" in t


def zoom_menu(t):
    return t.startswith("COptionMenu2 ") and "|1.5:1.5|" in t


def choose_zoom(s, zoom):
    _, control = s.view(zoom_menu)
    _, popup, row = s.open_popup((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
    if popup is None:
        return False
    s.click(popup[0] + 10 * s.zoom, popup[1] + 1 + (ZOOMS.index(zoom) + 0.5) * row)
    for _ in range(TRIES):
        frame = s.cmd("tree")[0]
        if frame.startswith("CFrame 0,0,%g,%g " % (s.size[0] * zoom, s.size[1] * zoom)):
            s.zoom = zoom
            s.settle(100)
            return True
        s.cmd("wait 20")
    return False


def placed(s, what, control, popup, row):
    """Inside the editor, within a row of its control, rows of the zoomed height, drawn."""
    z = s.zoom
    l, t, r, b = popup
    W, H = s.size[0] * z, s.size[1] * z
    check(l >= 0 and t >= 0 and r <= W and b <= H, "zoom %g %s: inside the %gx%g editor (%s)" % (z, what, W, H, popup))
    gap = max(t - control[3], control[1] - b, 0)
    check(gap <= 19 * z, "zoom %g %s: within a row of its control %s (%s)" % (z, what, control, popup))
    check(abs(row - 19 * z) < 1e-6, "zoom %g %s: rows of %g px (%g)" % (z, what, 19 * z, row))
    px = s.shot("popup.png")
    check(px(r - 8 * z, t + 1 + row / 2) == GREY, "zoom %g %s: its first row is drawn (%s)"
          % (z, what, px(r - 8 * z, t + 1 + row / 2)))


def popups():
    s = Session()
    for zoom in ZOOMS:
        if zoom != 1:
            check(choose_zoom(s, zoom), "zoom %g: chosen from the zoom menu by the pointer" % zoom)
        z = s.zoom
        simple = [("MIDI input", lambda t: t.startswith("KV01OptionMenuMIDIDevice ")), ("User/ROM", user_rom),
                  ("zoom", zoom_menu), ("program", lambda t: t.startswith("CFileMenu "))]
        # The ROM instruments' list shows once ROM was chosen, from the second zoom on.
        if zoom != ZOOMS[0]:
            simple.append(("ROM instruments", rom_names))
        for what, test in simple:
            _, control = s.view(test)
            line, popup, row = s.open_popup((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
            check(popup is not None, "zoom %g %s: the popup opens" % (z, what))
            if popup is None:
                continue
            placed(s, what, control, popup, row)
            if what == "program":
                # The bank's row, after empty, import, reload and a separator: one move onto
                # it and the pointer rests there.
                bank = (popup[0], popup[1] + 1 + 4 * row, popup[2], popup[1] + 1 + 5 * row)
                s.move(popup[0] + 20 * z, (bank[1] + bank[3]) / 2)
                sub = None
                for _ in range(TRIES):
                    line, _ = s.view(lambda t: t.startswith("CFileMenu "))
                    sub = field(line, "subpopup")
                    if sub:
                        break
                    s.cmd("wait 20")
                check(sub is not None, "zoom %g: the bank's programs open where the pointer rests" % z)
                if sub:
                    placed(s, "programs", bank, rect(sub), row)
                    l, t, r, b = rect(sub)
                    s.move(l + 20 * z, t + 1 + 1.5 * row)
                    # A sub-menu that shows all of the bank's programs has nothing to scroll.
                    whole = b - t >= PROGRAMS * row
                    for notch in (1, 2):
                        s.xdo("click", "5")
                        s.settle(60)
                        line, _ = s.view(lambda t: t.startswith("CFileMenu "))
                        offset = float(field(line, "subpopupoffset") or -1)
                        want = 0 if whole else notch * row
                        check(abs(offset - want) < 0.5, "zoom %g: %d wheel notch(es) scroll %d row(s) (%g)"
                              % (z, notch, want / row, offset))
            check(s.away(), "zoom %g %s: a click beside it closes it" % (z, what))

        # ROM by a click, User again by a click; then Down and Return choose ROM.
        for index, how in ((1, "a click chooses ROM"), (0, "a click chooses User")):
            _, control = s.view(user_rom)
            _, popup, row = s.open_popup((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
            if popup is None:
                check(False, "zoom %g: the User/ROM popup opens" % z)
                continue
            s.click(popup[0] + 10 * z, popup[1] + 1 + (index + 0.5) * row)
            line, _ = s.view(user_rom)
            check(s.closed() and " index=%d " % index in line, "zoom %g: %s (%s)" % (z, how, line))
        _, control = s.view(user_rom)
        _, popup, row = s.open_popup((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
        if popup is not None:
            s.key("Down", 60)
            s.key("Return", 60)
            line, _ = s.view(user_rom)
            check(s.closed() and " index=1 " in line, "zoom %g: Down and Return choose ROM (%s)" % (z, line))
            px = s.shot("keys.png")
            drawn = [(x, y) for x in range(int(popup[0]) + 2, int(popup[2]) - 2, 3)
                     for y in range(int(popup[1]) + 2, int(popup[3]) - 2, 3) if px(x, y) == GREY]
            check(len(drawn) < 5, "zoom %g: no popup left drawn after the keys (%d grey points)" % (z, len(drawn)))
    s.finish()


def typed():
    s = Session()
    for zoom in (1, 2):
        if zoom != 1:
            check(choose_zoom(s, zoom), "zoom %g: chosen from the zoom menu by the pointer" % zoom)
        z = s.zoom
        _, knob = s.view(lambda t: t.startswith("KV01Knob ") and " did=%s " % MOD_LEVEL in t + " ")
        x, y = (knob[0] + knob[2]) / 2, (knob[1] + knob[3]) / 2

        def typed_field():
            # The field opens over the knob; the Programs page's filter field lies below.
            for t, r in absolute_rects(s.cmd("tree")):
                if t.startswith("CTextEdit ") and r[1] < 322 * z:
                    return t, r
            return None, None

        def open_field():
            s.move(x, y)
            s.xdo("click", "--repeat", "2", "--delay", "80", "1")
            s.settle(150)
            return typed_field()

        def level():
            return s.cmd('get-param "Mod Level"')

        def sent():
            return [l for l in s.cmd("hostlog") if l.startswith("0x2003 ") and 'name="Mod Level"' in l]

        s.cmd("hostlog")
        line, field_rect = open_field()
        check(line is not None, "zoom %g: a double click opens the field" % z)
        if line is None:
            continue
        check(" color=#FFFFFFFF" in line, "zoom %g: the text is white on the dark field (%s)" % (z, line))
        check(abs((field_rect[3] - field_rect[1]) - (11 * z + 2)) < 1e-6,
              "zoom %g: the field is the knob font's size (%s)" % (z, field_rect))
        s.xdo("type", "12")
        s.key("Return", 150)
        check(level() == ["12.000000"], "zoom %g: \"12\" and Return give 12 (%s)" % (z, level()))
        check(any(" f=12.000000 " in l + " " for l in sent()), "zoom %g: the host hears 12" % z)

        open_field()
        s.xdo("type", "40")
        s.key("Escape", 150)
        check(level() == ["12.000000"], "zoom %g: Escape keeps 12 (%s)" % (z, level()))
        check(sent() == [] and typed_field()[0] is None,
              "zoom %g: Escape closes the field and tells the host nothing" % z)

        open_field()
        s.xdo("type", "0")
        s.key("Return", 150)
        heard = sent()
        check(level() == ["0.000000"], "zoom %g: \"0\" and Return give 0 (%s)" % (z, level()))
        check(len(heard) == 1 and " f=0.000000 " in heard[0] + " ", "zoom %g: the host hears 0, not -0 (%s)" % (z, heard))
    s.finish()


def menus_of(tree):
    """The menus of the editor, outermost only (a device menu holds a menu of its own)."""
    found = [(t, r) for t, r in absolute_rects(tree) if t.split()[0] in MENU_CLASSES and " visible " in t]
    inside = lambda a, b: a is not b and b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]  # noqa: E731
    return [(t, r) for t, r in found if not any(inside(r, o) for _, o in found if o != r) and r[2] > r[0]]


def fixture():
    s = Session()
    for zoom in ZOOMS:
        if zoom != 1:
            check(choose_zoom(s, zoom), "%s zoom %g: chosen from the zoom menu by the pointer" % (FIXTURE, zoom))
        menus = menus_of(s.cmd("tree"))
        # Besides the zoom menu, the fixture's own.
        check(len(menus) >= 2, "%s zoom %g: the menus are found (%s)" % (FIXTURE, s.zoom, menus))
        for line, control in menus:
            what = "%s %s at %s" % (FIXTURE, line.split()[0], line.split()[1])
            # The pool menu's right end is its rename button.
            x = control[0] + min(20 * s.zoom, (control[2] - control[0]) / 2)
            _, popup, row = s.open_popup(x, (control[1] + control[3]) / 2)
            check(popup is not None, "zoom %g %s: the popup opens" % (s.zoom, what))
            if popup is not None:
                placed(s, what, control, popup, row)
            check(s.away(), "zoom %g %s: a click beside it closes it" % (s.zoom, what))
    s.finish()


def main():
    {"popups": popups, "typed": typed, "fixture": fixture}[CASE]()
    if FAILURES:
        print("%d failure(s); the staged copies are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
