#!/usr/bin/env python3
"""The Daskell editor's keyboard strip by the pointer, in one harness run on the staged
product, with what the slot renders recorded:

- a fresh user has no "showKeys" preference: "Keys" is off and the strip shows only its
  plain ground;
- a click on "Keys" lights the switch and shows the keyboard;
- a white key (A4) and a black key (F#3) held by the pointer light up and sound at their
  own pitch, each in its own recording;
- "Keys" off hides the keyboard again, leaving no pixel of it; the next editor opens
  with the keyboard as the switch left it, shown and then hidden.

usage: keyboard_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a with /usr/bin/python3 (wavcheck wants numpy).
"""
import os
import shutil
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavcheck  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven, FAILURES, check, pinned_env, rgb_at  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
STRIP = (0, 561, 560, 600)
GROUND = (0x18, 0x1A, 0x1E)
AMBER = (0xF0, 0xB0, 0x30)
# Where a key starts in its octave on the strip's keyboard (white keys 11 wide from C;
# the keyboard draws its first C 22 px left of its pattern's origin).
IN_OCTAVE = {0: 22, 1: 29, 2: 33, 3: 41, 4: 44, 5: 55, 6: 62, 7: 66, 8: 73, 9: 77, 10: 85, 11: 88}
FIRST_KEY, OCTAVE = 24, 77


class Session(Driven):
    def __init__(self):
        self.root = make_root(STAGE, WORK)
        super().__init__([HARNESS, "product", "--product", self.root.product, "--interactive"],
                         pinned_env(self.root, WORK, SOURCE))
        self.shots = 0

    def switch(self):
        return self.view(lambda t: t.startswith("KV01OnOffButton ") and " pref=1;1;showKeys" in t + " ")

    def panel(self):
        return self.view(lambda t: t.startswith("KV01ViewContainer ") and " identifier=KEYBOARD " in t + " ")

    def shows(self, on):
        """The switch reads on and the panel is shown, or both off."""
        def now():
            switch, _ = self.switch()
            panel, _ = self.panel()
            return (switch is not None and panel is not None and (" on=%d " % on) in switch + " "
                    and panel.split()[2] == ("visible" if on else "hidden"))
        return self.until(now)

    def toggle(self):
        _, r = self.switch()
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)

    def shot(self, name):
        self.shots += 1
        path = self.screenshot(os.path.join(WORK, "%02d-%s.png" % (self.shots, name)))
        return path, rgb_at(path)

    def reopen(self):
        answer = self.cmd("reopen")
        self.editor = next((l.split("=", 1)[1] for l in answer if l.startswith("editor=")), self.editor)
        self.settle()


def off_ground(px):
    """Pixels of the strip that are not its plain ground."""
    l, t, r, b = STRIP
    return sum(1 for y in range(t, b) for x in range(l, r) if max(abs(a - c) for a, c in zip(px(x, y), GROUND)) > 2)


def key_point(board, key):
    """A point on the key, low on a white key, in the middle of a black one."""
    black = IN_OCTAVE[key % 12] % 11 != 0
    x = board[0] + IN_OCTAVE[key % 12] + (key - FIRST_KEY) // 12 * OCTAVE - 22 + (3 if black else 5)
    return x, board[1] + (12 if black else 30)


def near(rgb, colour, tolerance=40):
    return all(abs(a - c) <= tolerance for a, c in zip(rgb, colour))


def play(s, board, key, hz):
    """Holds the key by the pointer while recording; the key lights and its pitch sounds."""
    x, y = key_point(board, key)
    wav = os.path.join(WORK, "key%d.wav" % key)
    s.cmd("record " + wav)
    s.move(x, y)
    s.xdo("mousedown", "1")
    s.cmd("wait 250")
    path, px = s.shot("key%d" % key)
    check(near(px(x, y), AMBER), "key %d: lit while held (%s at %d,%d, %s)" % (key, px(x, y), x, y, path))
    s.cmd("wait 450")
    s.xdo("mouseup", "1")
    s.cmd("wait 300")
    answer = dict(l.split("=", 1) for l in s.cmd("stop-record") if "=" in l)
    check(answer.get("record_dropped") == "0", "key %d: no block dropped (%s)" % (key, answer))
    rate, audio = wavcheck.read_wav(wav)
    left = audio[:, 0]
    loud = [i for i, v in enumerate(left) if abs(v) > 1e-3]
    check(bool(loud), "key %d: the click is heard" % key)
    if not loud:
        return
    held = wavcheck.segment(left, rate, loud[0] / rate + 0.05, loud[0] / rate + 0.45)
    # The user patch's harmonics may outweigh its fundamental: the strongest peak is a
    # harmonic of the key, the strongest below a fifth above is the key itself, and
    # nothing an octave below sounds.
    strongest = wavcheck.peak_hz(held, rate)
    harmonic = max(1, round(strongest / hz))
    check(abs(wavcheck.cents(strongest, hz * harmonic)) < 25,
          "key %d: the strongest peak (%.2f Hz) is a harmonic of %.2f Hz" % (key, strongest, hz))
    pitch = wavcheck.peak_hz(held, rate, hi=hz * 1.5)
    check(abs(wavcheck.cents(pitch, hz)) < 25, "key %d: pitch %.2f Hz, wanted %.2f" % (key, pitch, hz))
    at, below = wavcheck.level_at(held, rate, hz), wavcheck.level_at(held, rate, hz / 2)
    check(at > -50.0 and below < at - 30.0, "key %d: %.1f dBFS at its pitch, %.1f an octave below" % (key, at, below))


def main():
    s = Session()
    check(s.shows(0), "start: no preference, \"Keys\" off and the keyboard hidden (%s)" % (s.panel()[0],))
    path, px = s.shot("hidden")
    check(off_ground(px) == 0, "start: the strip is its plain ground (%d other pixels, %s)" % (off_ground(px), path))

    s.toggle()
    check(s.shows(1), "Keys on: the switch is on and the keyboard shown (%s)" % (s.panel()[0],))
    path, px = s.shot("shown")
    _, board = s.view(lambda t: t.startswith("KV01Keyboard "))
    check(board is not None and off_ground(px) > 5000, "Keys on: the keyboard is drawn (%s)" % path)
    _, r = s.switch()
    check(near(px(r[0] + 4, (r[1] + r[3]) / 2), AMBER), "Keys on: the switch is lit (%s)" % path)
    if board is not None:
        play(s, board, 69, 440.0)
        play(s, board, 54, 440.0 * 2 ** (-15 / 12.0))

    s.toggle()
    check(s.shows(0), "Keys off: the keyboard is hidden (%s)" % (s.panel()[0],))
    path, px = s.shot("off")
    check(off_ground(px) == 0, "Keys off: no pixel of the keyboard is left (%d, %s)" % (off_ground(px), path))

    for on in (1, 0):
        s.toggle()
        check(s.shows(on), "Keys %s again" % ("on" if on else "off"))
        s.reopen()
        check(s.shows(on), "next open: the keyboard is %s as left (%s)" % ("shown" if on else "hidden", s.panel()[0]))
        path, px = s.shot("reopened%d" % on)
        check((off_ground(px) > 5000) if on else (off_ground(px) == 0),
              "next open: the strip shows %s (%s)" % ("the keyboard" if on else "its ground", path))

    s.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
