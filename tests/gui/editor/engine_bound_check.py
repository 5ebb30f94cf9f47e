#!/usr/bin/env python3
"""Controls that show engine state, through libCastine under a real X server:
gui-harness product on the engine-bound fixture (Daskell stage) plays notes into the
audio thread and watches the keyboard light them and the oscilloscope trace them,
edits the note text and the phoneme lines and reads the blocks back with custom-data;
on the sampler stage the keyswitch menu lists the program's keyswitches and switches
them.

usage: engine_bound_check.py HARNESS DASKELL_STAGE SAMPLER_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import subprocess
import sys
import tempfile

HARNESS, DASKELL, SAMPLER, SOURCE = sys.argv[1:5]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, check, rgb_at  # noqa: E402
from engine_bound import KEYSWITCH_LABELS, stage_engine_bound, stage_keyswitch  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
NOTE_KEY = "note|0|7E87|00"
PHONEME_KEY = "com.Tessiv.Sequencer.Phoneme|0|9073|00"
WHITE_ON, WHITE_OFF = (0x20, 0xC0, 0x20), (0xF0, 0xF0, 0xF0)


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.shots = 0

    def find(self, cls):
        return [rect for text, rect in self.tree() if text.startswith(cls + " ")]

    def line(self, cls):
        return [text for text, _ in self.tree() if text.startswith(cls + " ")]

    def type(self, text):
        self.xdo("type", "--delay", "5", text)
        self.settle(150)

    def pixels(self):
        self.shots += 1
        return rgb_at(self.screenshot(os.path.join(WORK, "shot%02d.png" % self.shots)))

    def payload(self, key):
        """The block's bytes after its 32-byte header."""
        out = self.cmd("custom-data " + key)
        data = [l for l in out if l.startswith("data=")]
        return bytes.fromhex(data[0][5:])[32:] if data else b""

    def set_payload(self, key, data):
        path = os.path.join(WORK, "payload.bin")
        with open(path, "wb") as f:
            f.write(data)
        return self.cmd("set-custom-data %s 0 %s" % (key, path))


def text_of(payload):
    return payload.split(b"\0", 1)[0]


def keyboard(s):
    rect = s.find("KV01Keyboard")
    check(len(rect) == 1, "one keyboard in the tree")
    if not rect:
        return
    left, top = rect[0][0], rect[0][1]
    # Keys 36..96, white keys 10 wide: E4 (64) lies 40 + 2 octaves of 70 in, less 22.
    x, y = left + 40 + 140 - 22 + 5, top + 45

    def after_pumps(expected, most=2):
        for _ in range(most):
            s.cmd("wait 50")
            s.cmd("pump")
            if s.pixels()(x, y) == expected:
                return True
        return False

    s.cmd("note-on 64 100")
    check(after_pumps(WHITE_ON), "note-on 64 100 lights key 64 within two pumps")
    s.cmd("note-off 64")
    check(after_pumps(WHITE_OFF, 3), "note-off 64 puts it out (after its one flash)")


def oscilloscope(s):
    rect = s.find("COscilloscope")
    check(len(rect) == 1, "one oscilloscope in the tree")
    if not rect:
        return
    l, t, r, b = [int(v) for v in rect[0]]
    middle = (t + b) // 2 - 1

    def traced():
        """Trace pixels off the zero line: the lines are antialiased, so any clearly green
        pixel counts (waveColor is pure green over the black scope.png)."""
        at = s.pixels()
        return sum(1 for y in range(t, b) for x in range(l, r) if abs(y - middle) > 3
                   and at(x, y)[1] > 96 and at(x, y)[0] < 64 and at(x, y)[2] < 64)

    check(traced() == 0, "the scope shows a flat trace before a note")
    s.cmd("note-on 60 100")
    seen = 0

    def lit():
        nonlocal seen
        seen = traced()
        return seen > 0

    # The audio thread's blocks reach the scope when a loaded machine runs them.
    s.until(lit)
    check(seen > 0, "a held note-on 60 100 puts waveColor pixels into the scope (%d)" % seen)
    s.cmd("note-off 60")


def text_editors(s):
    rects = s.find("CTextEditor")
    check(len(rects) == 2, "two text editors (%d)" % len(rects))
    if len(rects) != 2:
        return
    first, second = rects

    def crop(at, r):
        return [at(x, y) for y in range(int(r[1]) + 3, int(r[3]) - 3) for x in range(int(r[0]) + 3, int(r[2]) - 3)]

    at = s.pixels()
    untouched = crop(at, first)
    s.set_payload(NOTE_KEY, b"Hello!\0")
    s.cmd("pump")
    at = s.pixels()
    check(crop(at, first) != untouched and crop(at, first) == crop(at, second),
          "both views show the block's \"Hello!\"")

    s.click(first[0] + 150, (first[1] + first[3]) / 2)
    s.key("End")
    s.type(" world")
    s.click(300, 160)
    payload = s.payload(NOTE_KEY)
    check(payload[:13] == b"Hello! world\0", "the typed text is the block's text: %r" % payload[:16])
    s.cmd("pump")
    at = s.pixels()
    check(crop(at, first) == crop(at, second), "the second view shows it after one idle")

    s.click(first[0] + 150, (first[1] + first[3]) / 2)
    s.key("End")
    s.type("x" * 300)
    s.click(300, 160)
    check(len(text_of(s.payload(NOTE_KEY))) == 255, "300 typed characters store 255")

    # A payload without a terminator fills the text block's whole capacity.
    s.set_payload(NOTE_KEY, b"y" * 32736)
    s.cmd("pump")
    s.pixels()
    check(s.payload(NOTE_KEY)[:3] == b"yyy", "a full payload without 0 is shown without over-read")


def phonemes(s):
    browser = s.find("CDataBrowser")
    strip = s.find("CPhonemeSequenceEditor")
    check(len(browser) == 1 and len(strip) == 1, "the phoneme table and its button strip")
    if not browser or not strip:
        return
    left, top = browser[0][0], browser[0][1]
    header, row_h = 19, 19

    def row(r, column=1):
        return left + (16 if column == 0 else 120), top + header + r * row_h + row_h / 2

    for r, text in ((0, "la"), (1, ""), (2, "li")):
        s.click(*row(r))
        if text:
            s.type(text)
        s.key("Return")
    payload = s.payload(PHONEME_KEY)
    check(text_of(payload) == b"la\n\nli\n", "lines la, -, li give \"la\\n\\nli\\n\": %r" % text_of(payload))

    s.click(*row(5, 0))
    value = s.cmd("get-param 0")
    check(value and abs(float(value[0]) - 5 / 127) < 1e-4, "selecting row 5 sets id_param to 5/127 (%s)" % value)
    payload = s.payload(PHONEME_KEY)
    check(len(payload) > 32727 and payload[32727] == 5, "the selected-row byte is 5")

    buttons = [(500 + 24 * i + 10, 220) for i in range(5)]
    s.click(*buttons[0])
    clip = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=20)
    check(clip.stdout == b"la\n\nli\n", "to clipboard: the joined lines (%r)" % clip.stdout)

    s.click(*row(0, 0))
    s.click(*buttons[4])
    check(text_of(s.payload(PHONEME_KEY)) == b"\nla\nli\n", "line down on row 0 swaps rows 0 and 1")
    s.click(*row(0, 0))
    s.click(*buttons[3])
    check(text_of(s.payload(PHONEME_KEY)) == b"\nla\nli\n", "line up on row 0 does nothing")


def engine_bound():
    root, env = stage_engine_bound(DASKELL, WORK, SOURCE)
    s = Session(root.product, env)
    s.cmd("wait 200")
    s.cmd("pump")
    # The scope first: a released note of the keyboard case could still sound.
    oscilloscope(s)
    keyboard(s)
    text_editors(s)
    phonemes(s)
    code, _, err = s.quit()
    check(code == 0, "engine-bound run exits 0" + ("" if code == 0 else " (%d): %s" % (code, err[-1500:])))
    clean = "Sanitizer" not in err and "runtime error" not in err
    check(clean, "engine-bound: no sanitizer report" + ("" if clean else ": " + err[-1500:]))


def field(text, name):
    m = re.search(r"(?:^| )%s=(\S+)" % re.escape(name), text)
    return m.group(1) if m else None


def keyswitches():
    root, env = stage_keyswitch(SAMPLER, WORK, SOURCE)
    s = Session(root.product, env)
    s.cmd("wait 200")
    s.cmd("pump")
    lines = s.line("CKSMenu")
    want = "|".join("%s:%d" % (KEYSWITCH_LABELS[k], k * 256) for k in sorted(KEYSWITCH_LABELS))
    check(len(lines) == 1 and field(lines[0], "entries") == want and field(lines[0], "index") == "0",
          "the keyswitch menu lists the three labels, the default selected: %s" % lines)

    s.cmd("note-on 25 100")
    s.cmd("note-off 25")
    s.cmd("wait 50")
    s.cmd("pump")
    check(field((s.line("CKSMenu") or [""])[0], "index") == "1", "a played keyswitch 25 selects its entry")

    menu = s.find("CKSMenu")[0]
    s.click((menu[0] + menu[2]) / 2, (menu[1] + menu[3]) / 2)
    popup = field((s.line("CKSMenu") or [""])[0], "popup")
    height = field((s.line("CKSMenu") or [""])[0], "rowheight")
    check(popup is not None and height is not None, "the keyswitch popup opens")
    if popup and height:
        l, t = [float(v) for v in popup.split(",")][:2]
        s.click(l + 20, t + 1 + 2.5 * float(height))
        s.cmd("wait 100")
        s.cmd("pump")
        check(field((s.line("CKSMenu") or [""])[0], "index") == "2", "choosing Pizzicato selects it")
        # The engine switched: key 26 (a D, white) shows the active keyswitch colour.
        board = s.find("KV01Keyboard")[0]
        at = s.pixels()
        x = board[0] + 30 - 22 + 5
        check(at(x, board[1] + 45) == (0, 0, 255), "key 26 is the engine's active keyswitch now: %s"
              % (at(x, board[1] + 45),))
    code, _, err = s.quit()
    check(code == 0, "keyswitch run exits 0" + ("" if code == 0 else " (%d): %s" % (code, err[-1500:])))
    check("Sanitizer" not in err and "runtime error" not in err, "keyswitch: no sanitizer report")


def main():
    engine_bound()
    keyswitches()
    if KEEP:
        print("screenshots in", WORK)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
