#!/usr/bin/env python3
"""Controls of the shipped Daskell editor that must act as they show, by the pointer, each
sound recorded while the editor is open:

- Voice: on the default program (layer 1 on the OPLL, instrument 0) the operators'
  tuning, fixed pitch and the software tremolo act on nothing, so they are not offered
  and a line says why; layer 2's instrument shows once its "On" is clicked, which doubles
  the note, and "Guitar" from its menu changes it. Layer 1 switched to the OPK offers the
  tuning, whose knobs then reach the host's values and raise the note an octave, and not
  Additive, which its channels do not have; OPK
  drums offer the open hi-hat, which rings longer than the closed one;
- Drums: the Snare's "Hit" clicked three times sounds three times and leaves the button
  unlit and the trigger at rest; "Open hit" is not offered on the OPLL drums;
- Modulation: a CC row made by a knob's menu leaves the note as it was until the
  controller moves (CC 2 at 0), and moves it at 127; a step sequence drawn and linked,
  then its matrix row deleted by its cross, keeps its steps, and linked again it
  modulates the note;
- zoom 2: the Voice and Drums pages (screenshots kept with KEEP_CONTROLS_SHOTS=1).

usage: controls_act_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a, with a python that has numpy.
"""
import os
import shutil
import struct
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modulation_page_check as mp  # noqa: E402  (same arguments; its helpers and WORK)
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, check, field, shown_rects  # noqa: E402

HARNESS, STAGE, SOURCE = sys.argv[1:4]
WORK = mp.WORK
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
# Plug-in values the Voice page hides off the OPK: tuning 920-925, software tremolo 926-927.
OPK_ONLY = tuple(range(920, 928))
# The matrix's column widths (page-modulation.xml): the cross is the last one.
COLUMNS = (102, 100, 46, 88, 18, 18)


class Session(mp.Session):
    def tab(self, name):
        tabs = [r for t, r in self.views("CTabButton") if r[1] >= 300 * self.zoom]
        r = tabs[PAGES.index(name)]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        self.settle(200)

    def bound(self, cls, value):
        """(line, rectangle) of each view of that class bound to plug-in value `value`."""
        return [(t, r) for t, r in self.views(cls) if " did=0,65535,%d " % value in t + " "]

    def shown(self, value):
        return [t for t, _ in self.tree() if " did=0,65535,%d " % value in t + " " and " visible " in t]

    def text_shown(self, text):
        return any(t.startswith("CTextLabel ") and ' text="%s"' % text in t and " visible " in t
                   for t, _ in self.tree())

    def press(self, value, cls="KV01TextButton"):
        # The one shown: a kit's hits and the OPL2's drum panels wait hidden beside it.
        views = [r for t, r in shown_rects(self.cmd("tree")) if t.startswith(cls + " ")
                 and " did=0,65535,%d " % value in t + " "]
        if not views:
            check(False, "a visible %s bound to %d" % (cls, value))
            return
        r = views[0]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)

    def take(self, name, key=60, ms=600):
        """(rate, left channel) of the key held ms, then 150 ms of its release, rendered
        by the harness frame for frame: a busy machine neither shortens nor cuts it."""
        path = os.path.join(WORK, name)
        self.cmd("take %s %d 100 %d %d" % (path, key, ms * 48, 150 * 48))
        return mp.left_channel(path)

    def wheel(self, rect, notches):
        self.move((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        for _ in range(notches):
            self.xdo("click", "4")
        self.settle(300)

    def param(self, name):
        answer = self.cmd('get-param "%s"' % name)
        return float(answer[0]) if answer else None

    def cc_entry(self, knob, number):
        """The knob menu's entry for that controller: "CC n", or "CC n" and its MIDI name."""
        line = ""
        for _ in range(30):
            self.right_click(*knob)
            line = self.assign_menu()
            if line:
                break
            self.settle(100)
        shown = mp.titles(line, 0)
        r = mp.box(line, "popup")
        height = float(field(line, "rowheight") or 0)
        entry = "CC %d" % number
        if r and height and "MIDI" in shown:
            x, y = r[0] + 20, r[1] + (shown.index("MIDI") + 0.5) * height
            self.move(x, y, 40)
            self.move(x + 1, y, 40)
            self.settle(40)
            line = self.assign_menu()
            sub = mp.titles(line, 1)
            if "CC 0-31" in sub:
                r1 = mp.box(line, "sub1")
                y = r1[1] + (sub.index("CC 0-31") + 0.5) * height
                self.move(r1[0] + 20, y, 40)
                self.move(r1[0] + 21, y, 40)
                self.settle(40)
                names = mp.titles(self.assign_menu(), 2)
                entry = next((n for n in names if n == entry or n.startswith(entry + " ")), entry)
        self.xdo("key", "Escape")
        self.settle()
        return entry


def level(x):
    return 20 * numpy.log10(max(1e-9, float(numpy.sqrt(numpy.mean(numpy.square(x))))))


def onsets(x, rate):
    """Times where 10 ms windows rise from silence (below -80 dBFS) to sound."""
    n = int(0.01 * rate)
    loud = [level(x[i:i + n]) > -60 for i in range(0, len(x) - n, n)]
    return [i for i in range(1, len(loud)) if loud[i] and not loud[i - 1]] + ([0] if loud and loud[0] else [])


def note_of(take):
    """Level and spectral centroid of a take's sounding part."""
    rate, left = take
    if left is None:
        return None
    loud = numpy.flatnonzero(numpy.abs(left) > 1e-3)
    if not len(loud):
        return (-200.0, 0.0)
    part = left[loud[0] + int(0.05 * rate):loud[-1]]
    return (level(part), mp.centroid(part, rate))


def same(a, b):
    """Two takes of one note: within 1 dB and 15 % of the centroid (a take starts at the
    next block, so its attack is cut a little differently each time)."""
    return a is not None and b is not None and abs(a[0] - b[0]) < 1.0 and abs(a[1] - b[1]) < 0.15 * max(b[1], 1.0)


def voice(s):
    s.tab("Voice")
    for value in OPK_ONLY:
        check(s.bound("KV01Knob", value) + s.bound("KV01OnOffButton", value) and not s.shown(value),
              "voice: plug-in value %d is on the page but not offered on the OPLL" % value)
    # No program of the bank runs a layer on another chip: no line speaks of them.
    check(not any(t.startswith("CTextLabel ") and " visible " in t and ("OPK" in t or "OPL2" in t)
                  for t, _ in s.tree()),
          "voice: the page has no line about chips no program reaches")
    check(not s.shown(793) and not s.text_shown("Additive: OPL2/OPK"),
          "voice: Additive is not offered on the OPLL, and no line speaks of other chips")
    check(s.text_shown("Ring: notes ring on after the key is let go"), "voice: a line says what Ring does")
    # Layer 2: off at start, its menu and its Ring switch not offered; "On" doubles the note.
    check(not s.shown(797) and not s.shown(799) and s.text_shown("On: each note plays twice"),
          "voice: layer 2's menu and Ring 2 wait for its On")
    alone = note_of(s.take("layer1.wav"))
    s.press(528, "KV01OnOffButton")
    check(s.until(lambda: bool(s.shown(797)) and bool(s.shown(799))),
          "voice: a click on layer 2's On offers its instrument and Ring 2")
    both = note_of(s.take("layer2.wav"))
    check(alone and both and both[0] > alone[0] + 3,
          "voice: layer 2 on plays each note twice (%.1f -> %.1f dBFS)" % (alone[0], both[0]))
    chosen = s.choose(lambda t: t.startswith("COptionMenu2 ") and " did=0,65535,797 " in t and " visible " in t, 2)
    check(chosen and s.until(lambda: " index=2 " in next((t for t, _ in s.bound("COptionMenu2", 797)), "")),
          "voice: Guitar chosen from layer 2's menu")
    guitar = note_of(s.take("guitar.wav"))
    check(both and guitar and not same(guitar, both),
          "voice: layer 2's Guitar changes the note (%s -> %s)" % (both, guitar))
    s.press(528, "KV01OnOffButton")
    check(s.until(lambda: not s.shown(797) and not s.shown(799)), "voice: layer 2 off again hides its menu and Ring 2")


def drums(s):
    s.tab("Drums")
    check(not s.shown(834) and not s.text_shown("Open hit: OPK drums only"),
          "drums: Open hit is not offered on the OPLL drums, and no line speaks of the OPK")

    def three():
        for _ in range(3):
            s.press(801)
            s.cmd("wait 500")
    rate, left = mp.recorded(s, "hits.wav", three)
    if left is not None:
        found = onsets(left, rate)
        check(len(found) == 3, "drums: Snare Hit clicked three times sounds three times (onsets %s)" % found)
    line = next((t for t, _ in s.bound("KV01TextButton", 801)), "")
    check(field(line, "pressed") == "0", "drums: Hit is unlit after the clicks: %s" % line[:120])
    check(s.until(lambda: s.param("SD Trigger") == 0.0), "drums: the trigger is back at rest (%s)" % s.param("SD Trigger"))


def fresh_cc(s):
    """CC 2 from the modulator Level knob's menu: the note stays until the controller moves."""
    s.tab("Modulation")
    before = note_of(s.take("cc-before.wav", 48))
    knob = (44, 84)
    entry = s.cc_entry(knob, 2)
    check(s.assign(knob, ["MIDI", "CC 0-31", entry]), "modulation: %s chosen from the Level knob's menu" % entry)
    check(s.until(lambda: len(s.links()) == 1), "modulation: one link (%s)" % s.links())
    lines = s.links()
    check(bool(lines) and lines[0].startswith("SOURCE=CC2;DESTINATION=Mod Level;MATH=OFFSET;"),
          "modulation: the new row adds to the destination (%s)" % lines)
    assigned = note_of(s.take("cc-assigned.wav", 48))
    s.cmd("cc 2 0")
    at_rest = note_of(s.take("cc-zero.wav", 48))
    s.cmd("cc 2 127")
    moved = note_of(s.take("cc-full.wav", 48))
    check(same(assigned, before) and same(at_rest, before),
          "modulation: the note stays as it was, assigned and at CC 2 = 0 (%s, %s, %s)" % (before, assigned, at_rest))
    check(moved is not None and not same(moved, before), "modulation: CC 2 = 127 moves it (%s)" % (moved,))
    s.cmd("cc 2 0")
    # The row goes again by its cross.
    left, top = s.views("KV01ModulationLinksInnerView")[0][1][:2]
    s.click(left + sum(COLUMNS[:-1]) + COLUMNS[-1] / 2, top + 10)
    check(s.until(lambda: s.links() == [] and s.rows() == 0), "modulation: the cross deletes the CC row")


def step_values(data, count):
    return list(struct.unpack("%db" % count, data[64:64 + count])) if len(data) >= 64 + count else []


def steps_kept(s):
    """A step sequence drawn, linked to the Feedback, its row deleted: the steps stay."""
    check(s.add_modulator("Step sequence"), "steps: \"Step sequence\" chosen from the add menu")
    check(s.until(lambda: bool(s.views("KV01StepEditorEditor"))), "steps: a step panel appears")
    check(any(" text=\"Step 1: On, draw\"" in t for t, _ in s.views("CTextLabel")),
          "steps: the hint says to switch it on before drawing")
    s.press(1280, "KV01OnOffButton")
    check(s.until(lambda: any(field(t, "on") == "1" for t, _ in s.bound("KV01OnOffButton", 1280))),
          "steps: a click switches On")
    editor = s.views("KV01StepEditorEditor")
    count = int(field(editor[0][0], "numSteps") or 16) if editor else 16
    if editor:
        r = editor[0][1]
        width = (r[2] - r[0] - 4) / float(count)
        for i in range(1, count, 2):
            x = r[0] + 2 + (i + 0.5) * width
            s.drag([(x, r[1] + 4), (x, r[1] + 5)])
    drawn = s.block(mp.STEPS)
    values = step_values(drawn, count)
    check(len(values) == count and all(v > 100 for v in values[1::2]) and all(v == 0 for v in values[0::2]),
          "steps: the drawn steps reach the step block: %s" % values)
    feedback = (109, 214)
    check(s.assign(feedback, ["Step Editors", "Step 1"]), "steps: Step Editors > Step 1 from the Feedback knob")
    check(s.until(lambda: len(s.links()) == 1 and s.rows() == 1), "steps: one row (%s)" % s.links())

    left, top = s.views("KV01ModulationLinksInnerView")[0][1][:2]
    s.click(left + sum(COLUMNS[:-1]) + COLUMNS[-1] / 2, top + 10)
    check(s.until(lambda: s.links() == [] and s.rows() == 0), "steps: the cross deletes the row")
    after = s.block(mp.STEPS)
    size = lambda b: struct.unpack_from("<i", b, 4)[0] if len(b) >= 8 else -1  # noqa: E731
    check(size(after) == size(drawn) and step_values(after, count) == values,
          "steps: the deleted row leaves the step block (%d -> %d bytes, %s)"
          % (size(drawn), size(after), step_values(after, count)))

    check(s.assign(feedback, ["Step Editors", "Step 1"]), "steps: Step 1 linked to the Feedback again")
    check(s.until(lambda: len(s.links()) == 1), "steps: one link again (%s)" % s.links())
    rate, left = s.take("steps-again.wav", 57, 1600)
    swings = mp.centroid_swings(left, rate)
    check(swings is not None, "steps: the take holds a note")
    if swings:
        low, high, changes = swings
        check(high > 1.5 * low and changes >= 6,
              "steps: linked again, the kept steps modulate the note: centroid %.0f to %.0f Hz, %d changes"
              % (low, high, changes))


def opk_family():
    """Layer 1 and the drums switched to the OPK by knobs that a copy of the page adds for
    the chip families (the shipped pages have none): the rules offer what acts there."""
    root = make_root(STAGE, WORK)
    root.edit("gui/page-voice.xml", '<!-- Layer 2 plays every note a second time,',
              '<KV01Knob style="knob32" param="811" x="420" y="120" vmax="15" vdefault="0"/>\n'
              '  <KV01Knob style="knob32" param="832" x="460" y="120" vmax="15" vdefault="0"/>\n'
              '  <!-- Layer 2 plays every note a second time,', 1)
    s = Session(root)
    s.tab("Voice")
    for value in (811, 832):
        knob = [r for t, r in s.bound("KV01Knob", value) if " visible " in t]
        if knob:
            s.wheel(knob[0], 6)
    check(s.until(lambda: all(s.shown(v) for v in OPK_ONLY)),
          "opk: layer 1 on the OPK offers the tuning and the soft tremolo")
    s.screenshot(os.path.join(WORK, "voice-opk.png"))
    before = pitch_of(s.take("opk-before.wav"))
    # Twelve wheel notches on each operator's Semitones reach the host's values.
    for value in (920, 923):
        knob = [r for t, r in s.bound("KV01Knob", value) if " visible " in t]
        if knob:
            s.wheel(knob[0], 12)
    check(s.until(lambda: s.param("Mod Coarse Tune") == 12 and s.param("Car Coarse Tune") == 12),
          "opk: twelve notches set both operators' Semitones to 12")
    after = pitch_of(s.take("opk-octave.wav"))
    check(before and after and abs(after / before - 2.0) < 0.03,
          "opk: both Semitones at 12 play the note an octave up (%s -> %s Hz)" % (before, after))
    s.tab("Drums")
    check(bool(s.shown(834)) and not s.text_shown("Open hit: OPK drums only"), "opk: OPK drums offer Open hit")
    # The OPK's channels have no additive connection: the switch would move nothing.
    check(s.until(lambda: not s.shown(793)) and not s.text_shown("Additive: OPL2/OPK"),
          "opk: layer 1 on the OPK does not offer Additive")
    s.screenshot(os.path.join(WORK, "drums-opk.png"))
    rings = []
    for value in (804, 834):
        rate, left = mp.recorded(s, "hit-%d.wav" % value, lambda: (s.press(value), s.cmd("wait 900")))
        loud = numpy.flatnonzero(numpy.abs(left) > 0.01 * numpy.abs(left).max()) if left is not None else []
        rings.append((loud[-1] - loud[0]) / rate if len(loud) and left.any() else 0.0)
    check(rings[0] > 0 and rings[1] > 3 * rings[0],
          "opk: the OPK hi-hat's Hit and Open hit both sound, the open one longer (%.3f s, %.3f s)" % tuple(rings))
    s.finish()


def pitch_of(take):
    """The fundamental of a take's held part in Hz: the first autocorrelation peak
    near the highest, which an FM tone's strong upper partials do not fool."""
    rate, left = take
    if left is None:
        return None
    loud = numpy.flatnonzero(numpy.abs(left) > 1e-3)
    if not len(loud):
        return None
    part = left[loud[0] + int(0.05 * rate):loud[0] + int(0.3 * rate)]
    part = part - part.mean()
    ac = numpy.correlate(part, part, "full")[len(part) - 1:]
    low, high = int(rate / 2000), int(rate / 40)
    lag = low + int(numpy.argmax(ac[low:high] > 0.8 * ac[low:high].max()))
    while lag + 1 < high and ac[lag + 1] > ac[lag]:
        lag += 1
    return rate / lag


def pictures():
    z = Session(make_root(STAGE, WORK), 2)
    for name in ("Voice", "Drums"):
        z.tab(name)
        z.screenshot(os.path.join(WORK, "%s-z2.png" % name.lower()))
    z.finish()


def main():
    s = Session(make_root(STAGE, WORK))
    voice(s)
    drums(s)
    fresh_cc(s)
    steps_kept(s)
    s.finish()
    opk_family()
    pictures()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    if not os.environ.get("KEEP_CONTROLS_SHOTS"):
        shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
