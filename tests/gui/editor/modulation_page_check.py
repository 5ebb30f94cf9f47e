#!/usr/bin/env python3
"""The Daskell editor's Modulation page through libCastine, by the pointer, on the staged
product, each sound recorded while the editor is open:

- the page tab shows the matrix (column titles) and the modulators' add menu, which
  offers "Step sequence 1" to "6" and nothing the synthesizer cannot play (no curve
  envelope);
- a right click on the modulator's Level knob opens its assign menu; "MIDI > CC 0-31 >
  CC 1 Mod wheel" writes one link to the synthesizer's links block and the matrix shows
  it as a row; a held note then sounds darker or brighter as CC 1 moves (spectral
  centroid at CC 1 = 127 against 0, and back); the matrix's destination menu names the
  modulator's parameters as its panel does (Percussive, Key rate, Multiple, Key level);
- "Step sequence 1" adds a panel titled so; its "On", steps drawn by the pointer and
  "Step Editors > Step 1" from the Feedback knob's menu make a held note's timbre follow
  the steps (the centroid of short windows jumps up and down);
- "Step sequence 2" adds a second panel on step block 1 with its own "On" (step slot
  1): steps drawn there reach block 1 and leave block 0 as it was;
- the first panel's delete button takes its Step 1 row with it (the CC 1 row stays) and
  the held note stops following the steps; the CC 1 row's Amount handles, dragged far
  out, stop at -1 and 1, its destination's whole range;
- a session started with the saved one brings both panels back in a second editor at
  zoom 2, each on its own block and switched on; the program menu's "empty" then shows
  the empty slot over the panels and pages and drops the step panels, and User from the
  empty page's program menu brings the panels back without them.

usage: modulation_page_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a, with a python that has numpy. KEEP_MODULATION_SHOTS=1 keeps the
screenshots and recordings of a passing run.
"""
import os
import re
import shutil
import struct
import sys
import tempfile

import numpy

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavcheck  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven, FAILURES, absolute_rects, check, field, pinned_env  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LINKS = "com.Tessiv.Emulator.OPLL|0|30D3|00"
STEPS = "com.Tessiv.Emulator.OPLL|0|575A|00"
STEPS2 = "com.Tessiv.Emulator.OPLL|0|575A|01"
# An exact take (Session.exact_take): the key held a quarter of a second, then as long of
# its release, at 48 kHz.
EXACT_HOLD, EXACT_TAIL = 12000, 12000
# Parameters that act once, on a click, not as a value (a drum's hit, a random patch):
# the matrix never offers them, and a value that a link writes strikes nothing.
EVENTS = ("Random Patch", "BD Trigger", "SD Trigger", "TOM Trigger", "TCY Trigger", "HH Trigger", "HH Open Trigger")
# The drum kit's key by drum (its group in the destination menu), and the drum a
# destination belongs to by its name's prefix: the drum's own or its layer's.
DRUM_KEYS = {"Bass drum": 36, "Snare": 38, "Tom": 48, "Cymbal": 51, "Hi-hat": 42}
DRUM_PREFIXES = (("BD ", "Bass drum"), ("L03 ", "Bass drum"), ("SD ", "Snare"), ("L04 ", "Snare"), ("TOM ", "Tom"),
                 ("L05 ", "Tom"), ("TCY ", "Cymbal"), ("L06 ", "Cymbal"), ("HH ", "Hi-hat"), ("L07 ", "Hi-hat"))


def drum_key(name):
    """The drum kit's key of the drum a destination belongs to; the snare's for the rest."""
    return DRUM_KEYS.get(next((drum for prefix, drum in DRUM_PREFIXES if name.startswith(prefix)), ""), 38)


def titles(line, level):
    """The entry titles of the open assign popup (level 0) or of its level-th sub-popup."""
    if level == 0:
        m = re.search(r" entries=(.*?) style=", line)
        return [e.rsplit(":", 1)[0] for e in m.group(1).split("|")] if m else []
    m = re.search(r" sub%dentries=(.*?)(?= sub\d+=|$)" % level, line)
    return m.group(1).split("|") if m else []


def box(line, key):
    m = re.search(r" %s=([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+)" % key, line or "")
    return tuple(float(v) for v in m.groups()) if m else None


class Session(Driven):
    def __init__(self, root, zoom=1, extra=()):
        args = [HARNESS, "product", "--product", root.product, "--interactive"] + list(extra)
        if zoom != 1:
            args += ["--zoom", str(zoom)]
        super().__init__(args, pinned_env(root, WORK, SOURCE, LANG="C"))
        self.zoom = zoom
        self.settle(200)

    def views(self, cls):
        return [(t, r) for t, r in absolute_rects(self.cmd("tree")) if t.startswith(cls + " ")]

    def right_click(self, x, y):
        self.move(x, y)
        self.xdo("click", "3")
        self.settle()

    def page(self, name):
        """Clicks the page tab of that name (the pages' tab view: the one at y 322)."""
        tabs = [r for t, r in self.views("CTabButton") if r[1] >= 300 * self.zoom]
        index = ("Programs", "Modulation", "Voice", "Drums", "Chip music").index(name)
        r = tabs[index]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)

    def assign_menu(self):
        return next((t for t, _ in self.views("COptionMenu2") if " popup=" in t), "")

    def assign(self, knob, path):
        """Right-clicks the knob until its assign menu is up, then walks path by hovering
        and clicks its last entry; True when every step was offered."""
        line = ""
        for _ in range(30):
            self.right_click(*knob)
            line = self.assign_menu()
            if line:
                break
            self.settle(100)
        if not line:
            check(False, "a right click on the knob at %s opens its assign menu" % (knob,))
            return False
        for level, step in enumerate(path):
            shown = titles(line, level)
            if step not in shown:
                check(False, "%r among %s" % (step, shown))
                return False
            r = box(line, "popup" if level == 0 else "sub%d" % level)
            height = float(field(line, "rowheight"))
            x, y = r[0] + 20, r[1] + (shown.index(step) + 0.5) * height
            if level == len(path) - 1:
                self.click(x, y)
                return True
            # Entered, then moved: a popup's rows hear moves only.
            self.move(x, y, 40)
            self.move(x + 1, y, 40)
            self.settle(40)
            line = self.assign_menu()
        return False

    def add_modulator(self, title, entry=0):
        """The add menu: hovers the sub-menu of that template and clicks its entry."""
        wrappers = self.views("COptionMenu1Wrapper")
        if not wrappers:
            return False
        r = wrappers[0][1]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        line = self.views("COptionMenu1Wrapper")[0][0]
        popup, height = box(line, "popup"), field(line, "rowheight")
        m = re.search(r" entries=(.*?)(?= popup=| color=|$)", line)
        entries = re.findall(r"(?:^|\|)([^|{}:]+):-1\{", m.group(1) if m else "")
        if not popup or not height or title not in entries:
            check(False, "the add menu offers %r (%s)" % (title, entries))
            return False
        height = float(height)
        y = popup[1] + 1 + (entries.index(title) + 0.5) * height
        for dx in (10, 12):
            self.move(popup[0] + dx, y)
        sub = box(self.views("COptionMenu1Wrapper")[0][0], "subpopup")
        if not sub:
            check(False, "hovering %r opens its entries" % title)
            return False
        self.click(sub[0] + 10, sub[1] + 1 + (entry + 0.5) * height)
        return True

    def menu_entries(self):
        """The add menu's entries as the tree gives them."""
        wrappers = self.views("COptionMenu1Wrapper")
        m = re.search(r" entries=(.*?)(?= popup=| color=|$)", wrappers[0][0] if wrappers else "")
        return m.group(1) if m else ""

    def panels(self):
        """(title, target, rectangle) of each modulator panel, in layout order."""
        tree = absolute_rects(self.cmd("tree"))
        out = []
        for t, r in tree:
            if t.startswith("KV01ModulatorContainer "):
                title = next((re.search(r' text="([^"]*)"', u).group(1) for u, q in tree
                              if u.startswith("CTextLabel ") and ' text="' in u and q[0] >= r[0] and q[2] <= r[2]
                              and r[1] <= q[1] < r[1] + 18 * self.zoom), None)
                out.append((title, field(t, "target"), r))
        return out

    def draw_every_other(self, editor, start):
        """Clicks near the top of every other step of a step editor from `start`."""
        r = editor[1]
        count = int(field(editor[0], "numSteps") or 16)
        width = (r[2] - r[0] - 4 * self.zoom) / float(count)
        for i in range(start, count, 2):
            x = r[0] + 2 * self.zoom + (i + 0.5) * width
            self.drag([(x, r[1] + 4 * self.zoom), (x, r[1] + 5 * self.zoom)])
        return count

    def links(self):
        data = [l for l in self.cmd("custom-data " + LINKS) if l.startswith("data=")]
        payload = bytes.fromhex(data[0][5:])[32:] if data else b""
        return [l for l in payload.split(b"\0", 1)[0].decode("utf-8", "replace").split("\n") if l]

    def block(self, key):
        data = [l for l in self.cmd("custom-data " + key) if l.startswith("data=")]
        return bytes.fromhex(data[0][5:]) if data else b""

    def rows(self):
        inner = [t for t, _ in self.views("KV01ModulationLinksInnerView")]
        return int(field(inner[0], "rows") or -1) if inner else -1

    def drag(self, points):
        self.move(*points[0])
        self.xdo("mousedown", "1")
        for p in points[1:]:
            self.move(*p, 30)
        self.xdo("mouseup", "1")
        self.settle()

    def destinations(self):
        """The slot's destinations as the editor has them: (name, inert), in its order."""
        out = []
        for line in self.cmd("destinations"):
            if line.startswith("inert="):
                inert, _, name = line.partition(" name=")
                out.append((name, inert == "inert=1"))
        return out

    def write_links(self, lines):
        """The links block written whole, a row a line; True once the editor reads that
        many rows."""
        path = os.path.join(WORK, "links.bin")
        with open(path, "wb") as f:
            f.write(("\n".join(lines) + "\n" if lines else "").encode("utf-8") + b"\0")
        self.cmd("set-custom-data %s 0 %s" % (LINKS, path))
        return self.until(lambda: len(self.links()) == len(lines))

    def exact_take(self, key):
        """A note of the key rendered exactly by the harness from a new instance's
        running state: held a quarter of a second, then as long of its release."""
        path = os.path.join(WORK, "take.wav")
        self.cmd("take %s %d 100 %d %d fresh" % (path, key, EXACT_HOLD, EXACT_TAIL))
        _, audio = wavcheck.read_wav(path)
        os.remove(path)
        return audio

    def moves(self, keys):
        """Whether a note of one of the keys at CC 1 = 127 differs from it at CC 1 = 0."""
        for key in keys:
            self.cmd("cc 1 0")
            low = self.exact_take(key)
            self.cmd("cc 1 127")
            high = self.exact_take(key)
            self.cmd("cc 1 0")
            if not numpy.array_equal(low, high):
                return True
        return False

    def moving_rows(self, names, row, keys_of, chunk, what):
        """The names whose links row (row(name, inverted)) moves a note of keys_of([name]),
        the row plain and inverted: chunk rows at a time, a chunk that moves walked row by
        row to name the destination."""
        moved = []
        for inverted in (0, 1):
            for at in range(0, len(names), chunk):
                part = names[at:at + chunk]
                if not self.write_links([row(n, inverted) for n in part]):
                    check(False, "%s: the links take %d rows (%d)" % (what, len(part), len(self.links())))
                    continue
                if self.moves(keys_of(part)):
                    moved += [n for n in part
                              if n not in moved and self.write_links([row(n, inverted)]) and self.moves(keys_of([n]))]
        return moved


def centroid(signal, rate):
    spectrum = numpy.abs(numpy.fft.rfft(signal * numpy.hanning(len(signal))))
    hz = numpy.fft.rfftfreq(len(signal), 1.0 / rate)
    return float((spectrum * hz).sum() / max(spectrum.sum(), 1e-12))


def steps_of(data, count):
    """The first count steps of a step block; steps past its size are 0."""
    if len(data) < 64:
        return []
    steps = data[64:64 + count]
    return list(struct.unpack("%db" % count, steps + bytes(count - len(steps))))


def centroid_swings(left, rate):
    """A held note's timbre over time: the 10th and 90th percentile of the centroid of 40 ms
    windows from 0.2 s after the onset, and how often it crosses between them; None
    without a note."""
    loud = numpy.flatnonzero(numpy.abs(left) > 1e-3) if left is not None else []
    if not len(loud):
        return None
    n = int(0.04 * rate)
    windows = [left[i:i + n] for i in range(loud[0] + int(0.2 * rate), loud[-1] - n, n)]
    series = numpy.array([centroid(w, rate) for w in windows])
    low, high = numpy.percentile(series, 10), numpy.percentile(series, 90)
    return low, high, int(numpy.count_nonzero(numpy.diff(series > (low + high) / 2)))


def held_note(s):
    """CC 1 at the top and A3 held 1.6 s: what the step takes record."""
    s.cmd("cc 1 127")
    s.cmd("note-on 57 100")
    s.cmd("wait 1600")
    s.cmd("note-off 57")
    s.cmd("wait 100")


def recorded(s, name, play):
    """Records while play() runs; (rate, left channel) or (None, None)."""
    path = os.path.join(WORK, name)
    s.cmd("record " + path)
    play()
    s.cmd("stop-record")
    return left_channel(path)


def left_channel(path):
    """(rate, left channel) of a take's WAV file, or (None, None) with a failed check."""
    try:
        rate, audio = wavcheck.read_wav(path)
    except (OSError, ValueError) as e:
        check(False, "%s: a WAV file (%s)" % (os.path.basename(path), e))
        return None, None
    return rate, audio[:, 0]


def cc_take(s):
    """A held note with CC 1 at 127, swept to 0, then swept back to 127."""
    def play():
        s.cmd("cc 1 127")
        s.cmd("note-on 57 100")
        s.cmd("wait 600")
        for run in (range(127, -1, -16), range(0, 128, 16)):
            for v in list(run) + [0 if run.start == 127 else 127]:
                s.cmd("cc 1 %d" % v)
            s.cmd("wait 600")
        s.cmd("note-off 57")
        s.cmd("wait 100")
    return recorded(s, "cc1.wav", play)


def segments(left, rate, count):
    """The recorded note cut in count equal parts after its onset, each without its first
    third (where the controller moved)."""
    loud = numpy.flatnonzero(numpy.abs(left) > 1e-3)
    if not len(loud):
        return []
    start, end = loud[0], loud[-1]
    part = (end - start) // count
    return [left[start + i * part + part // 3:start + (i + 1) * part] for i in range(count)]


def destination_names(s):
    """The matrix's destination menu opened on the first row: the entries under Modulator."""
    inner = s.views("KV01ModulationLinksInnerView")
    if not inner:
        return set()
    r = inner[0][1]
    s.click(r[0] + 120 * s.zoom, r[1] + 10 * s.zoom)
    names = set()
    for _ in range(20):
        line = next((t for t, _ in s.views("COptionMenu2") if " popup=" in t), "")
        if line:
            shown = titles(line, 0)
            popup, height = box(line, "popup"), float(field(line, "rowheight"))
            if "Modulator" in shown:
                y = popup[1] + (shown.index("Modulator") + 0.5) * height
                s.move(popup[0] + 20, y, 40)
                s.move(popup[0] + 21, y, 40)
                s.settle(60)
                line = next((t for t, _ in s.views("COptionMenu2") if " popup=" in t), "")
                names = set(titles(line, 1))
            break
        s.settle(60)
    s.key("Escape")
    s.settle()
    return names


def link_range(line):
    """A link line's range (low, high) from its OFFSET and AMOUNT."""
    pairs = dict(p.split("=", 1) for p in line.split(";") if "=" in p)
    offset, amount = float(pairs.get("OFFSET", 0)), float(pairs.get("AMOUNT", 1))
    return offset * amount, amount + offset * amount


def delete_and_stops(s, lines):
    """The first step panel's delete button takes its Step 1 row along, and the held note
    stops swinging; the CC 1 row's Amount handles stop at the ends of its destination's
    range however far they are dragged."""
    s.move(551 * s.zoom, 450 * s.zoom)
    for _ in range(12):
        s.xdo("click", "4")
    s.settle()
    first = [p for p in s.panels() if p[0] == "Step sequence 1"]
    check(len(first) == 1, "the first step panel is there to delete (%s)" % s.panels())
    if first:
        r = first[0][2]
        # Its toolbar's button (page-modulation.xml: 14 px at 136, 1).
        s.click(r[0] + 143 * s.zoom, r[1] + 8 * s.zoom)
    check(s.until(lambda: [p[0] for p in s.panels()] == ["Step sequence 2"]), "the delete button takes the panel (%s)"
          % s.panels())
    check(s.until(lambda: s.links() == lines[:1] and s.rows() == 1),
          "and its Step 1 row with it, the CC 1 row kept: %s, %d rows" % (s.links(), s.rows()))

    rate, left = recorded(s, "deleted.wav", lambda: held_note(s))
    swings = centroid_swings(left, rate)
    check(swings is not None and swings[1] < 1.2 * swings[0],
          "with the panel gone the held note no longer follows the steps: %s" % (swings,))
    s.screenshot(os.path.join(WORK, "deleted-z1.png"))

    # The Amount column (page-modulation.xml): 88 px from 248; its 16 px track from 33, the
    # 6 px low knob at its middle for a low end of 0 and the high one at its end for 1.
    inner = s.views("KV01ModulationLinksInnerView")[0][1]
    y = inner[1] + 10 * s.zoom
    for x, pixels in ((inner[0] + (248 + 44) * s.zoom, -120), (inner[0] + (248 + 52) * s.zoom, 120)):
        s.drag([(x, y), (x + pixels * s.zoom / 2, y), (x + pixels * s.zoom, y)])
    s.screenshot(os.path.join(WORK, "stops-z1.png"))
    low, high = link_range(s.links()[0]) if s.links() else (None, None)
    check(low is not None and -1.0001 <= low < -0.9 and 0.9 < high <= 1.0001,
          "dragged far out, the Amount stops at its destination's range: %s to %s (%s)" % (low, high, s.links()))


def program_menu(s, top):
    """The first program menu above y = top (the window's; any with a negative top),
    clicked open: its line."""
    for _ in range(20):
        menus = [(t, r) for t, r in s.views("CFileMenu") if " visible " in t and (r[1] < top) == (top > 0)]
        if menus:
            t, r = menus[0]
            s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
            line = next((t for t, q in s.views("CFileMenu") if q == r), "")
            if " popup=" in line:
                return line
        s.settle(100)
    return ""


def empty_and_back(s):
    """The program menu's "empty": the slot says it is empty over its panels and pages and
    keeps no step panel; User from the empty page's own program menu brings the panels
    back without the old step panels."""
    line = program_menu(s, -1)
    popup, height = box(line, "popup"), float(field(line, "rowheight") or 0)
    check(bool(popup) and " entries=empty:-2|" in line, "the program menu opens with \"empty\" first: %s" % line[:160])
    if popup:
        s.click(popup[0] + 20 * s.zoom, popup[1] + 0.5 * height)

    def shown(text):
        return any(' text="%s"' % text in t and " visible " in t for t, _ in s.views("CTextLabel"))
    check(s.until(lambda: shown("The slot is empty: it plays nothing until a program is loaded.")),
          "after \"empty\" the slot says it is empty in place of the operator panels")
    check(s.until(lambda: shown("The slot is empty: the Modulation page has nothing to edit.")),
          "and the Modulation page says it has nothing to edit")
    check(s.until(lambda: s.panels() == []), "and no step panel is left (%s)" % s.panels())
    s.screenshot(os.path.join(WORK, "empty-z2.png"))

    # The empty page's program menu (at its top): Daskell > User.
    line = program_menu(s, 200 * s.zoom)
    m = re.search(r" entries=(.*?)(?= popup=|$)", line)
    tops = re.findall(r"(?:^|\|)([^|{}:]+):-?\d+", re.sub(r"\{[^}]*\}", "", m.group(1))) if m else []
    popup, height = box(line, "popup"), float(field(line, "rowheight") or 0)
    if popup and "Daskell" in tops:
        y = popup[1] + (tops.index("Daskell") + 0.5) * height
        for dx in (20, 22):
            s.move(popup[0] + dx * s.zoom, y)
        line = next((t for t, _ in s.views("CFileMenu") if " subpopup=" in t), "")
        sub = box(line, "subpopup")
        inner = re.search(r"Daskell:-1\{([^}]*)\}", line)
        names = [e.rsplit(":", 1)[0] for e in inner.group(1).split("|")] if inner else []
        if sub and "User" in names:
            s.click(sub[0] + 20 * s.zoom, sub[1] + (names.index("User") + 0.5) * height)
    check(s.until(lambda: not shown("The slot is empty: the Modulation page has nothing to edit.")
                  and bool(s.views("KV01StepEditorEditor")) is False and s.rows() == 0),
          "User from the empty page's menu brings the matrix back, without a row or the old step panels "
          "(%d rows, %s)" % (s.rows(), s.panels()))
    check(any(" did=0,65535,774 " in t and " visible " in t for t, _ in s.views("KV01Knob")),
          "and the operator panels")
    s.screenshot(os.path.join(WORK, "user-again-z2.png"))


def main():
    root = make_root(STAGE, WORK)
    s = Session(root)
    s.page("Modulation")
    check(s.until(lambda: bool(s.views("KV01ModulationLinksContainer"))), "the Modulation page shows the matrix")
    s.screenshot(os.path.join(WORK, "page-z1.png"))
    check(s.links() == [] and s.rows() == 0, "no link at start (%s, %d rows)" % (s.links(), s.rows()))
    offered = s.menu_entries()
    check(offered == "Step sequence:-1{%s}" % "|".join("Step sequence %d:%d" % (i + 1, 1000 + i) for i in range(6)),
          "the add menu names what it adds and offers no curve envelope: %s" % offered)

    # The modulator's Level knob (window 20..68, 60..108): CC 1.
    check(s.assign((44, 84), ["MIDI", "CC 0-31", "CC 1 Mod wheel"]),
          "MIDI > CC 0-31 > CC 1 Mod wheel chosen from the knob's menu")
    check(s.until(lambda: len(s.links()) == 1), "one link in the synthesizer's links block (%s)" % s.links())
    lines = s.links()
    check(bool(lines) and lines[0].startswith("SOURCE=CC1;DESTINATION=Mod Level;"), "CC 1 to Mod Level: %s" % lines)
    check(s.until(lambda: s.rows() == 1), "the matrix shows one row (%d)" % s.rows())
    s.screenshot(os.path.join(WORK, "row-z1.png"))
    check(destination_names(s) >= {"Percussive", "Key rate", "Multiple", "Key level"},
          "the destination menu names the modulator's parameters as its panel: %s" % destination_names(s))

    rate, left = cc_take(s)
    if left is not None:
        parts = segments(left, rate, 3)
        check(len(parts) == 3, "the CC take holds the note")
        if len(parts) == 3:
            high, low, again = (centroid(p, rate) for p in parts)
            check(abs(high - low) > 0.1 * low and abs(again - low) > 0.1 * low,
                  "CC 1 moves the spectral centroid: %.0f Hz at 127, %.0f at 0, %.0f at 127" % (high, low, again))
            check(abs(high - again) < 0.1 * high, "and it comes back with CC 1 (%.0f, %.0f Hz)" % (high, again))

    # A step sequence: "On", drawn steps, and Step 1 onto the modulator's Feedback.
    check(s.add_modulator("Step sequence"), "\"Step sequence 1\" chosen from the add menu")
    check(s.until(lambda: bool(s.views("KV01StepEditorEditor"))), "a step panel appears")
    check([p[:2] for p in s.panels()] == [("Step sequence 1", "tgt1")], "the panel is titled: %s" % s.panels())
    # Bound to the synthesizer's step slot 0 switch (parameter 1280).
    on = [(t, r) for t, r in s.views("KV01OnOffButton") if " did=0,65535,1280 " in t]
    check(len(on) == 1, "the panel's On switch (%s)" % on)
    if on:
        r = on[0][1]
        s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        check(s.until(lambda: any(field(t, "on") == "1" for t, _ in s.views("KV01OnOffButton")
                                  if " did=0,65535,1280 " in t)), "a click switches On")
    steps = s.views("KV01StepEditorEditor")
    count = 16
    if steps:
        # Odd steps full, even steps empty: a click near the top of every other step
        # (the synthesizer's block holds 32 steps: the view shows them all).
        count = s.draw_every_other(steps[0], 1)
        values = steps_of(s.block(STEPS), count)
        check(len(values) == count and all(v > 100 for v in values[1::2]) and all(v == 0 for v in values[0::2]),
              "the drawn steps reach the synthesizer's step block: %s" % values)
    # The modulator's Feedback knob (window 85..133, 190..238).
    check(s.assign((109, 214), ["Step Editors", "Step 1"]), "Step Editors > Step 1 from the Feedback knob's menu")
    check(s.until(lambda: len(s.links()) == 2 and s.rows() == 2), "two links, two rows (%s)" % s.links())
    lines = s.links()
    check(len(lines) == 2 and lines[1].startswith("SOURCE=STEP0;DESTINATION=Mod Feedback;"), "Step 1 to Mod Feedback: %s" % lines)

    rate, left = recorded(s, "steps.wav", lambda: held_note(s))
    swings = centroid_swings(left, rate)
    check(swings is not None, "the step take holds a note")
    if swings:
        # The feedback follows the steps: the centroid jumps up and down many times while
        # the note is held.
        low, high, changes = swings
        check(high > 1.5 * low and changes >= 6,
              "the steps modulate the note's timbre: centroid %.0f to %.0f Hz, %d changes" % (low, high, changes))
    s.screenshot(os.path.join(WORK, "steps-z1.png"))

    # A second step sequence: its own block and "On" (step slot 1, parameter 1296).
    first = steps_of(s.block(STEPS), count)
    check(s.add_modulator("Step sequence", 1), "\"Step sequence 2\" chosen from the add menu")
    check(s.until(lambda: len(s.views("KV01StepEditorEditor")) == 2), "a second step panel appears")
    check([p[:2] for p in s.panels()] == [("Step sequence 1", "tgt1"), ("Step sequence 2", "tgt2")],
          "each panel titled by its sequence: %s" % s.panels())
    check(len([t for t, _ in s.views("KV01OnOffButton") if " did=0,65535,1296 " in t]) == 1,
          "the second panel's On is step slot 1's switch")
    # Below the first: the wheel on the scroll bar brings it into view.
    s.move(551 * s.zoom, 450 * s.zoom)
    for _ in range(12):
        s.xdo("click", "5")
    s.settle()
    on = [r for t, r in s.views("KV01OnOffButton") if " did=0,65535,1296 " in t]
    if on:
        s.click((on[0][0] + on[0][2]) / 2, (on[0][1] + on[0][3]) / 2)
    second = s.views("KV01StepEditorEditor")
    if len(second) == 2:
        s.draw_every_other(second[1], 0)
    values = steps_of(s.block(STEPS2), count)
    check(len(values) == count and all(v > 100 for v in values[0::2]) and all(v == 0 for v in values[1::2]),
          "steps drawn in the second panel reach step block 1: %s" % values)
    check(steps_of(s.block(STEPS), count) == first, "and step block 0 keeps its steps: %s" % steps_of(s.block(STEPS), count))
    s.screenshot(os.path.join(WORK, "steps2-z1.png"))
    session = os.path.join(WORK, "panels.session")
    s.cmd("save-chunk " + session)
    delete_and_stops(s, lines)

    code, _, err = s.quit()
    check(code == 0 and "Sanitizer" not in err and "runtime error" not in err,
          "the editor ends well (%d): %s" % (code, err[-1500:]))

    # A session that starts with the saved one brings the page's panels back, each on
    # its own block; seen at zoom 2.
    z = Session(root, 2, ["--chunk", session])
    check(z.until(lambda: len([r for _, r in z.views("CTabButton") if r[1] >= 600]) == 5),
          "zoom 2: the session's editor shows its page tabs")
    z.page("Modulation")
    check(z.until(lambda: bool(z.views("KV01ModulationLinksContainer"))), "zoom 2: the matrix")
    check(z.until(lambda: len(z.panels()) == 2) and [p[:2] for p in z.panels()] ==
          [("Step sequence 1", "tgt1"), ("Step sequence 2", "tgt2")],
          "zoom 2: the session's panels come back: %s" % z.panels())
    check(z.links() == lines, "zoom 2: the session's links come back: %s" % z.links())
    check(steps_of(z.block(STEPS), count) == first and len(steps_of(z.block(STEPS2), count)) == count,
          "zoom 2: the session's steps come back: %s" % steps_of(z.block(STEPS), count))
    blocks = sorted(l for l in z.cmd("registry") if "|575A|" in l)
    check(blocks == ["custom-data-client key=%s count=1" % k for k in (STEPS, STEPS2)],
          "zoom 2: each panel edits its own step block (%s)" % blocks)
    lit = [field(t, "on") for t, _ in z.views("KV01OnOffButton") if re.search(r" did=0,65535,(1280|1296) ", t)]
    check(lit == ["1", "1"], "zoom 2: both switched on as saved (%s)" % lit)
    z.screenshot(os.path.join(WORK, "page-z2.png"))
    empty_and_back(z)
    code, _, err = z.quit()
    check(code == 0 and "Sanitizer" not in err, "zoom 2: the editor ends well (%d): %s" % (code, err[-1500:]))


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    if not os.environ.get("KEEP_MODULATION_SHOTS"):
        shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
