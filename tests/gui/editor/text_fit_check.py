#!/usr/bin/env python3
"""Every text the shipped Daskell editor shows fits the box its view gives it, at one zoom.

The editor (test build) notes each text it paints: the box the view drew it in and where
its glyphs cover, measured by pango in the fonts of the pinned DejaVu copy. A glyph part
outside the box is a cut text: a lost descender, a clipped end, a name running into the
next cell. The walk visits every page in each state a musician reaches with the shipped
controls: an imported .sfz file, each factory program as it loads, Layer 2 switched on
(the drum kit and a ROM program), a ROM instrument chosen on User, the empty slot. On User
the matrix holds rows with long source and destination names. A failure names the text,
its box, its glyphs and the view that drew it.

The matrix then shows every destination of the slot's list (every program's list is a
part of it), each source and each Math, a screenful of rows at a time: each is painted
whole, never shortened, so no two read the same.

usage: text_fit_check.py ZOOM HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. KEEP_TEXT_FIT_SHOTS=1 keeps a screenshot of each page visited.
"""
import os
import re
import shutil
import sys
import tempfile

ZOOM = float(sys.argv[1])
HARNESS, STAGE, SOURCE = sys.argv[2:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, field, pinned_env, shown_rects, shown_views  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
KEEP = os.environ.get("KEEP_TEXT_FIT_SHOTS") == "1"
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
PROGRAMS = ("User", "Violin", "Guitar", "Piano", "Flute", "Clarinet", "Oboe", "Trumpet", "Organ", "Horn",
            "Synthesizer", "Harpsichord", "Vibraphone", "Synthesizer Bass", "Acoustic Bass", "Electric Guitar",
            "Sine", "Drum Kit")
LINKS = "com.Tessiv.Emulator.OPLL|0|30D3|00"
# Rows whose names are among the longest the lists give (display names in the matrix).
ROWS = (b"SOURCE=CP;DESTINATION=L01 Amp (steps);MATH=OFFSET;OFFSET=0;AMOUNT=1\n"
        b"SOURCE=CC72;DESTINATION=BD Mod Forced Release;MATH=OFFSET;OFFSET=0;AMOUNT=1\n"
        b"SOURCE=EXP_BRIGHTNESS;DESTINATION=Sw Tremolo Level;MATH=OFFSET;OFFSET=-1;AMOUNT=1\n"
        b"SOURCE=MONOALT;DESTINATION=Step14 LoopOut;MATH=OFFSET;OFFSET=-0.35;AMOUNT=0.85\n")
# Every source code name the synthesizer's links take.
SOURCES = (["PB", "PB_POS", "PB_NEG", "CP", "PC", "POLYAFT", "POLYALT", "MONOALT", "POLYKT", "MONOKT", "POLYKEY",
            "MONOKEY", "POLYVEL", "MONOVEL", "POLYRAND", "MONORAND", "EXP_VOLUME", "EXP_PAN", "EXP_TUNING",
            "EXP_VIBRATO", "EXP_EXPRESSION", "EXP_BRIGHTNESS", "EXP_PRESSURE", "EXP_EXTRA", "MPE_PB", "MPE_CP",
            "MPE_CC74"] + ["CC%d" % n for n in range(128)] + ["STEP%d" % n for n in range(15)])
MATHS = ("REPLACE", "OFFSET", "ACCUM", "SCALE")
# Rows the matrix shows at once, above the line that says why a row cannot act.
SCREENFUL = 7
# Glyph extents are exact; what lies this far outside the box is no pixel of it.
SLACK = 0.05


def sfz_file():
    folder = os.path.join(WORK, "mine")
    os.makedirs(folder)
    shutil.copy("/usr/share/sounds/alsa/Front_Center.wav", os.path.join(folder, "voice.wav"))
    path = os.path.join(folder, "Strings.sfz")
    with open(path, "w") as f:
        f.write("<control> label_cc20=Brightness set_cc20=50 label_cc7=Volume\n"
                "<global> sw_lokey=24 sw_hikey=25 sw_default=24\n"
                "<region> sw_last=24 sw_label=Sustain sample=voice.wav lokey=48 hikey=72 pitch_keycenter=60\n"
                "<region> sw_last=25 sw_label=Pizzicato sample=voice.wav lokey=48 hikey=72 pitch_keycenter=60\n")
    return path


def rect(text):
    return [float(v) for v in text.split(",")]


class Session(Driven):
    def __init__(self):
        root = make_root(STAGE, WORK)
        super().__init__([HARNESS, "product", "--product", root.product, "--zoom", str(ZOOM), "--interactive",
                          "--import", sfz_file()], pinned_env(root, WORK, SOURCE, LANG="C"))
        self.settle(300)
        self.visits = 0

    def texts(self):
        """(text, box, ink) of each text on screen, once two reads agree."""
        last = None
        for _ in range(100):
            now = self.cmd("texts")
            if now == last:
                break
            last = now
            self.settle(80)
        out = []
        for line in last or []:
            m = re.match(r'box=(\S+) ink=(\S+) text="(.*)"$', line)
            if m:
                out.append((m.group(3), rect(m.group(1)), rect(m.group(2))))
        return out

    def page(self, name):
        tabs = [r for t, r in self.tree() if t.startswith("CTabButton ") and r[1] >= 300 * ZOOM]
        index = PAGES.index(name)
        if index >= len(tabs):
            return False
        r = tabs[index]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        return self.until(lambda: " tab=%d " % index in next((t + " " for t, _ in self.tree()
                                                               if t.startswith("CTabView ")), ""))

    def visible(self, did, cls="KV01OnOffButton"):
        return next((r for t, r in shown_rects(self.cmd("tree")) if t.startswith(cls + " ")
                     and " did=%s " % did in t + " "), None)

    def pages(self, state):
        """Each page shown in turn, its texts measured against their boxes."""
        for name in PAGES:
            if not self.page(name):
                check(False, "%s: the %s page shows" % (state, name))
                continue
            # The pointer off every view that shows a hover text.
            self.move(1, 1)
            texts = self.texts()
            self.visits += 1
            if KEEP:
                self.screenshot(os.path.join(WORK, "%02d-%s-%s.png" % (self.visits, state, name)))
            views = shown_views(self.cmd("tree"))
            check(len(texts) > 0, "%s, %s: the page shows texts (%d)" % (state, name, len(texts)))
            for t, box, ink in texts:
                who, around = owner(views, box)
                # Cut by its own box, or by a container it overflows.
                if not inside(ink, box) or not all(inside(ink, r) for r in around):
                    check(False, "%s, %s page, zoom %g: %r is cut: box %s, glyphs %s, containers %s (%s)"
                          % (state, name, ZOOM, t, box, ink, [r for r in around if not inside(ink, r)], who))

    def program(self, name):
        self.cmd("load-program 0 %d %s" % (BANK_ID, name))
        self.until(lambda: any(' text="%s"' % name in t for t, _ in self.tree() if t.startswith("CFileMenu ")))
        self.settle(200)

    def give_rows(self):
        path = os.path.join(WORK, "links.bin")
        with open(path, "wb") as f:
            f.write(ROWS + b"\0")
        self.cmd("set-custom-data %s 0 %s" % (LINKS, path))
        self.until(lambda: field(next((t for t, _ in self.tree() if t.startswith("KV01ModulationLinksInnerView ")), ""),
                                 "rows") == str(ROWS.count(b"\n")))

    def layer2_on(self):
        """Layer 2's "On" on the Voice page, clicked."""
        self.page("Voice")
        r = self.visible("0,65535,528")
        if r is None:
            return check(False, "the Voice page shows Layer 2's switch")
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        self.until(lambda: " value=1 " in next((t for t, _ in self.tree() if " did=0,65535,528 " in t), ""))

    def empty(self):
        """The program menu's first entry, "empty"."""
        menus = [(t, r) for t, r in shown_rects(self.cmd("tree")) if t.startswith("CFileMenu ")]
        if not menus:
            return check(False, "a program menu is shown")
        r = menus[0][1]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        line = next((t for t, q in self.tree() if t.startswith("CFileMenu ") and " popup=" in t), "")
        popup, height = field(line, "popup"), field(line, "rowheight")
        if not popup or " entries=empty:" not in line:
            return check(False, "the program menu opens with \"empty\" first: %s" % line[:200])
        p = rect(popup)
        self.click(p[0] + 20 * ZOOM, p[1] + 0.5 * float(height))
        self.until(lambda: any("The slot is empty" in t for t, _ in shown_rects(self.cmd("tree"))))


def matrix_names(s):
    """Every destination, source and Math in the matrix, a screenful of rows at a time:
    each reads whole, and no two destinations (or sources) read the same."""
    names = [line.partition(" name=")[2] for line in s.cmd("destinations") if line.startswith("inert=")]
    check(len(names) > 200, "the slot lists its destinations (%d)" % len(names))
    s.page("Modulation")
    painted = {"Source": {}, "Destination": {}, "Math": {}}
    count = max(len(names), len(SOURCES))
    for at in range(0, count, SCREENFUL):
        rows = [(SOURCES[i % len(SOURCES)], names[i % len(names)], MATHS[i % len(MATHS)])
                for i in range(at, min(at + SCREENFUL, count))]
        path = os.path.join(WORK, "names.bin")
        with open(path, "wb") as f:
            f.write("".join("SOURCE=%s;DESTINATION=%s;MATH=%s;OFFSET=0;AMOUNT=1\n" % r for r in rows).encode() + b"\0")
        s.cmd("set-custom-data %s 0 %s" % (LINKS, path))
        inner = lambda: next(((t, r) for t, r in s.tree() if t.startswith("KV01ModulationLinksInnerView ")), (None, None))
        s.until(lambda: field(inner()[0] or "", "rows") == str(len(rows)))
        _, view = inner()
        titles = [(t, b) for t, b, _ in s.texts() if t in painted]
        texts = s.texts()
        for title, head in titles:
            column = sorted(((b[1], t) for t, b, _ in texts if view and b[1] >= view[1] - SLACK
                             and abs(b[0] - head[0]) <= 2 * ZOOM and b[0] < head[2]))
            shown = [t for _, t in column][:len(rows)]
            if len(shown) != len(rows):
                check(False, "matrix, zoom %g: the %s column paints a text a row (%s)" % (ZOOM, title, shown))
            # A source or Math the destination does not take is painted as the one the
            # matrix puts in its place: those two are held by their texts, destinations
            # by their names.
            for row, text in zip(rows, shown):
                key = row[1] if title == "Destination" else text
                painted[title].setdefault(key, text)
    for title, texts in painted.items():
        cut = sorted("%s as %r" % (key, text) for key, text in texts.items() if text.endswith("\u2026"))
        check(not cut, "matrix, zoom %g: every %s name reads whole; shortened: %s" % (ZOOM, title, "; ".join(cut)))
    by_text = {}
    for name, text in painted["Destination"].items():
        by_text.setdefault(text, []).append(name)
    alike = sorted("%r: %s" % (t, ", ".join(n)) for t, n in by_text.items() if len(n) > 1)
    check(not alike, "matrix, zoom %g: no two destinations read the same: %s" % (ZOOM, "; ".join(alike)))
    check(painted["Destination"].keys() >= set(names), "matrix, zoom %g: every destination painted (%d of %d)"
          % (ZOOM, len(painted["Destination"]), len(names)))
    check(len(painted["Source"]) > 150, "matrix, zoom %g: the sources painted (%d)" % (ZOOM, len(painted["Source"])))
    check("Replace" in painted["Math"], "matrix, zoom %g: a Math cell reads \"Replace\" (%s)"
          % (ZOOM, sorted(painted["Math"])))


def inside(ink, r):
    return ink[0] >= r[0] - SLACK and ink[1] >= r[1] - SLACK and ink[2] <= r[2] + SLACK and ink[3] <= r[3] + SLACK


def owner(views, box):
    """The innermost shown view holding the box's centre: (its class, binding and text,
    the rectangles of the containers around it, which clip it)."""
    x, y = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    best = None
    for view in views:
        if view[1][0] <= x <= view[1][2] and view[1][1] <= y <= view[1][3]:
            best = view
    if not best:
        return "no view", []
    words = best[0].split(" ")
    did, text = field(best[0], "did"), re.search(r' text="([^"]*)"', best[0])
    return (" ".join([words[0], words[1]] + (["did=" + did] if did else []) + (['"%s"' % text.group(1)] if text else [])),
            best[2])


def main():
    s = Session()
    s.pages("Strings.sfz")
    for name in PROGRAMS:
        s.program(name)
        if name == "User":
            s.give_rows()
        s.pages(name)
    # What the shipped controls reach beyond a program as it loads.
    for name in ("Drum Kit", "Piano"):
        s.program(name)
        s.layer2_on()
        s.pages(name + " with Layer 2")
    s.program("User")
    s.cmd('set-param "L01 Instrument" 3')
    s.settle(200)
    s.pages("User with Instrument 3")
    matrix_names(s)
    s.empty()
    s.pages("empty")
    print("%d pages measured" % s.visits)
    s.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True) if not KEEP else None
    print("all checks passed")
