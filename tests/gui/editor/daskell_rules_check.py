#!/usr/bin/env python3
"""gui-harness product on the staged quorvella Daskell system folder: the user-patch
panels (both operators and the feedback) follow "L01 Instrument" through a visibility
rule: shown at 0, hidden with their background showing through at 1, shown again at 0;
the instrument knob stays above them and visible throughout. Under the modulator's
Release a line says it acts only with Percussive on, shown while that switch is off (and
layer 1 plays the OPLL: the OPL2's and the OPK's modulators release with the key); under
the carrier's Decay one says it needs a Sustain below 15: each shows exactly while the
matrix leaves that destination out (the editor's "destinations" answer). The program button reads
the instrument on User and on Sine (its own name at instrument 0); Help's hint is the
program's.
On the Modulation page a CC 1 row with Offset onto the modulator's Level acts (no line
under the rows) until the Level knob is dragged to its top: then the row is dimmed and the
line under the rows says why and what moves it; Replace, which the line names, chosen in
the row's Math cell by the pointer makes it act again, and the line goes; a row to the
modulator's Release then reads the words of that knob's line.

usage: daskell_rules_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "gui")
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, hint, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
WIDTH = 560


def pinned_env(root):
    share = os.path.join(WORK, "share")
    os.makedirs(os.path.join(share, "fonts"))
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    return root.env(FONTCONFIG_FILE=os.path.join(FIXTURES, "fonts.conf"), XDG_DATA_HOME=share, XDG_DATA_DIRS=share,
                    XDG_CACHE_HOME=os.path.join(WORK, "cache"),
                    LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))


def pixels(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    return lambda x, y: tuple(raw[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3])


def near(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class Session(Driven):
    def shot(self, name):
        path = os.path.join(WORK, name + ".png")
        # The paint tick comes between idles.
        for _ in range(3):
            self.cmd("wait 50")
            self.cmd("pump")
        self.cmd("screenshot " + path)
        return pixels(path)

    def instrument(self, value):
        """Sets the instrument and pumps until the editor shows it (generous bound)."""
        self.cmd('set-param "L01 Instrument" %s' % value)
        for _ in range(100):
            self.cmd("pump")
            line = knob(self.cmd("tree"), "0,65535,796")
            if line and (" value=%s " % value) in line[0] + " ":
                return True
            self.cmd("wait 50")
        return False


def shown(tree):
    """Each line with whether it and all its containers are visible."""
    out, path = [], []
    for line in tree:
        if not line.strip():
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        del path[depth:]
        path.append(" visible " in line)
        out.append(all(path))
    return out


def knob(tree, did):
    """The knob bound to did that is shown: (line, rect), or None."""
    for (text, rect), seen in zip(absolute_rects(tree), shown(tree)):
        if seen and text.startswith("KV01Knob ") and (" did=%s " % did) in text + " ":
            return text, rect
    return None


def button_text(tree):
    """The program button's text."""
    line = next((l.strip() for l in tree if l.strip().startswith("CFileMenu ")), "")
    m = re.search(r' text="([^"]*)"', line)
    return m.group(1) if m else None


def panels(tree):
    """The operator panels, 280 px wide (the carrier's level rules hold smaller ones,
    layer 1's and the drum kit's wider ones)."""
    return [l.strip() for l in tree if l.strip().startswith("KV01ViewContainer1 ")
            and l.split()[1] in ("0,0,280,320", "280,0,560,320")]


# The lines that say a knob cannot act, each with its destination: the matrix offers
# that destination by the same rule, so line and menu must agree.
RELEASE = (' text="Release: Percussive only"', "Mod Release")
DECAY = (' text="Decay: Sustain below 15"', "Car Decay")


def inert(s, name):
    return any(line == "inert=1 name=" + name for line in s.cmd("destinations"))


def line_shown(s, text, right):
    """Whether the line shows on the carrier's half (right) or the modulator's."""
    s.cmd("pump")
    tree = s.cmd("tree")
    for (line, rect), seen in zip(absolute_rects(tree), shown(tree)):
        if seen and line.startswith("CTextLabel ") and text in line and (rect[0] >= WIDTH / 2) == right:
            return True
    return False


def dead_lines(s):
    """Each line shows exactly while the matrix leaves its destination out: Percussive
    off on the OPLL for the modulator's Release, Sustain 15 for the carrier's Decay."""
    cases = ((RELEASE, False, "Mod EnvPerc", ((0, True), (1, False), (0, True))),
             (DECAY, True, "Car Sustain", ((15, True), (10, False), (15, True))))
    for (text, name), right, parameter, steps in cases:
        for value, dead in steps:
            s.cmd('set-param "%s" %d' % (parameter, value))
            agree = lambda: line_shown(s, text, right) == dead and inert(s, name) == dead  # noqa: E731
            for _ in range(100):
                if agree():
                    break
                s.cmd("wait 50")
            check(agree(), "%s %d: the line%s is %s and the matrix %s %s" % (
                parameter, value, text, "shown" if dead else "hidden", "leaves out" if dead else "offers", name))
    check(not line_shown(s, DECAY[0], False), "the modulator's Decay acts at its Sustain 13: no line")
    s.shot("dead-lines")


LINKS = "com.Tessiv.Emulator.OPLL|0|30D3|00"
# The matrix's column widths (page-modulation.xml) and its row height.
COLUMNS = (102, 100, 46, 88, 18, 18)
ROW = 20
AT_TOP = "Row 1 – Offset cannot raise Mod Level at its top: choose Replace"


def links(s):
    data = [l for l in s.cmd("custom-data " + LINKS) if l.startswith("data=")]
    payload = bytes.fromhex(data[0][5:])[32:] if data else b""
    return [l for l in payload.split(b"\0", 1)[0].decode("utf-8", "replace").split("\n") if l]


def cause_line(s):
    """The text under the matrix's rows, or None while it is not shown."""
    s.cmd("pump")
    tree = s.cmd("tree")
    for (line, rect), seen in zip(absolute_rects(tree), shown(tree)):
        if seen and line.startswith("CTextLabel ") and rect[2] - rect[0] == 366:
            m = re.search(r' text="([^"]*)"', line)
            return m.group(1) if m else None
    return None


def view_of(s, cls):
    return next((r for t, r in absolute_rects(s.cmd("tree")) if t.startswith(cls + " ")), None)


def offset_at_top(s):
    """An Offset row to the modulator's Level stops acting once the knob reaches its
    top, and the line under the rows says so; Replace from the row's Math menu acts."""
    tabs = [r for t, r in absolute_rects(s.cmd("tree")) if t.startswith("CTabButton ") and r[1] >= 300]
    s.click((tabs[1][0] + tabs[1][2]) / 2, (tabs[1][1] + tabs[1][3]) / 2)
    check(s.until(lambda: view_of(s, "KV01ModulationLinksInnerView") is not None), "the Modulation page is up")
    path = os.path.join(WORK, "links.bin")
    with open(path, "wb") as f:
        f.write(b"SOURCE=CC1;DESTINATION=Mod Level;MATH=OFFSET;OFFSET=0;AMOUNT=1\n\0")
    s.cmd("set-custom-data %s 0 %s" % (LINKS, path))
    check(s.until(lambda: len(links(s)) == 1), "the Offset row is read (%s)" % links(s))
    check(s.until(lambda: cause_line(s) == ""), "Level 39: the row acts, no line (%r)" % cause_line(s))
    # The knob takes one value a pixel: 40 px up passes its top, 63.
    knob_rect = knob(s.cmd("tree"), "0,65535,774")[1]
    x, y = (knob_rect[0] + knob_rect[2]) / 2, (knob_rect[1] + knob_rect[3]) / 2
    s.move(x, y)
    s.xdo("mousedown", "1")
    for dy in range(5, 45, 5):
        s.move(x, y - dy, 30)
    s.xdo("mouseup", "1")
    s.settle()
    check(s.until(lambda: cause_line(s) == AT_TOP), "Level at its top: the line reads %r (%r)"
          % (AT_TOP, cause_line(s)))
    s.shot("offset-at-top")
    # The way out the line names is the row's own Math menu.
    inner = view_of(s, "KV01ModulationLinksInnerView")
    s.click(inner[0] + sum(COLUMNS[:2]) + COLUMNS[2] / 2, inner[1] + ROW / 2)
    popup = None
    for _ in range(100):
        popup = next((t for t, _ in absolute_rects(s.cmd("tree")) if " popup=" in t), None)
        if popup:
            break
        s.cmd("wait 50")
    m = re.search(r" entries=(.*?) style=", popup or "")
    entries = [e.rsplit(":", 1)[0] for e in m.group(1).split("|")] if m else []
    check("Replace" in entries, "the Math menu offers Replace (%s)" % entries)
    if "Replace" in entries:
        box = [float(v) for v in re.search(r" popup=([-\d.,]+)", popup).group(1).split(",")]
        height = float(re.search(r" rowheight=([-\d.]+)", popup).group(1))
        s.click(box[0] + 10, box[1] + 1 + (entries.index("Replace") + 0.5) * height)
        check(s.until(lambda: links(s) and ";MATH=REPLACE;" in links(s)[0] + ";"),
              "Replace reaches the row (%s)" % links(s))
        check(s.until(lambda: cause_line(s) == ""), "a Replace row acts at the top: no line (%r)" % cause_line(s))
    # A row to the modulator's Release, Percussive off, gives the words of the knob's line.
    with open(path, "wb") as f:
        f.write(b"SOURCE=CC1;DESTINATION=Mod Level;MATH=REPLACE;OFFSET=0;AMOUNT=1\n"
                b"SOURCE=CC1;DESTINATION=Mod Release;MATH=OFFSET;OFFSET=0;AMOUNT=1\n\0")
    s.cmd("set-custom-data %s 0 %s" % (LINKS, path))
    check(s.until(lambda: len(links(s)) == 2), "two rows read (%s)" % links(s))
    words = RELEASE[0].partition("Release: ")[2].rstrip('"')
    check(s.until(lambda: cause_line(s) == "Row 2 \u2013 Mod Release: " + words),
          "the Release row says what its knob's line says (%r)" % cause_line(s))
    s.shot("release-row")


def main():
    root = make_root(STAGE, WORK)
    s = Session([HARNESS, "product", "--product", root.product, "--interactive"], pinned_env(root))
    s.cmd("pump")
    tree = s.cmd("tree")
    first = panels(tree)
    check(len(first) == 2 and all(" visible " in l for l in first), "instrument 0: both panels shown (%s)" % first)
    level = knob(tree, "0,65535,774")
    check(level is not None and level[1] == (20.0, 60.0, 68.0, 108.0),
          "the modulator's Level knob keeps its place (%s)" % (level,))
    carrier = knob(tree, "0,65535,788")
    check(carrier is not None and carrier[1] == (365.0, 60.0, 413.0, 108.0),
          "the carrier's Attack knob keeps its place (%s)" % (carrier,))
    # A point on the Level knob's filled ring and a point of the background no view covers.
    cx, cy = 22, 84
    free = (44, 150)
    before = s.shot("instrument0")
    check(near(before(cx, cy), (240, 176, 48)), "instrument 0: the knob's ring is drawn (%s)" % (before(cx, cy),))
    dead_lines(s)
    offset_at_top(s)

    check(s.instrument(1), "set-param \"L01 Instrument\" 1 reaches the editor")
    tree = s.cmd("tree")
    hidden = panels(tree)
    check(len(hidden) == 2 and all(" hidden " in l for l in hidden), "instrument 1: both panels hidden (%s)" % hidden)
    check(knob(tree, "0,65535,774") is None and knob(tree, "0,65535,792") is None,
          "instrument 1: no operator or feedback knob is shown")
    check(knob(tree, "0,65535,796") is not None, "instrument 1: the instrument knob stays")
    # The User program is named after its instrument: the program button reads as the
    # strip does.
    check(button_text(tree) == "Violin", "instrument 1: the program button reads Violin (%s)" % button_text(tree))
    after = s.shot("instrument1")
    check(near(after(cx, cy), after(*free)), "instrument 1: the background shows where the knob was (%s, %s)"
          % (after(cx, cy), after(*free)))
    check(near(after(389, 214), before(389, 214), 2), "instrument 1: the instrument knob is drawn as before")

    check(s.instrument(0), "set-param \"L01 Instrument\" 0 reaches the editor")
    tree = s.cmd("tree")
    again = panels(tree)
    check(len(again) == 2 and all(" visible " in l for l in again), "instrument 0 again: both panels shown (%s)" % again)
    check(button_text(tree) == "User", "instrument 0 again: the program button reads User (%s)" % button_text(tree))
    last = s.shot("instrument0again")
    check(near(last(cx, cy), before(cx, cy), 2), "instrument 0 again: the knob is drawn again")

    # Sine plays its own user patch: a ROM instrument renames it, 0 gives its name back.
    s.cmd("load-program 0 %d Sine" % BANK_ID)
    for _ in range(100):
        s.cmd("pump")
        if button_text(s.cmd("tree")) == "Sine":
            break
        s.cmd("wait 50")
    check(button_text(s.cmd("tree")) == "Sine", "Sine loaded: the button reads Sine (%s)" % button_text(s.cmd("tree")))
    for value, name in ((3, "Piano"), (0, "Sine")):
        check(s.instrument(value), "Sine: set-param \"L01 Instrument\" %d reaches the editor" % value)
        s.cmd("pump")
        check(button_text(s.cmd("tree")) == name,
              "Sine, instrument %d: the program button reads %s (%s)" % (value, name, button_text(s.cmd("tree"))))

    # Help's hint is the program's: the user patch's on Sine, the drums' on the kit.
    help_box = next((r for t, r in absolute_rects(s.cmd("tree")) if " identifier=HELP " in t + " "), None)
    check(help_box is not None, "the Help box is in the settings strip")
    if help_box:
        s.click((help_box[0] + help_box[2]) / 2, (help_box[1] + help_box[3]) / 2)
        check(s.until(lambda: hint(s) == "Instrument 0 plays the user patch"), "Sine: Help's hint (%s)" % hint(s))
        s.cmd("load-program 0 %d Drum Kit" % BANK_ID)
        check(s.until(lambda: hint(s) == "Each drum plays its own keys"), "Drum Kit: Help's hint (%s)" % hint(s))
    rc, _, err = s.quit()
    check(rc == 0, "quits (exit %s)" % rc)
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])


main()
if FAILURES:
    print("%d check(s) failed" % len(FAILURES))
    sys.exit(1)
if "--keep" not in sys.argv:
    shutil.rmtree(WORK, ignore_errors=True)
