#!/usr/bin/env python3
"""Step editors through libCastine under a real X server: gui-harness product on the
curves-steps fixture (Daskell stage). The synthesizer's step block 0 and a block of the
GUI's own are read with custom-data while xdotool paints steps, selects and clears the
loop, pages frames, changes the grid, copies and pastes (xclip and keys) and applies a
shape; set-custom-data hands the editor blocks that no count or index may be trusted in.

usage: steps_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HARNESS, DASKELL, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from editor_tree import FAILURES, Driven, check, pinned_env, png  # noqa: E402
from daskell_stage import make_root, overlay_fixture  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
OWN = "steps|0|575A|00"
SYNTH = "com.Tessiv.Emulator.OPLL|0|575A|00"
# Host numbers of the fixture's spare parameters: grid 51, frame 52, loop start 60, end 61.
FRAME_PARAM, LOOP_START, LOOP_END = 52, 60, 61


def stage():
    root = make_root(DASKELL, WORK)
    overlay_fixture(root, os.path.join(SOURCE, "tests", "fixtures", "gui", "curves-steps"))
    png(os.path.join(root.product, "gui", "back.png"), 900, 780, (200, 200, 200, 255))
    return root, pinned_env(root, WORK, SOURCE)


def field(text, name):
    m = re.search(r"(?:^| )%s=(\S+)" % re.escape(name), text)
    return m.group(1) if m else None


class Block:
    """A step block as custom-data shows it (header included, up to its used size)."""

    def __init__(self, lines):
        data = [l for l in lines if l.startswith("data=")]
        self.bytes = bytes.fromhex(data[0][5:]) if data else b""
        self.size = int(next(l for l in lines if l.startswith("size="))[5:])
        self.flags = int(next(l for l in lines if l.startswith("flags="))[6:])

    def word(self, offset, fmt="<H"):
        return struct.unpack_from(fmt, self.bytes, offset)[0] if len(self.bytes) >= offset + 2 else None

    def step(self, ring):
        return struct.unpack_from("<b", self.bytes, 64 + ring)[0] if len(self.bytes) > 64 + ring else 0

    def steps(self, n, offset=0):
        return [self.step(offset + i) for i in range(n)]


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.shots = 0

    def block(self, key=OWN):
        return Block(self.cmd("custom-data " + key))

    def to(self, x, y):
        self.move(x, y, 40)

    def drag(self, start, end, *modifiers):
        self.to(*start)
        for m in modifiers:
            self.xdo("keydown", m)
        self.xdo("mousedown", "1")
        self.cmd("wait 60")
        steps = 6
        for k in range(1, steps + 1):
            self.to(start[0] + (end[0] - start[0]) * k / steps, start[1] + (end[1] - start[1]) * k / steps)
        self.xdo("mouseup", "1")
        for m in modifiers:
            self.xdo("keyup", m)
        self.settle()

    def shot(self, name):
        return self.screenshot(os.path.join(WORK, name + ".png"))

    def param(self, n):
        return float(self.cmd("get-param %d" % n)[0])

    def payload(self, key, data):
        path = os.path.join(WORK, "payload.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.cmd("set-custom-data %s 0 %s" % (key, path))
        self.settle()


def clip_out():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=20).stdout.decode()


def clip_in(text):
    # xclip stays to serve the selection; it leaves once another owner takes it.
    subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(text.encode(), timeout=20)


class Editor:
    """The GUI-only step editor: its view at the panel's origin, its steps area at
    (20, 30) 320 x 150 in the view, 20 px a step and 10 px a value."""

    def __init__(self, s):
        views = s.lines("KV01StepEditorEditor")
        check(len(views) == 2, "two step editing views (%d)" % len(views))
        self.synth_line, self.synth_rect = views[0]
        self.line, self.rect = views[1]
        self.left, self.bottom = self.rect[0] + 20, self.rect[1] + 180
        self.top = self.rect[1] + 30
        panel = [r for t, r in s.lines("KV01StepEditor") if r[0] == self.rect[0]]
        self.panel = panel[0] if panel else self.rect

    def x(self, step):
        return self.left + 20 * step + 10

    def y(self, above):
        return self.bottom - above

    def control(self, s, cls, did):
        for text, rect in s.tree():
            if text.startswith(cls + " ") and " did=0,65535,%d " % did in text + " ":
                return text, rect
        return None, None


def state(s):
    return s.lines("KV01StepEditorEditor")[1][0]


def shown(s, name, want, rounds=100):
    """The view's field once it shows want, else as it is after the rounds: the view
    follows what the engine sends back (the grid at its next block, the loop points as
    their answers come), and until then a refresh may show an earlier value."""
    for _ in range(rounds):
        value = field(state(s), name)
        if value == want:
            break
        s.settle(100)
    return value


def steps_shown(s, count):
    return shown(s, "numSteps", str(count)) == str(count)


def first_open(s):
    b = s.block()
    check(b.size == 64 and b.word(38) == 0, "first open: size 64, highest index 0 (%d, %s)" % (b.size, b.word(38)))
    check(b.word(32, "<h") == 0 and b.word(34, "<h") == 15, "range 0/15 at bytes 32-35")
    check(b.word(36) == 16, "step count 16 (%s)" % b.word(36))
    check(b.flags & 0x10 and not b.flags & 0x01, "flag 0x10 set, 0x01 clear (0x%x)" % b.flags)
    synth = s.block(SYNTH)
    check(synth.word(36) == 32, "the synthesizer's block holds its own 32 steps")
    ed = Editor(s)
    check(field(ed.synth_line, "numSteps") == "32", "its editor shows 32 steps: %s" % ed.synth_line)
    return ed


def painting(s, ed):
    for above, want in ((44, 4), (45, 5), (-15, 0), (165, 15)):
        s.click(ed.x(5), ed.y(above))
        b = s.block()
        check(b.step(5) == want, "a click %d px above the bottom of step 5 writes %d (%d)" % (above, want, b.step(5)))
        if want == 4:
            check(b.bytes[69] == 4 and b.word(38) == 5 and b.size == 70 and b.flags & 0x08,
                  "byte 69 = 4, bytes 38-39 = 5, size 70, flag 0x08 (%s, %d, 0x%x)" % (b.word(38), b.size, b.flags))
    s.click(ed.x(2), ed.y(30))
    b = s.block()
    check(b.step(2) == 3 and b.word(38) == 5 and b.size == 70, "a later click on step 2 leaves the index and size")
    path = s.shot("painted")
    print("screenshot", path)


def loop(s, ed):
    s.drag((ed.x(5), ed.y(60)), (ed.x(2), ed.y(60)), "shift")
    loop_text = shown(s, "loop", "2..5")
    check(loop_text == "2..5", "Shift-drag from step 5 to step 2: loop 2..5 (%s)" % loop_text)
    check((s.param(LOOP_START), s.param(LOOP_END)) == (2.0, 5.0),
          "the loop-point controls send 2 and 5 (%s, %s)" % (s.param(LOOP_START), s.param(LOOP_END)))
    check(s.block().step(3) != 6, "the Shift-drag painted nothing")
    s.click(ed.x(8), ed.y(60), "alt")
    loop_text = shown(s, "loop", "-..-")
    check(loop_text == "-..-", "Alt+click clears the loop (%s)" % loop_text)
    check((s.param(LOOP_START), s.param(LOOP_END)) == (-1.0, -1.0), "both send -1")


def choose(s, ed, did, row):
    """Opens the option menu bound to did and picks a row of its popup."""
    text, rect = ed.control(s, "COptionMenu2", did)
    if not rect:
        return False
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    text, rect = ed.control(s, "COptionMenu2", did)
    popup, height = field(text, "popup"), field(text, "rowheight")
    if not popup or not height:
        return False
    l, t = [float(v) for v in popup.split(",")][:2]
    s.click(l + 15, t + 1 + (row + 0.5) * float(height))
    return True


def frames(s, ed):
    text, _ = ed.control(s, "COptionMenu2", 162)
    entries = (text or "").split(" entries=", 1)[-1].split(" style=")[0]
    titles = [entry.rsplit(":", 1)[0] for entry in entries.split("|")]
    check(titles == [str(p) for p in range(128)] + ["-", "Frame Selection"],
          "the frame menu lists 0 ... 127, a separator and Frame Selection: %s" % titles[-4:])
    check(choose(s, ed, 162, 2), "the frame menu opens")
    check(field(state(s), "frameOffset") == "32", "page 2 of 16 steps: offset 32 (%s)" % field(state(s), "frameOffset"))
    s.click(ed.x(0), ed.y(70))
    check(s.block().step(32) == 7, "painting step 0 on page 2 writes ring index 32")
    check(s.param(FRAME_PARAM) == 2.0, "the frame selection reaches its parameter")
    check(choose(s, ed, 161, 0), "the grid menu opens")
    check(steps_shown(s, 8) and field(state(s), "frameOffset") == "16",
          "grid 16 -> 8 at offset 32 gives offset 16: %s" % state(s))
    check(s.block().word(36) == 8, "the block's count follows the grid")
    choose(s, ed, 161, 1)
    choose(s, ed, 162, 0)
    check(steps_shown(s, 16) and field(state(s), "frameOffset") == "0", "back to 16 steps, page 0")


def keys(s, ed):
    # Keys go to the view under the pointer: below the steps, inside the view.
    hover = (ed.x(7), ed.y(-10))
    for v, i in ((3, 0), (9, 1), (12, 2)):
        s.click(ed.x(i), ed.y(10 * v))
    s.to(*hover)
    s.key("ctrl+c")
    check(clip_out().startswith("KV01StepEditor;3;9;12;"), "Ctrl+C copies the frame: %r" % clip_out()[:40])
    s.cmd("set-param %d 1" % FRAME_PARAM)
    s.settle(200)
    offset = field(state(s), "frameOffset")
    check(offset == "16", "the frame parameter pages to frame 1 (%s)" % offset)
    s.to(*hover)
    s.key("ctrl+v")
    check(s.block().steps(3, 16) == [3, 9, 12], "Ctrl+V pastes it into frame 1: %s" % s.block().steps(3, 16))
    s.cmd("set-param %d 0" % FRAME_PARAM)
    s.settle(200)
    s.key("Left")
    check(field(state(s), "cursor") == "15", "Left from no cursor goes to the last step")
    s.key("Right")
    check(field(state(s), "cursor") == "0", "Right on the last step wraps to 0 (%s)" % field(state(s), "cursor"))
    s.key("Up")
    check(s.block().step(0) == 4, "Up raises the cursor's step")


def clipboard(s, ed):
    copy = ed.control(s, "KV01TextButton", 164)[1]
    paste = ed.control(s, "KV01TextButton", 165)[1]
    copy_ex = ed.control(s, "KV01TextButton", 166)[1]
    if not (copy and paste and copy_ex):
        check(False, "the copy and paste buttons")
        return
    middle = lambda r: ((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)  # noqa: E731
    clip_in("KV01StepEditor;5;99;-99;")
    s.click(*middle(paste))
    check(s.block().steps(3) == [5, 15, 0], "pasting 5, 99, -99 writes 5, 15, 0: %s" % s.block().steps(3))
    clip_in("KV01StepEditorEx;0;127;0;16;-1;0;0;127;64;")
    s.click(*middle(paste))
    check(s.block().steps(2) == [15, 8], "an extended paste from 0..127 maps 127 to 15 and 64 to 8")
    s.click(*middle(copy))
    check(clip_out().startswith("KV01StepEditor;15;8;0;"), "Copy gives the short text: %r" % clip_out()[:30])
    s.click(*middle(copy_ex))
    # The grid went from 8 back to 16 steps: the unset loop became the whole frame.
    check(clip_out().startswith("KV01StepEditorEx;0;15;0;16;0;0;15;15;8;0;"),
          "CopyEx gives the extended text with the loop mode: %r" % clip_out()[:60])
    # A source range one value wide and no steps: values as they are, at least one step
    # a frame (the grid menu, which has no entry for 1, then sets its nearest count).
    clip_in("KV01StepEditorEx;5;5;0;0;-1;0;0;7;3;")
    s.click(*middle(paste))
    b = s.block()
    check(b.steps(2) == [7, 3] and b.word(36) >= 1 and field(state(s), "numSteps") == str(b.word(36)),
          "an extended paste 5..5 of 0 steps: values 7, 3, a frame of %s steps" % b.word(36))
    clip_in("KV01StepEditorEx;0;15;0;16;-1;0;0;")
    s.click(*middle(paste))
    check(steps_shown(s, 16), "16 steps again")


def shapes(s, ed):
    button = [r for t, r in s.lines("KV01ExpandViewButton")]
    if not button:
        check(False, "the shapes button")
        return
    r = button[0]
    s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
    ramp = ed.control(s, "KV01TextButton", 167)
    check(ramp[0] is not None and " visible " in ramp[0], "the shape panel opens")
    if ramp[1]:
        s.click((ramp[1][0] + ramp[1][2]) / 2, (ramp[1][1] + ramp[1][3]) / 2)
    check(s.block().steps(16) == list(range(16)), "Ramp writes 0 ... 15: %s" % s.block().steps(16))
    path = s.shot("ramp")
    print("screenshot", path)


def bad_blocks(s, ed):
    def header(count, highest, steps=b""):
        return struct.pack("<hhHH", 0, 15, count, highest) + bytes(24) + steps

    for count, want in ((0, 1), (65535, 16384)):
        s.payload(OWN, header(count, 0))
        b = s.block()
        check(b.word(36) == want, "a step count of %d reads back %d (%s)" % (count, want, b.word(36)))
        s.click(ed.x(3), ed.y(50))
        s.key("Right")
    s.payload(OWN, header(16, 40000))
    b = s.block()
    check(b.word(38) == 16383 and b.size == 16448,
          "highest index 40000 reads back 16383, size 16448 (%s, %d)" % (b.word(38), b.size))
    s.click(ed.x(1), ed.y(50))
    check(s.block().size == 16448, "painting keeps the size inside the block")
    s.payload(OWN, header(16, 0))
    s.shot("bad")


def main():
    root, env = stage()
    s = Session(root.product, env)
    s.settle(300)
    ed = first_open(s)
    painting(s, ed)
    loop(s, ed)
    frames(s, ed)
    keys(s, ed)
    clipboard(s, ed)
    shapes(s, ed)
    bad_blocks(s, ed)
    code, _, err = s.quit()
    check(code == 0, "the run exits 0" + ("" if code == 0 else " (%d): %s" % (code, err[-1500:])))
    clean = "Sanitizer" not in err and "runtime error" not in err
    check(clean, "no sanitizer report" + ("" if clean else ": " + err[-1500:]))
    if KEEP:
        print("screenshots in", WORK)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
