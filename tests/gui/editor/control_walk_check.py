#!/usr/bin/env python3
"""Every visible, enabled control of every page of the shipped Daskell editor, by the
pointer, in one editor: a note is taken before and after the control is changed (a
wheel turn for knobs and sliders, a click for switches and buttons, another row for
menus, a program of a sub-menu for program menus), and the control must change
the sound or something else the editor shows (a value of another binding, a text, a
panel shown or hidden) or ask with a dialog. Views bound to the control's own binding do
not count: a knob whose label moves and nothing else does nothing for the musician.
Each change is taken back; a random patch or a copied instrument is set back by the user
patch's host parameters, and what cannot be (a program loaded) is undone by loading the
session saved at the start.

The walk runs on one factory program, loaded from the bank at the start (the user
patch when none is named). The note is middle C, or on a drum kit the bass drum's and
the snare's keys 36 and 38, each held 0.75 s with a second of its release, rendered
exactly by the harness's take from a new instance's running state: two takes of an
unchanged program are bit-identical, so any measurable change counts and none is a
failure. The action itself is recorded in real time, so that a switch that strikes a
drum is heard at the click. On the Drums page each drum panel is walked open with its
drum struck by its host parameter; the chip-music page is walked with a file dropped on
it playing a held note, its takes going on from the running state, and what a control
does to the playing file heard in the recording of the click against the page at rest.

A state after the program's name and ":" walks the program as a musician changes it
first: "L2" layer 2 switched on by the pointer on the Voice page, its menu on the user
patch, "L2=N" on instrument N. A state walks the pages it changes, Programs and Voice.
A take first tells whether the user patch sounds: the modulator's level set from one end
to the other changes the note. On every page, walked or not, a shown text that says
whether it sounds (CLAIMS) and the copy buttons of the chip-music page, which show while
it sounds, are held to that take. Where it sounds, the operator panels' controls that
shape it (MINIMUM) must be among the controls walked and act.

A control listed in EXPECTED (each with why) may still fail: it is reported, as it is
once it acts, so that the table can shrink as controls are mended.

--shown-only walks no control: the take, the pages' texts and the minimum set shown on
the first page. --hide-operators hides both operator panels in the product copy and
turns the check round: it passes when the minimum set is reported missing, each of it.

usage: control_walk_check.py HARNESS STAGE_DIR SOURCE_DIR [PROGRAM[:STATE]] [--keep]
           [--shown-only] [--hide-operators]
Run under xvfb-run -a; wants the system's numpy.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
SHOWN_ONLY = "--shown-only" in sys.argv
HIDE_OPERATORS = "--hide-operators" in sys.argv
PROGRAM, _, STATE = next((a for a in sys.argv[4:] if not a.startswith("--")), "User").partition(":")
CASE = PROGRAM + (" (%s)" % STATE if STATE else "")
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy  # noqa: E402
import wavcheck  # noqa: E402
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import (FAILURES, Driven, check, chipmusic_writer, fake_dialog_env, field, layer2_on,  # noqa: E402
                         shown_rects)

chipmusic = chipmusic_writer(SOURCE)

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))

# Controls that may still do nothing, by (page, binding "category,slot,index" or, for
# an unbound control, its label): why.
EXPECTED = {}

# Controls that the chip makes act only in another state than the default patch's, by
# (page, binding): the host parameters that reach that state, set before the control is
# walked and set back after. The OPLL's modulator holds through key-off and releases
# only while its envelope is percussive; the carrier decays only towards a sustain level
# below the top (Sustain 15 is no attenuation at all).
STATES = {
    ("Programs", "0,65535,779"): (("Mod EnvPerc", 1),),
    ("Programs", "0,65535,789"): (("Car Sustain", 10),),
}
# And by program: the plain sine's modulator sits at Level 0, where its envelope, its
# tremolo and its key scaling move the carrier by less than a take can tell.
PROGRAM_STATES = {
    "Sine": {
        ("Programs", "0,65535,768"): (("Mod Level", 39),),
        ("Programs", "0,65535,776"): (("Mod Level", 39),),
        ("Voice", "0,65535,773"): (("Mod Level", 39),),
    },
}

# Pointer kinds by tree class (COptionMenu1 is the preset menu's unseen twin). Tabs only
# change the page; browsers, text fields and the keys are walked by their own checks.
WHEELED = ("KV01Knob", "KV03Knob", "KV01Slider", "KV03Slider", "CKnob", "CSlider")
MENUS = ("COptionMenu", "COptionMenu2", "CFileMenu", "CPresetMenu")
# Menus that load a program: a program of their first sub-menu is chosen.
LOADING = ("CFileMenu", "CPresetMenu")
CLICKED = ("KV01OnOffButton", "COnOffButton", "KV01Button", "KV01TextButton", "KV01RadioButtons",
           "KV01MultiStateButton", "KV01CheckButtons", "KV01TransportButton", "CKickButton", "CTextButton",
           "KV01ModSourceTextButton", "KV01OptionMenuMIDIDevice", "KV01OptionMenuPool", "KV01CloseButton")
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
WALKED = ("Programs", "Voice") if STATE else PAGES
# Texts that say whether the user patch sounds: (a part of the text, True when it says
# a layer plays it).
CLAIMS = (
    ("No layer plays the user patch", False),
    ("use no user patch", False),
    ("ROM instrument: the chip's own patch", False),
    ("A ROM instrument:", False),
    ("layer 2 plays the user patch", True),
    ("Copy fills the user patch", False),
    ("becomes the user patch", True),
)
# Controls whose showing says that the user patch sounds, by page: the copies into it.
CLAIMED_CONTROLS = {"Chip music": tuple("0,65535,%d" % n for n in range(813, 822))}
# Where the user patch sounds, at least these controls of the operator panels are shown
# and act: the modulator's level, both operators' envelope and wave. (The OPLL has no
# carrier level: that knob shows on the OPL2's additive connection only.)
MINIMUM = {"0,65535,%d" % (768 + offset + n): "%s %s" % (operator, name)
           for offset, operator in ((0, "Modulator"), (12, "Carrier"))
           for n, name in ((6, "Level"), (8, "Attack"), (9, "Decay"), (10, "Sustain"), (11, "Release"), (7, "Wave"))
           if (offset, n) != (12, 6)}
# The keys taken: a kit's drums play their own keys (bass drum and snare), and a layer 2
# beside them middle C as well.
NOTES = ((36, 38, 60) if STATE else (36, 38)) if PROGRAM == "Drum Kit" else (60,)
# A take: the key held three quarters of a second, then a second of its release, at 48 kHz.
HOLD, TAIL = 36000, 48000
# The host parameters of the user patch (0-25) and layer 1's instrument (28).
PATCH = tuple(range(26)) + (28,)
# The drum panels in page order and the host parameters that strike them.
DRUMS = (("Bass drum", "BD Trigger"), ("Snare", "SD Trigger"), ("Tom", "TOM Trigger"), ("Cymbal", "TCY Trigger"),
         ("Hi-hat", "HH Trigger"))
# Chip-music transport: Play is walked with the file stopped, the rest with it playing.
PLAY, STOP = "0,65535,386", "0,65535,387"


def cls(line):
    return line.split(" ", 1)[0]


def did(line):
    return field(line, "did")


def bound(line):
    """Bound to a parameter of its own (commands share one binding)."""
    d = did(line)
    return d is not None and d.startswith("0,") and d not in ("0,0,0", "0,65535,0")


def key_of(line):
    return did(line) if bound(line) else "%s \"%s\"" % (cls(line), label(line))


def label(line):
    for key in ("label", "text", "shows"):
        m = line.find(" %s=\"" % key)
        if m >= 0:
            return line[m + len(key) + 3:].split("\"", 1)[0]
    return ""


def entries_of(line):
    """A menu's top-level entries as (title, entries of its sub-menu or 0, value), from
    the whole line."""
    at = line.find(" entries=")
    if at < 0:
        return []
    rest = line[at + 9:]
    end = re.search(r" [A-Za-z][A-Za-z0-9_]*=", rest)  # titles may hold spaces, never "key="
    rest = rest[:end.start()] if end else rest
    out, cur, depth, sub = [], "", 0, 0

    def add():
        title, _, value = cur.rpartition(":") if ":" in cur else (cur, "", "")
        out.append((title, sub, value))
    for ch in rest:
        if ch == "{":
            depth += 1
            sub = 1
        elif ch == "}":
            depth -= 1
        elif ch == "|" and depth == 0:
            add()
            cur, sub = "", 0
        elif ch == "|" and depth == 1:
            sub += 1
        elif depth == 0:
            cur += ch
    add()
    return out


def tag_view(line):
    """A tag selection's view: its first tag is clicked like a switch."""
    return line.startswith("CView ") and field(line, "tags") is not None


def first_tag(line, rect):
    l, t, r, b = [float(v) for v in field(line, "tags").split("|")[0].split("@")[1].split(",")]
    return rect[0] + (l + r) / 2, rect[1] + (t + b) / 2


def radio_entry(line, rect, index):
    """The centre of a radio group's entry: two rows of entries, row by row."""
    n = int(field(line, "entries") or 1)
    rows = 2 if n > 2 else 1
    cols = (n + rows - 1) // rows
    w, h = (rect[2] - rect[0]) / cols, (rect[3] - rect[1]) / rows
    return rect[0] + (index % cols + 0.5) * w, rect[1] + (index // cols + 0.5) * h


def center(rect):
    return (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2


def held_note_file():
    """A YM2413 file of two minutes: after 150 ms of silence channel 1 holds a note on
    the violin. The silence makes a restart (Previous on its one track) plain in the
    recording of the click, where a note keyed again is only a few dB apart."""
    lines = ["format vgm", "header ym2413=3579545", 'gd3 track="Held" game="Checks"', "wait 6615",
             "w ym2413 0x30 0x10", "w ym2413 0x10 0x22", "w ym2413 0x20 0x17"]
    lines += ["wait 44100"] * 120 + ["w ym2413 0x20 0x07", "wait 4410", "end"]
    path = os.path.join(WORK, "held.vgm")
    with open(path, "wb") as f:
        f.write(chipmusic.build("\n".join(lines) + "\n"))
    return path


def features(signal, rate):
    """A take from its onset: the held note (the level in 10 ms frames and the spectrum
    in third-octave bands, dB), the tail after the key went up (the level in 10 ms
    frames) and the attack (ms). None for a silent take."""
    if not (numpy.abs(signal) > 1e-7).any():
        return None

    def levels(part, ms):
        hop = int(ms / 1000.0 * rate)
        frames = part[:part.size - part.size % hop].reshape(-1, hop)
        return 20 * numpy.log10(numpy.sqrt((frames ** 2).mean(axis=1)) + 1e-9)
    held = signal[:HOLD]
    mag = numpy.abs(numpy.fft.rfft(held * numpy.hanning(held.size)))
    hz = numpy.fft.rfftfreq(held.size, 1.0 / rate)
    edges = 50.0 * 2 ** (numpy.arange(0, 27) / 3.0)
    bands = numpy.array([numpy.sqrt((mag[(hz >= lo) & (hz < hi)] ** 2).sum()) for lo, hi in zip(edges, edges[1:])])
    # The attack: when the 1 ms level first reaches half the held note's loudest.
    envelope = 10 ** (levels(held, 1) / 20)
    rise = float(numpy.argmax(envelope >= 0.5 * envelope.max()))
    return (levels(held, 10), 20 * numpy.log10(bands / held.size + 1e-9)), (levels(signal[HOLD:], 10),), rise


def apart(a, b, exact):
    """The differences (dB) where either is above -120 dB: the largest for exact takes,
    else the 80th percentile, so that a noise drum's grain does not count."""
    worst = 0.0
    for x, y in zip(a, b):
        x, y = numpy.maximum(x, -120.0), numpy.maximum(y, -120.0)
        mask = numpy.maximum(x, y) > -120.0
        if mask.any():
            worst = max(worst, float(numpy.percentile(numpy.abs(x - y)[mask], 100 if exact else 80)))
    return worst


def distance(a, b, exact=True):
    """How far two takes (a note's features per key) are apart: (held, tail) in dB and
    the attack in ms, the farthest key's; silence against sound is far."""
    def one(x, y):
        if x is None or y is None:
            return (0.0, 0.0, 0.0) if x is None and y is None else (99.0, 99.0, 99.0)
        return apart(x[0], y[0], exact), apart(x[1], y[1], exact), abs(x[2] - y[2])
    if a is None or b is None:
        return (0.0, 0.0, 0.0) if a is None and b is None else (99.0, 99.0, 99.0)
    return tuple(max(d) for d in zip(*(one(x, y) for x, y in zip(a, b))))


def recorded(path):
    """A recording in real time (the file removed unless kept): its peak and its left
    channel's level in 10 ms frames (dB)."""
    rate, audio = wavcheck.read_wav(path)
    if not KEEP:
        os.remove(path)
    if not audio.size:
        return 0.0, numpy.zeros(0)
    left = audio[:, 0].astype(numpy.float64)
    hop = rate // 100
    frames = left[:left.size - left.size % hop].reshape(-1, hop)
    return float(numpy.abs(audio).max()), 20 * numpy.log10(numpy.sqrt((frames ** 2).mean(axis=1)) + 1e-9)


def clip_apart(a, b):
    """The largest level difference (dB) over the frames two recordings share, where
    either is above -120 dB."""
    n = min(a[1].size, b[1].size)
    x, y = numpy.maximum(a[1][:n], -120.0), numpy.maximum(b[1][:n], -120.0)
    mask = numpy.maximum(x, y) > -120.0
    return float(numpy.abs(x - y)[mask].max()) if mask.any() else 0.0


def pixels_apart(a, b, masks):
    """Pixels of two screenshots that differ, outside the masked rectangles."""
    x = numpy.asarray(a, dtype=numpy.int16)
    y = numpy.asarray(b, dtype=numpy.int16)
    if x.shape != y.shape:
        return x.size
    differ = numpy.abs(x - y).max(axis=2) > 24
    for l, t, r, b in masks:
        differ[max(0, int(t) - 1):int(b) + 2, max(0, int(l) - 1):int(r) + 2] = False
    return int(differ.sum())


class Walk(Driven):
    def __init__(self):
        self.root = make_root(STAGE, WORK)
        if HIDE_OPERATORS:
            # "Random Patch" never acts: both panels stay hidden in every state.
            self.root.edit(os.path.join("gui", "Daskell.xml"), 'w="280" h="320" acting="Mod Level">',
                           'w="280" h="320" acting="Random Patch">')
        super().__init__([HARNESS, "product", "--product", self.root.product, "--interactive"],
                         fake_dialog_env(self.root, WORK, os.path.abspath(SOURCE)))
        self.settle(200)
        if PROGRAM != "User":
            self.cmd("load-program 0 %d %s" % (BANK_ID, PROGRAM))
            self.settle(400)
        if STATE.startswith("L2"):
            self.layer2_on(int(STATE.partition("=")[2] or 0))
        self.takes = 0
        self.strike = None  # a host parameter that strikes a drum, in place of the key
        self.playing = False  # a file plays on the chip-music page: takes go on from it
        self.session = os.path.join(WORK, "start.chunk")
        self.cmd("save-chunk " + self.session)

    def layer2_on(self, instrument):
        """Layer 2's On clicked on the Voice page, its menu then on the instrument."""
        tab = [r for t, r in self.tree() if t.startswith("CTabButton ")][PAGES.index("Voice")]
        self.click(*center(tab))
        self.settle(100)
        check(layer2_on(self, CASE), "%s: layer 2 is on" % CASE)
        self.cmd('set-param "L02 Instrument" %d' % instrument)
        self.settle(300)
        check(self.cmd('get-param "L02 Instrument"')[0].startswith("%d." % instrument), "%s: layer 2 plays %d"
              % (CASE, instrument))

    def shown(self):
        """(line, rectangle in the editor) of the views shown: every ancestor visible."""
        # Where the pointer rests and which panels wait detached are not changes.
        return [(re.sub(r" (hovered|detached)=\S*", "", text), tuple(round(v, 1) for v in rect))
                for text, rect in shown_rects(self.cmd("tree"))]

    def controls(self):
        """(line, rectangle) of the visible, enabled controls the pointer can use."""
        return [(t, r) for t, r in self.shown() if (cls(t) in WHEELED + MENUS + CLICKED or tag_view(t))
                and t.split(" ")[3:4] == ["active"] and " mouse=0" not in t
                and r[2] - r[0] >= 4 and r[3] - r[1] >= 4]

    def picture(self):
        """The editor window's pixels, rows of (r, g, b)."""
        path = self.screenshot(os.path.join(WORK, "shot.png"))
        with open(path, "rb") as f:
            w, h = struct.unpack(">II", f.read(24)[16:24])  # the PNG header's size
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return numpy.frombuffer(raw[:w * h * 3], dtype=numpy.uint8).reshape(h, w, 3)

    def dialog(self):
        path = os.path.join(self.root.base, "dialog.args")
        return os.stat(path).st_mtime_ns if os.path.exists(path) else 0

    def take(self, action=None):
        """The action, recorded in real time (answers the recording, or None without
        one), then a take rendered exactly: the features of its left channel. While a
        file plays the take goes on from the running state, and what the action does to
        the playing file is heard in the recording of the action."""
        clip = None
        if action:
            self.takes += 1
            path = os.path.join(WORK, "clip-%d.wav" % self.takes)
            self.cmd("record " + path)
            action()
            # Room for what the click starts to reach the recording on a loaded machine
            # (a file's restart, a drum's hit): the page at rest is recorded as long.
            self.cmd("wait 400")
            self.cmd("stop-record")
            clip = recorded(path)
        out = []
        for how in ['param "%s"' % self.strike] if self.strike else ["%d 100" % n for n in NOTES]:
            self.takes += 1
            path = os.path.join(WORK, "take-%d.wav" % self.takes)
            self.cmd("take %s %s %d %d%s" % (path, how, HOLD, TAIL, "" if self.playing else " fresh"))
            rate, audio = wavcheck.read_wav(path)
            if not KEEP:
                os.remove(path)
            out.append(features(audio[:, 0].astype(numpy.float64), rate))
        return out, clip


class Walker:
    def __init__(self, s):
        self.s = s
        self.results = []  # (page, key, ok, name, what)
        self.noise = (0.0, 0.0, 0.0)
        self.clip_noise = 0.0
        self.patch = {}  # the user patch's host parameters as the page's sound has them
        self.reference = None
        self.setup = lambda: None  # brings the page back after the session is loaded again
        self.opened = False

    def baseline(self):
        """The page's sound: the last of the takes; the noise, the distance of the last
        two (none for takes that start as a new instance does), and the page at rest
        recorded in real time. While a file plays the first take after a change may
        differ, and the recordings of the page at rest have their own noise."""
        takes = [self.s.take(lambda: None) for _ in range(3 if self.s.playing else 2)]
        (a, clip_a), (self.reference, self.quiet) = takes[-2:]
        self.noise = distance(a, self.reference, not self.s.playing)
        self.clip_noise = clip_apart(clip_a, self.quiet)
        self.remember_patch()

    def remember_patch(self):
        self.patch = {n: self.s.cmd("get-param %d" % n)[0] for n in PATCH}

    def heard(self, d, clip):
        """Whether a take that far from the page's sound is another sound, or the
        action itself sounded: where the page is quiet, or, while a file plays, unlike
        the page at rest."""
        if self.s.playing:
            return (d[0] > max(0.6, 1.6 * self.noise[0]) or d[1] > max(6.0, 3.0 * self.noise[1])
                    or d[2] > max(4.0, 3.0 * self.noise[2])
                    or (clip is not None and clip_apart(clip, self.quiet) > max(6.0, 3.0 * self.clip_noise)))
        if clip is not None and self.quiet[0] < 1e-5 and clip[0] > 1e-3:
            return True
        return d[0] > 0.05 or d[1] > 0.05 or d[2] > 0.5

    def wheel(self, rect, up, notches=4):
        self.s.move(*center(rect))
        self.s.xdo("click", "--repeat", notches, "--delay", 10, 4 if up else 5)
        self.s.settle(60)

    def settled(self, text, rect, was, tries=500):
        """The control's value once a turn of the wheel has reached it (a loaded editor
        takes its events late): read otherwise than `was`, then twice more alike. None
        when it never moves (ten seconds)."""
        last, alike = None, 0
        for _ in range(tries):
            now = field(self.same(text, rect), "value")
            if now is not None and now != was:
                alike = alike + 1 if now == last else 0
                if alike >= 2:
                    return now
            last = now
            self.s.cmd("wait 20")
        return last if last is not None and last != was else None

    def turn(self, text, rect, up, before, low, top, notches=4):
        """Turns the wheel a notch at a time, each waited for, up to the end of the
        range: a loaded editor takes a turn's notches late, and a take made before the
        last of them heard a part of the turn (one notch of a release rate from 0)."""
        now = before
        for _ in range(notches):
            if float(now) >= top if up else float(now) <= low:
                return
            self.wheel(rect, up, 1)
            now = self.settled(text, rect, now)
            if now is None:
                return

    def wheel_back(self, text, rect, up, before):
        """Turns the wheel back, then a notch at a time until the control reads as
        before: a turn that met the end of the range moved it less."""
        now = field(self.same(text, rect), "value")
        self.wheel(rect, not up)
        for _ in range(8):
            now = self.settled(text, rect, now)
            if now is None or before is None or float(now) == float(before):
                return
            self.wheel(rect, float(now) < float(before), 1)

    def popup(self):
        for _ in range(100):
            line, _ = self.s.view(lambda t: " popup=" in t)
            if line:
                return line
            self.s.cmd("wait 20")
            self.s.cmd("pump")
        return None

    def choose(self, text, rect, row):
        """Opens the menu and clicks the row; for a row with a sub-menu, the sub-menu's
        second entry (the first may be the program in the slot)."""
        s = self.s
        s.click(*center(rect))
        line = self.popup()
        if line is None:
            return False
        popup, height = [float(v) for v in field(line, "popup").split(",")], float(field(line, "rowheight"))
        x, y = popup[0] + 10, popup[1] + 1 + (row + 0.5) * height
        if entries_of(text)[row][1]:
            s.move(x, y)
            sub = None
            for _ in range(100):
                line, _ = s.view(lambda t: " sub1=" in t or " subpopup=" in t)
                if line:
                    sub = [float(v) for v in (field(line, "sub1") or field(line, "subpopup")).split(",")]
                    break
                s.cmd("wait 20")
                s.cmd("pump")
            if sub is None:
                s.key("Escape")
                return False
            # The second program, or the only one.
            x, y = sub[0] + 10, sub[1] + 1 + (min(1, entries_of(text)[row][1] - 1) + 0.5) * height
            s.move(sub[0] + 10, y)
        s.click(x, y)
        s.until(lambda: s.view(lambda t: " popup=" in t)[0] is None, tries=50)
        if s.view(lambda t: " popup=" in t)[0]:
            s.key("Escape")
        return True

    def change(self, text, rect):
        """Changes the control by the pointer; answers how to take it back (None: it
        cannot be)."""
        s, kind = self.s, cls(text)
        if kind in WHEELED:
            before = field(text, "value")
            # At the top of its range it turns down. The turn is waited for: read too
            # soon, an unmoved control passed for one at the end of its range.
            low, _, top = (field(text, "range") or "").partition(",")
            up = not (top and before is not None and float(before) >= float(top))
            if top and before is not None:
                self.turn(text, rect, up, before, float(low), float(top))
            else:
                self.wheel(rect, up)
                if self.settled(text, rect, before) is None:
                    up = not up
                    self.wheel(rect, up)
                    self.settled(text, rect, before)
            return lambda: self.wheel_back(text, rect, up, before)
        if kind in MENUS:
            entries = entries_of(text)
            index = int(field(text, "index") or 0)
            if index < 0:
                # A command menu ticks the entry of its value.
                index = next((i for i, e in enumerate(entries) if e[2] and float(e[2]) == float(field(text, "value"))), -1)
            if kind in LOADING:
                # A sub-menu of two programs or more, whose second is not the one in the
                # slot when that is its first (a folder of one may hold just that).
                row = next((i for i, (_, sub, _) in enumerate(entries) if sub > 1),
                           next((i for i, (_, sub, _) in enumerate(entries) if sub), None))
                if row is not None:
                    self.choose(text, rect, row)
                return None
            rows = [i for i, (e, _, _) in enumerate(entries) if e not in ("-", "") and i != index]
            if rows:
                self.choose(text, rect, rows[0])
            return (lambda: self.choose(text, rect, index)) if index >= 0 else None
        if kind == "KV01RadioButtons":
            selected = int(field(text, "selected") or 0)
            s.click(*radio_entry(text, rect, (selected + 1) % int(field(text, "entries") or 1)))
            return lambda: s.click(*radio_entry(text, rect, selected))
        if did(text) == STOP:
            # Stopped, the file plays again by Play.
            s.click(*center(rect))
            return lambda: s.click(*center(s.view(lambda t: (" did=%s " % PLAY) in t)[1]))
        at = first_tag(text, rect) if tag_view(text) else center(rect)

        def click():
            s.click(*at)
            # A list the click opened (device and pool menus) is shown, and closes
            # without a choice.
            if s.view(lambda t: " popup=" in t)[0]:
                self.opened = True
                s.key("Escape")
        click()
        return click

    def same(self, text, rect):
        """The control's line now: the view of its class and binding at its place."""
        for t, r in self.s.shown():
            if cls(t) == cls(text) and did(t) == did(text) and abs(r[0] - rect[0]) < 1 and abs(r[1] - rect[1]) < 1:
                return t
        return None

    def elsewhere(self, before, after, text, rect):
        """Whether the views other than the control (and its binding's) differ."""
        own = did(text) if bound(text) else None

        def other(view):
            t, r = view
            return did(t) != own and not (cls(t) == cls(text) and r == rect) and "popup=" not in t
        return [v for v in before if other(v)] != [v for v in after if other(v)]

    def in_state(self, page, text, rect):
        """Walks the control in the state STATES gives for it, if any, then sets the
        parameters back."""
        state = STATES.get((page, key_of(text))) or PROGRAM_STATES.get(PROGRAM, {}).get((page, key_of(text)), ())
        was = [(name, self.s.cmd('get-param "%s"' % name)[0]) for name, _ in state]
        for name, value in state:
            self.set_param(name, value)
        if state:
            self.s.settle(100)
            self.baseline()
        self.walk_control(page, text, rect)
        if state:
            p, key, ok, name, what = self.results[-1]
            self.results[-1] = (p, key, ok, "%s with %s" % (name, ", ".join("%s %s" % v for v in state)), what)
        for name, value in was:
            self.set_param(name, value)
        if state:
            self.s.settle(100)
            self.baseline()

    def set_param(self, name, value, tries=250):
        """Sets a host parameter and waits until the engine reads it back: the change
        goes through the audio side's queue, which a loaded machine serves late, and a
        take made before it would walk the control in the old state (five seconds)."""
        self.s.cmd('set-param "%s" %s' % (name, value))
        for _ in range(tries):
            if float(self.s.cmd('get-param "%s"' % name)[0]) == float(value):
                return
            self.s.cmd("wait 20")

    def walk_control(self, page, text, rect):
        s = self.s
        key = key_of(text)
        name = "%s: %s %s%s" % (page, cls(text), key, " \"%s\"" % label(text) if bound(text) and label(text) else "")
        # The pointer rests on the control first: what hovering shows is not the change.
        s.move(*center(rect))
        s.settle(60)
        before, shot = s.shown(), s.picture()
        masks = [rect] + [r for t, r in before if bound(text) and did(t) == did(text)]
        dialog = s.dialog()
        state = {}

        def act():
            self.opened = False
            state["undo"] = self.change(text, rect)
            state["after"], state["shot"] = s.shown(), s.picture()
        after, clip = s.take(act)
        heard = distance(self.reference, after, not s.playing)
        elsewhere = self.elsewhere(before, state["after"], text, rect)
        drawn = pixels_apart(shot, state["shot"], masks)
        if not (elsewhere or self.heard(heard, clip) or self.opened or drawn > 20):
            # The editor asks its dialogs from a one-second timer.
            for _ in range(30):
                if s.dialog() != dialog:
                    break
                s.cmd("wait 50")
        asked = s.dialog() != dialog
        ok = self.heard(heard, clip) or elsewhere or asked or self.opened or drawn > 20
        shows = ("a dialog asks" if asked else "a list opens" if self.opened
                 else "the page shows a change" if elsewhere else "%d pixels change elsewhere" % drawn if drawn > 20
                 else "nothing else shown changes")
        self.results.append((page, key, ok, name, "sound %.2f/%.2f dB/%.1f ms apart held/tail/attack (noise "
                             "%.2f/%.2f/%.1f), %s%s" % (heard + self.noise + (shows, (", the click's recording %.1f dB from the page at rest (noise %.1f)" % (clip_apart(clip, self.quiet), self.clip_noise)
                                    if s.playing else ", a sound at the click" if clip[0] > 1e-3 else "") if clip else ""))))
        if state["undo"]:
            state["undo"]()
            s.settle(60)
        if state["undo"] is None or (s.shown() != before and not self.patch_back(before)):
            self.restore()

    def patch_back(self, before):
        """The user patch and the instrument set back by their host parameters, as the
        page's sound had them (a random patch, a copied instrument): True when the page
        and, for exact takes, the sound are then as before."""
        changed = [(n, v) for n, v in self.patch.items() if self.s.cmd("get-param %d" % n)[0] != v]
        if not changed:
            return False
        for n, v in changed:
            self.s.cmd("set-param %d %s" % (n, v))
        self.s.settle(60)
        if self.s.shown() != before:
            return False
        return self.s.playing or distance(self.reference, self.s.take()[0]) == (0.0, 0.0, 0.0)

    def restore(self):
        """The session of the start loaded again, and the page as the walk left it."""
        self.s.cmd("load-chunk " + self.s.session)
        self.s.settle(200)
        self.setup()
        self.baseline()

    def walk(self, page, known):
        """Walks the controls not in known; adds them to it."""
        for text, rect in self.s.controls():
            if key_of(text) in known:
                continue
            known.add(key_of(text))
            if did(text) == PLAY:
                self.s.click(*center(self.s.view(lambda t: (" did=%s " % STOP) in t)[1]))
                self.baseline()
                self.walk_control(page, text, rect)
                # Play goes on where the file stopped, without the held note: the file
                # is dropped again for the controls after it.
                self.restore()
            else:
                self.in_state(page, text, rect)


def tabs(s):
    return [r for t, r in s.tree() if t.startswith("CTabButton ")]


def user_patch_sounds(s):
    """Whether the user patch sounds: the modulator's level from one end to the other
    changes the note."""
    level = s.cmd('get-param "Mod Level"')[0]
    before = s.take()[0]
    s.cmd('set-param "Mod Level" %d' % (0 if float(level) > 31 else 63))
    s.settle(60)
    heard = distance(before, s.take()[0])
    s.cmd('set-param "Mod Level" %s' % level)
    s.settle(60)
    print("%s: the modulator's level %s the note (%.2f/%.2f dB/%.1f ms)"
          % (CASE, "changes" if heard != (0.0, 0.0, 0.0) else "leaves", *heard))
    return heard != (0.0, 0.0, 0.0)


def hold_claims(s, page, sounds):
    """The page's texts and controls about the user patch against the take: each says
    that it sounds exactly when it does. Answers how many were held."""
    held = 0
    shown = s.shown()
    for part, plays in CLAIMS:
        for text in sorted({label(t) for t, _ in shown if cls(t) == "CTextLabel" and part in label(t)}):
            held += 1
            check(plays == sounds, "%s, %s: \"%s\" holds: the user patch %s" % (CASE, page, text,
                  "sounds" if sounds else "is not heard"))
    claimed = CLAIMED_CONTROLS.get(page, ())
    if claimed:
        there = [d for d in claimed if any(did(t) == d for t, _ in shown)]
        held += 1
        check(len(there) == (len(claimed) if sounds else 0), "%s, %s: %d of the %d controls shown that say the user "
              "patch sounds, which it %s" % (CASE, page, len(there), len(claimed), "does" if sounds else "does not"))
    return held


def minimum_set(acted):
    """Where the user patch sounds: each control of MINIMUM among the controls walked
    (acted: binding -> whether it acted)."""
    for d, name in sorted(MINIMUM.items()):
        why = "" if acted.get(d) else " (it does not act)" if d in acted else " (it is not among the controls shown)"
        check(acted.get(d, False), "%s: the user patch sounds, so the %s (%s) is shown%s%s"
              % (CASE, name, d, "" if SHOWN_ONLY else " and acts", why))


def main():
    s = Walk()
    w = Walker(s)
    check(len(tabs(s)) == len(PAGES), "a tab per page (%d)" % len(tabs(s)))
    sounds = user_patch_sounds(s)
    known, claims, acted = set(), 0, {}
    for index, page in enumerate(PAGES):
        def open_page(index=index):
            s.click(*center(tabs(s)[index]))
            s.until(lambda: (" tab=%d " % index) in next((t + " " for t, _ in s.tree() if t.startswith("CTabView ")), ""))
            s.settle(100)
        # The page as the state leaves it, before a file is dropped on the chip-music page.
        open_page()
        claims += hold_claims(s, page, sounds)
        if index == 0 and SHOWN_ONLY:
            acted = {did(t): True for t, _ in s.controls()}
        if page not in WALKED or SHOWN_ONLY:
            continue
        setup = open_page
        if page == "Chip music":
            song = held_note_file()

            def setup(open_page=open_page):
                open_page()
                stop = s.view(lambda t: (" did=%s " % STOP) in t)[1]
                s.cmd("drop-files %d %d %s" % (stop[0], stop[3] + 40, song))
                s.settle(300)
        s.playing = page == "Chip music"
        w.setup = setup
        setup()
        w.baseline()
        # (On the chip-music page the dropped file plays under the note.)
        check(w.noise[0] < (4.0 if s.playing else 1e-6),
              "%s: takes of one note sound alike (%.2g dB apart)" % (page, w.noise[0]))
        check(all(f is not None for f in w.reference), "%s: %s sounds at keys %s" % (page, CASE, NOTES))
        w.walk(page, known)
        if page == "Drums":
            # Drums with operators to set are panels opened by a switch; the others are
            # rows with their hit alone, walked with the page.
            switches = [(t, r) for t, r in s.shown() if cls(t) == "KV01OnOffButton" and label(t) in dict(DRUMS)]
            check(len(switches) in (0, len(DRUMS)), "Drums: a switch per drum panel or none (%d)" % len(switches))
            for (text, rect), (drum, trigger) in zip(switches, DRUMS):
                def open_panel(rect=rect, trigger=trigger):
                    open_page()
                    s.click(*center(rect))
                    s.settle(100)
                    s.strike = trigger
                w.setup = open_panel
                open_panel()
                w.baseline()
                check(all(f is not None for f in w.reference), "Drums: the %s sounds when struck" % drum)
                w.walk("%s/%s" % (page, drum), known)
                s.strike = None
                s.click(*center(rect))
                s.settle(100)
            w.setup = open_page
    print("walked %d controls of %s in %d takes; %d texts and controls on the user patch held to a take"
          % (len(w.results), CASE, s.takes, claims))
    for page, key, ok, name, what in w.results:
        acted[key] = acted.get(key, False) or ok
        if (page, key) in EXPECTED:
            print("known %s %s: %s (%s)" % ("and still" if not ok else "but now acts:", name, what, EXPECTED[(page, key)]))
        else:
            check(ok, "%s changes the sound or the page: %s" % (name, what))
    if sounds:
        minimum_set(acted)
    s.finish()
    if HIDE_OPERATORS:
        missing = [d for d in MINIMUM if not acted.get(d)]
        print("with the operator panels hidden: %d failure(s), as they are reported above" % len(FAILURES))
        del FAILURES[:]
        check(sounds and len(missing) == len(MINIMUM), "with the operator panels hidden the check fails for each "
              "control of the minimum set (%d of %d missing)" % (len(missing), len(MINIMUM)))


main()
if FAILURES:
    print("%d failure(s); the files are in %s" % (len(FAILURES), WORK))
    sys.exit(1)
if not KEEP:
    shutil.rmtree(WORK, ignore_errors=True)
print("ok")
