#!/usr/bin/env python3
"""The Daskell editor's bottom strip and switches through libCastine, by the pointer, in one
harness run on the staged product:

- at start the strip shows the user patch and the User/ROM menu reads "User"; the notes
  strip on the Pages tab names its first page before any page change;
- "ROM" chosen by a click sets "L01 Instrument" to the first ROM instrument, and the strip
  names it in a menu; a ROM instrument chosen there by name reaches the engine;
- set-param moves the menu and the strip both ways (a ROM instrument, then 0);
- "User" chosen by a click sets the instrument to 0, and "ROM" then returns to the ROM
  instrument played last, on the Piano program to Piano;
- the off switches of the title strip and the drum rows' hits stand out from their
  ground, and on differs from off.

usage: patch_strip_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import Driven, FAILURES, check, field, pinned_env, rgb_at, shown_rects  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
INSTRUMENT = "0,65535,796"
ROM_NAMES = ("Violin", "Guitar", "Piano", "Flute", "Clarinet", "Oboe", "Trumpet", "Organ", "Horn", "Synthesizer",
             "Harpsichord", "Vibraphone", "Synthesizer Bass", "Acoustic Bass", "Electric Guitar")
AMBER = (0xF0, 0xB0, 0x30)
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")


def user_rom(t):
    return t.startswith("COptionMenu2 ") and " entries=User:0|ROM:1 " in t + " "


def rom_names(t):
    entries = "|".join("%s:%d" % (name, i + 1) for i, name in enumerate(ROM_NAMES))
    return t.startswith("COptionMenu2 ") and (" entries=%s " % entries) in t + " "


def lightness(rgb):
    return sum(rgb) / 3.0


class Session(Driven):
    def __init__(self):
        root = make_root(STAGE, WORK)
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"],
                         pinned_env(root, WORK, SOURCE))
        self.shots = 0

    def holder(self, panel):
        line, _ = self.view(lambda t: t.startswith("KV01ViewContainer ") and (" identifier=%s " % panel) in t + " ")
        return field(line, "holder")

    def instrument(self):
        return self.cmd('get-param "L01 Instrument"')

    def shot(self):
        self.shots += 1
        path = self.screenshot(os.path.join(WORK, "strip%d.png" % self.shots))
        return path, rgb_at(path)

    def shows(self, panel, menu_index, name_index=None):
        """The strip holds the panel, the User/ROM menu is at that entry and, for the ROM
        panel, its name menu at that one."""
        def now():
            menu, _ = self.view(user_rom)
            names, _ = self.view(rom_names)
            return (self.holder(panel) == "PATCHHOST" and field(menu, "index") == str(menu_index)
                    and (name_index is None or field(names, "index") == str(name_index)))
        return self.until(now)


def amber_in(px, rect):
    l, t, r, b = [int(v) for v in rect]
    return sum(1 for x in range(l, r) for y in range(t, b) if all(abs(a - c) <= 40 for a, c in zip(px(x, y), AMBER)))


def start(s):
    check(s.shows("USERPANEL", 0), "start: the strip shows the user patch and the menu reads User (%s)"
          % (s.view(user_rom)[0],))
    tabs = [r for t, r in s.tree() if t.startswith("CTabButton ")]
    check(len(tabs) == len(PAGES), "start: a tab button per page (%d)" % len(tabs))
    if len(tabs) != len(PAGES):
        return
    voice, drums = tabs[PAGES.index("Voice")], tabs[PAGES.index("Drums")]
    s.click((voice[0] + voice[2]) / 2, (voice[1] + voice[3]) / 2)
    tree = s.tree()
    controller = next((r for t, r in tree if ' name="notes" page=' in t), None)
    buttons = [r for t, r in tree if t.startswith("CKickButton ")]
    check(controller is not None and len(buttons) == 2, "start: the notes strip and its two buttons (%s)" % buttons)
    if controller is not None and len(buttons) == 2:
        # Between the buttons: where the page's name is drawn, whatever control shows it.
        name = (buttons[0][2], controller[1], buttons[1][0], controller[3])
        path, px = s.shot()
        first = [px(x, y) for x in range(int(name[0]), int(name[2])) for y in range(int(name[1]), int(name[3]))]
        check(amber_in(px, name) >= 20, "start: a page name is drawn before any page change (%s, %d amber pixels)"
              % (path, amber_in(px, name)))
        # Next and previous come back to page 0, whose name the controller then sets itself.
        for button in buttons[::-1]:
            s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
        path, px = s.shot()
        again = [px(x, y) for x in range(int(name[0]), int(name[2])) for y in range(int(name[1]), int(name[3]))]
        check(first == again, "start: it is the first page's name, as after next and previous (%s)" % path)
    # The drum panels' switches for the switches' check.
    s.click((drums[0] + drums[2]) / 2, (drums[1] + drums[3]) / 2)


def rom_both_ways(s):
    check(s.choose(user_rom, 1), "ROM: the menu opens and closes on a click")
    check(s.instrument() == ["1.000000"], "ROM: \"L01 Instrument\" becomes 1 (%s)" % s.instrument())
    check(s.shows("ROMPANEL", 1, 0), "ROM: the strip names Violin, the menu reads ROM (%s)" % (s.view(rom_names)[0],))

    clarinet = ROM_NAMES.index("Clarinet")
    check(s.choose(rom_names, clarinet), "by name: the strip's menu opens and closes on a click")
    check(s.instrument() == ["5.000000"], "by name: Clarinet sets \"L01 Instrument\" to 5 (%s)" % s.instrument())
    check(s.shows("ROMPANEL", 1, clarinet), "by name: the strip reads Clarinet (%s)" % (s.view(rom_names)[0],))
    path, px = s.shot()
    _, rect = s.view(rom_names)
    check(rect is not None and amber_in(px, rect) >= 20, "by name: the instrument's name is drawn (%s)" % path)

    for value in (12, 0, 15):
        s.cmd('set-param "L01 Instrument" %d' % value)
        if value:
            check(s.shows("ROMPANEL", 1, value - 1), "set-param %d: the strip names %s and the menu reads ROM (%s)"
                  % (value, ROM_NAMES[value - 1], s.view(rom_names)[0]))
        else:
            check(s.shows("USERPANEL", 0), "set-param 0: the strip shows the user patch, the menu User (%s)"
                  % (s.view(user_rom)[0],))

    check(s.choose(user_rom, 0), "User: the menu opens and closes on a click")
    check(s.instrument() == ["0.000000"], "User: \"L01 Instrument\" becomes 0 (%s)" % s.instrument())
    check(s.shows("USERPANEL", 0), "User: the strip shows the user patch")
    # ROM returns to the ROM instrument the slot played last, on a ROM program its own.
    check(s.choose(user_rom, 1) and s.until(lambda: s.instrument() == ["15.000000"]),
          "ROM again: back to Electric Guitar, the last one (%s)" % s.instrument())
    s.cmd("load-program 0 %d Piano" % BANK_ID)
    check(s.until(lambda: s.instrument() == ["3.000000"] and s.shows("ROMPANEL", 1, 2)), "Piano: loaded")
    check(s.choose(user_rom, 0) and s.until(lambda: s.instrument() == ["0.000000"]), "Piano: User sets 0")
    check(s.choose(user_rom, 1) and s.until(lambda: s.instrument() == ["3.000000"]),
          "Piano: ROM returns to Piano (%s)" % s.instrument())
    check(s.shows("ROMPANEL", 1, 2), "Piano: the strip names Piano again (%s)" % (s.view(rom_names)[0],))


def switches(s):
    """Off switches and the drums' hits stand out from the ground beside them; a click
    lights Rel 1."""
    def release():
        return next(((t, r) for t, r in s.tree() if t.startswith("KV01OnOffButton ") and " did=0,65535,798 " in t),
                    (None, None))

    # The OPLL's drums are rows with a hit (the OPL2's panels with their switches wait
    # hidden).
    drums = [r for t, r in shown_rects(s.cmd("tree")) if t.startswith("KV01TextButton ") and " did=0,65535,800 " in t]
    _, rel = release()
    if rel is None or not drums:
        check(False, "switches: Rel 1 and the drum switches in the tree")
        return
    path, px = s.shot()
    for what, (l, t, r, b) in (("Rel 1", rel), ("Bass drum's hit", drums[0])):
        inside, ground = px(l + 3, (t + b) / 2), px(l + 1, t - 2)
        check(abs(lightness(inside) - lightness(ground)) >= 35, "switches: %s off stands out (%s on %s, %s)"
              % (what, inside, ground, path))
    off = px(rel[0] + 3, (rel[1] + rel[3]) / 2)
    s.click((rel[0] + rel[2]) / 2, (rel[1] + rel[3]) / 2)
    check(s.until(lambda: " on=1 " in (release()[0] or "") + " "), "switches: a click turns Rel 1 on")
    path, px = s.shot()
    on = px(rel[0] + 3, (rel[1] + rel[3]) / 2)
    check(sum((a - b) ** 2 for a, b in zip(on, off)) ** 0.5 >= 120, "switches: on %s and off %s differ at a glance (%s)"
          % (on, off, path))


def main():
    s = Session()
    start(s)
    rom_both_ways(s)
    switches(s)
    s.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
