#!/usr/bin/env python3
"""The Daskell editor in a plug-in host under a real X server: the conformance
program's editor mode (clap_conformance editor / vst3_conformance editor) opens it on
a private copy of the staged system folder with audio running, a Mod Level drag by
xdotool must reach the host as one bracketed edit ending at 9, closing must
leave nothing registered, and neither opening nor closing may mark the project
modified or ask the host for a restart or rescan; a program chosen from the
reopened editor's program menu is told to the host, which then reads its values.

usage: editor_host_check.py clap|vst3 PROGRAM STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import re
import subprocess
import sys
import tempfile

KIND, PROGRAM, STAGE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven, absolute_rects, drag_down, find, lsan_suppressions  # noqa: E402

FAILURES = []
WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
TREE = os.path.join(WORK, "tree.txt")
MOD_LEVEL = "0,65535,774"
# The engine's "Mod Level"; the VST3 module spells out the section in the title.
TITLE = {"clap": "Mod Level", "vst3": "Modulator : Level"}[KIND]


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


class Mode(Driven):
    def __init__(self, root):
        super().__init__([PROGRAM, "editor"], root.env(TESSIV_GUI_TREE_FILE=TREE,
                                                     LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE)))
        self.setup = self.before

    def quit(self):
        code, _, err = super().quit()
        check(code == 0, "exits 0 (%d): %s" % (code, err[-2000:]))
        check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: " + err[-2000:])
        check("X11 call off the UI thread" not in err, "no X11 call off the UI thread")


def keyed(lines):
    return dict(l.split("=", 1) for l in lines if "=" in l)


def setup_checks(lines, what):
    keys = keyed(lines)
    if KIND == "clap":
        check(keys.get("create") == "1" and keys.get("set_parent") == "1",
              "%s: gui.create and set_parent answer true (%s)" % (what, keys))
        check(sorted(l for l in lines if l.startswith(("fd ", "timer "))) == ["fd 5", "timer 1000", "timer 16",
                                                                               "timer 16"],
              "%s: descriptor READ|ERROR and timers 16, 16, 1000 ms: %s" % (what, lines))
    else:
        check(keys.get("view") == "1" and keys.get("attached") == "0",
              "%s: createView(\"editor\") and attached kResultOk (%s)" % (what, keys))
        check(keys.get("handlers") == "1" and sorted(l for l in lines if l.startswith("timer ")) == [
            "timer 1000", "timer 16", "timer 16"], "%s: one run-loop handler and three timers: %s" % (what, lines))
    check((keys.get("width"), keys.get("height")) == ("560", "600"), "%s: size 560x600 (%s)" % (what, keys))


def read_tree():
    with open(TREE) as f:
        return f.read().splitlines()


FILE_MENU = "2,65535,146"
# "L01 Instrument" of the bank's Violin, in the host's terms.
INSTRUMENT = {"clap": ("L01 Instrument", 1.0), "vst3": ("Layer 1 : Instrument", 1.0 / 15.0)}[KIND]


def program_menu(m, editor):
    """Programs chosen from the editor's program menu change values inside the engine:
    the host hears of it (VST3 restartComponent with kParamValuesChanged, CLAP a rescan
    of values) and then reads the new values."""
    _, rect = find(read_tree(), "CFileMenu", FILE_MENU)
    check(rect is not None, "the tree holds the program menu")
    if rect is None:
        return
    win = str(int(editor, 16))

    def xdo(*args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)

    def move(x, y):
        xdo("mousemove", "--window", win, int(x), int(y))
        m.cmd("wait 60")

    def click(x, y):
        move(x, y)
        xdo("click", 1)
        m.cmd("wait 150")

    def menu_at(r):
        """The line of the program menu at that rectangle."""
        return next((t for t, q in absolute_rects(read_tree()) if t.startswith("CFileMenu ") and q == r), None)

    def open_list():
        click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        m.cmd("wait 100")
        line = menu_at(rect)
        popup = re.search(r" popup=(\S+) rowheight=(\S+)", line or "")
        check(popup is not None, "the program menu opens (%s)" % line)
        return ([float(v) for v in popup.group(1).split(",")], float(popup.group(2))) if popup else (None, 0)

    def told(changes):
        if KIND == "vst3":
            return [c for c in changes if c.startswith("restart ") and int(c.split()[1]) & 4]
        return [c for c in changes if c.startswith("rescan ") and int(c.split()[1]) & 1]

    # Empty first: within one bank a new program keeps same-named values of the last.
    popup, height = open_list()
    if not popup:
        return
    click(popup[0] + 10, popup[1] + 1 + 0.5 * height)
    m.cmd("wait 200")
    m.cmd("changes")
    # The emptied slot's page covers the panels: its own program menu loads the next one.
    covers = [q for t, q in absolute_rects(read_tree()) if t.startswith("CFileMenu ") and
              (" did=%s " % FILE_MENU) in t + " " and " visible " in t and q != rect]
    check(len(covers) == 1, "the empty slot's page has a program menu of its own (%s)" % covers)
    if not covers:
        return
    rect = covers[0]
    popup, height = open_list()
    if not popup:
        return
    # The bank's row (after empty, import, reload and the separator) opens its programs;
    # a pointer's first move only enters the popup. Violin is their last row.
    for dx in (10, 12):
        move(popup[0] + dx, popup[1] + 1 + 4.5 * height)
    line = menu_at(rect)
    sub = re.search(r" subpopup=(\S+)", line or "")
    check(sub is not None, "the bank's row opens its programs (%s)" % line)
    if not sub:
        return
    left, _, _, bottom = [float(v) for v in sub.group(1).split(",")]
    move(left + 10, bottom - 0.5 * height)
    for _ in range(60):
        xdo("click", 5)
        m.cmd("wait 30")
    click(left + 10, bottom - 0.5 * height)
    m.cmd("wait 300")
    shown = re.search(r' text="([^"]*)"', find(read_tree(), "CFileMenu", FILE_MENU)[0] or "")
    check(shown is not None and shown.group(1) == "Violin", "the menu shows Violin (%s)" % (shown and shown.group(1)))
    changes = m.cmd("changes")
    check(bool(told(changes)), "the program load tells the host its values changed: %s" % changes)
    got = m.cmd("get " + INSTRUMENT[0])
    value = float(got[0].split("=")[1]) if got and got[0] != "value=none" else None
    check(value is not None and abs(value - INSTRUMENT[1]) < 1e-6,
          "the host reads %s = %g after the load: %s" % (INSTRUMENT[0], INSTRUMENT[1], got))


def main():
    m = Mode(make_root(STAGE, WORK))
    setup_checks(m.setup, "open")
    m.cmd("wait 200")
    info = subprocess.run(["xwininfo", "-id", m.editor], capture_output=True, text=True).stdout
    check("Map State: IsViewable" in info, "the editor window is mapped in the host's window: %s" % info)
    m.cmd("edits")
    # Opening, editing and closing change nothing the host saves or restarts for.
    check(m.cmd("changes") == [], "opening the editor tells the host of no change")
    _, rect = find(read_tree(), "KV01Knob", MOD_LEVEL)
    check(rect is not None, "the tree holds the Mod Level knob")
    if rect is not None:
        drag_down(m.editor, rect, 30, lambda ms: m.cmd("wait %d" % ms))
        m.cmd("wait 200")
        edits = m.cmd("edits")
        mod = [e for e in edits if '"%s"' % TITLE in e]
        # Values only inside a begin/end pair (the CLAP module closes one per value).
        depth, nested = 0, True
        for kind in [e.split()[0] for e in mod]:
            depth += {"begin": 1, "end": -1}.get(kind, 0)
            nested = nested and depth in (0, 1) and (kind != "value" or depth == 1)
        check(len(mod) == len(edits) and bool(mod) and nested and depth == 0,
              "balanced begin/end around the %s values: %s" % (TITLE, edits))
        values = [float(e.split()[-1]) for e in mod if e.startswith("value")]
        want = 9.0 if KIND == "clap" else 9.0 / 63.0
        check(bool(values) and abs(values[-1] - want) < 1e-6, "the values end at %g: %s" % (want, values))
        got = m.cmd("get " + TITLE)
        check(got and abs(float(got[0].split("=")[1]) - want) < 1e-6, "the host reads %g back: %s" % (want, got))
    changes = m.cmd("changes")
    check(not [c for c in changes if c.split()[0] in ("request_restart", "rescan", "restart")],
          "an edit asks for no restart or rescan: %s" % changes)
    check(not m.cmd("violations"), "no thread violation")
    closed = keyed(m.cmd("close"))
    if KIND == "clap":
        check(closed.get("fds") == "0" and closed.get("timers") == "0", "gui.destroy unregisters all: %s" % closed)
    else:
        check(closed.get("handlers") == "0" and closed.get("timers") == "0", "removed() leaves none: %s" % closed)
    check(closed.get("children") == "0", "the editor's window goes (%s)" % closed)
    again = m.cmd("open")
    setup_checks(again, "opened again")
    m.cmd("wait 100")
    check(m.cmd("changes") == [], "closing and opening again tell the host of no change")
    editor = [l.split("=", 1)[1] for l in again if l.startswith("editor=")]
    program_menu(m, editor[-1] if editor else m.editor)
    check(not m.cmd("violations"), "no thread violation after the program load")
    m.quit()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
