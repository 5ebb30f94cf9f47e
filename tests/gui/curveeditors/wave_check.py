#!/usr/bin/env python3
"""The wave editors of the wave fixture through libCastine under a real X server:
gui-harness product (Daskell stage) with the fake dialog program answering as zenity.

Editor A (loop mode, four instances "wave|0|BA73|00".."03", state "wave|0|7E87|00"):
loading a sox-made sine through the file dialog fills instance 0's block and its state
line; a 300,000-frame file is cut to the block; the "Out: " read-out takes a typed loop
end; Left over "In: " at the sample start changes nothing; a file whose header claims
300 MB is refused and the instance keeps its sample; the current instance survives
save-chunk / load-chunk in a new process and an interactive reopen. Editor B (slicing,
"slice|0|BA73|00"): a sox pulse train gives onset markers at the bursts, and the
sensitivity knob turned to 0 leaves none; files at 1 Hz dropped on it are refused with
one error line each while the editor goes on answering, and the next file is analysed. Bad blocks (an impossible frame count,
markers past the frames, a state of 10,000 lines) neither crash nor trip a sanitizer.

usage: wave_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import glob
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

HARNESS, STAGE, SOURCE = [os.path.abspath(a) for a in sys.argv[1:4]]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from editor_tree import FAILURES, Driven, absolute_rects, check, fake_dialog_env, png  # noqa: E402
from daskell_stage import make_root, overlay_fixture  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
A_KEY = "wave|0|BA73|%02d"
STATE_KEY = "wave|0|7E87|00"
B_KEY = "slice|0|BA73|00"
# Places in the window (fixture gui/wave.xml).
A_FILE_BUTTON = (45, 190)
A_INSTANCE_MENU = (280, 190)
A_LOOP_IN = (1052, 50)
A_LOOP_OUT = (1052, 80)
B_FILE_BUTTON = (45, 410)
B_KNOB = (105, 410)
B_DROP = (500, 300)


def sox(path, *effects, rate=44100):
    subprocess.run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", path, "synth"] + list(effects),
                   check=True, capture_output=True, timeout=60)
    return path


def stage():
    root = make_root(STAGE, WORK)
    overlay_fixture(root, os.path.join(FIXTURES, "gui", "wave"))
    png(os.path.join(root.product, "gui", "back.png"), 1100, 760, (200, 200, 200, 255))
    return root, fake_dialog_env(root, WORK, SOURCE)


class Block:
    def __init__(self, lines):
        fields = dict(line.split("=", 1) for line in lines if "=" in line)
        self.type = int(fields.get("type", 0))
        self.size = int(fields.get("size", 0))
        self.data = bytes.fromhex(fields.get("data", ""))

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0] if offset + 4 <= len(self.data) else None

    def frame_count(self):
        return self.u32(32)

    def markers(self):
        """(kind, value) of the used slots, in slot order."""
        if len(self.data) < 704:
            return []
        return [(self.data[576 + i], self.u32(64 + 4 * i)) for i in range(128) if self.data[576 + i]]

    def marker(self, kind):
        return next((v for k, v in self.markers() if k == kind), None)

    def frames(self, count):
        return struct.unpack_from("<%dh" % count, self.data, 704)

    def text(self):
        return self.data[32:self.size].decode("utf-8", "replace")


class Session(Driven):
    def __init__(self, root, env, *extra):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"] + list(extra), env)
        self.root = root

    def answer(self, text):
        with open(os.path.join(self.root.base, "answer"), "w") as f:
            f.write(text)

    def block(self, key):
        return Block(self.cmd("custom-data " + key))

    def wait_for(self, key, ready, rounds=100):
        """Pumps until the block of key satisfies ready (at most rounds x 100 ms)."""
        b = self.block(key)
        for _ in range(rounds):
            if ready(b):
                return b
            self.settle(100)
            b = self.block(key)
        return b

    def view_line(self, cls, y_range):
        for text, rect in absolute_rects(self.cmd("tree")):
            if text.startswith(cls + " ") and rect and y_range[0] <= rect[1] < y_range[1]:
                return text
        return ""

    def choose(self, x, y, row):
        """Opens the option menu at (x, y) and picks a row of its popup."""
        self.click(x, y)
        for text, _ in absolute_rects(self.cmd("tree")):
            m = re.search(r" popup=(\S+) rowheight=(\S+)", text)
            if text.startswith("COptionMenu2 ") and m:
                left, top = [float(v) for v in m.group(1).split(",")][:2]
                self.click(left + 15, top + 1 + (row + 0.5) * float(m.group(2)))
                return True
        return False

    def finish(self, what):
        code, _, err = self.quit()
        check(code == 0, "%s: exits 0 (%d): %s" % (what, code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-2500:]))
        return err


def wav_frames(path):
    with wave.open(path) as w:
        raw = w.readframes(w.getnframes())
    return struct.unpack("<%dh" % (len(raw) // 2), raw)


def loading(root, env):
    sine = sox(os.path.join(WORK, "s.wav"), "1", "sine", "440")
    long_file = sox(os.path.join(WORK, "long.wav"), "300000s", "sine", "220")
    s = Session(root, env)
    s.answer(sine)
    s.click(*A_FILE_BUTTON)
    b = s.wait_for(A_KEY % 0, lambda b: b.frame_count() == 44100)
    check(b.type == 0xBA73 and b.size == 88904, "A's instance 0: type 0xBA73, size 88,904 (%x, %d)" % (b.type, b.size))
    check((b.frame_count(), b.u32(36), b.u32(44)) == (44100, 44100, 0x00010002),
          "frameCount, sampleRate, typeFlags (%s, %s, %s)" % (b.frame_count(), b.u32(36), b.u32(44)))
    check(b.markers() == [(3, 0), (4, 44099), (1, 0), (2, 44099)], "markers 3, 4, 1, 2: %s" % b.markers())
    check(b.frames(44100) == wav_frames(sine), "the frames are the file's samples")
    state = s.block(STATE_KEY)
    first = state.text().split("\n")[0]
    check(first == "filename=s;path=" + WORK, "state line 0: %r" % first)

    # Read-outs: a typed loop end, and Left at the sample start.
    s.click(*A_LOOP_OUT)
    s.xdo("key", "ctrl+a")
    s.xdo("type", "30000")
    s.key("Return", 200)
    b = s.block(A_KEY % 0)
    check(b.marker(4) == 30000, "Out: 30000 + Return writes the loop end (%s)" % b.marker(4))
    s.move(*A_LOOP_IN)
    s.settle()
    s.key("Left")
    b = s.block(A_KEY % 0)
    check(b.marker(3) == 0, "Left over In: at the sample start changes nothing (%s)" % b.marker(3))
    s.key("Right")
    b = s.block(A_KEY % 0)
    check(b.marker(3) == 1, "Right over In: steps the loop start (%s)" % b.marker(3))

    # A long file is cut to the block.
    s.answer(long_file)
    s.click(*A_FILE_BUTTON)
    b = s.wait_for(A_KEY % 0, lambda b: b.frame_count() == 261792)
    check(b.frame_count() == 261792 and b.marker(2) == 261791,
          "300,000 frames: frameCount 261,792, end 261,791 (%s, %s)" % (b.frame_count(), b.marker(2)))

    # A header that claims 300 MB over a sparse file: refused, the instance keeps its sample.
    huge = os.path.join(WORK, "huge.wav")
    with open(huge, "wb") as f:
        data = 300 * 1000 * 1000
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" + struct.pack("<I", data))
    os.truncate(huge, 44 + 300 * 1000 * 1000)
    s.answer(huge)
    s.click(*A_FILE_BUTTON)
    s.settle(600)
    b = s.block(A_KEY % 0)
    check(b.frame_count() == 261792, "the huge file is refused; the instance keeps its sample (%s)" % b.frame_count())
    logs = "".join(open(p, errors="replace").read() for p in glob.glob(os.path.join(root.user_folder(), "*.log")))
    check(re.search(r"^E:.*huge\.wav.*256 MiB", logs, re.M), "the refusal is logged as an error line")
    s.finish("loading")


def slicing(root, env):
    train = sox(os.path.join(WORK, "train.wav"), "0.1", "square", "220", "fade", "0", "0.1", "0.09",
                "pad", "0.25", "0.15", "repeat", "7")
    s = Session(root, env)
    s.answer(train)
    s.click(*B_FILE_BUTTON)
    # The onsets are detected on the worker and come in after the frames.
    b = s.wait_for(B_KEY, lambda b: b.frame_count() and any(k == 5 for k, _ in b.markers()))
    onsets = [v for k, v in b.markers() if k == 5]
    check(onsets == sorted(onsets), "onset markers in position order: %s" % onsets)
    for k in range(8):
        want = 11025 + 22050 * k
        check(any(abs(v - want) <= 132 for v in onsets), "a marker at burst %d (%d): %s" % (k, want, onsets))
    line = s.view_line("KV01WaveEditorEditor", (220, 440))
    strong = re.search(r" strong=(\S*)", line)
    strong = [int(v) for v in strong.group(1).split(",") if v] if strong else None
    check(strong is not None and all(v in onsets for v in strong) and
          all(any(abs(v - (11025 + 22050 * k)) <= 132 for k in range(8)) for v in strong),
          "every enabled onset of strength 0.5 or more is a burst (%s)" % strong)

    # The sensitivity knob turned all the way down.
    s.move(*B_KNOB)
    s.xdo("mousedown", "1")
    for step in range(1, 9):
        s.move(B_KNOB[0], B_KNOB[1] + 40 * step, 30)
    s.xdo("mouseup", "1")
    s.settle(200)
    b = s.block(B_KEY)
    check(not [v for k, v in b.markers() if k == 5], "sensitivity 0 leaves no onset marker: %s" % b.markers())
    s.finish("slicing")


def aiff_file(path, rate, frames):
    data = struct.pack(">%dh" % frames, *[int(8000 * math.sin(i * 0.05)) for i in range(frames)])
    e = int(math.floor(math.log2(rate)))
    comm = struct.pack(">hIh", 1, frames, 16) + struct.pack(">HQ", 16383 + e, int(rate * 2 ** (63 - e)))
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFFCOMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)
    return path


def wav_file(path, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % frames, *[int(8000 * math.sin(i * 0.05)) for i in range(frames)]))
    return path


def low_rates(root, env):
    # Dropped on the slicing editor, files at 1 Hz are refused with one error line each
    # and the editor goes on answering; a good file dropped after them is analysed.
    files = [aiff_file(os.path.join(WORK, "rate1.aiff"), 1, 8820), wav_file(os.path.join(WORK, "rate1.wav"), 1, 13230)]
    s = Session(root, env)
    for path in files:
        s.cmd("drop-files %d %d %s" % (B_DROP[0], B_DROP[1], path))
        for _ in range(5):
            s.cmd("pump")
        line = s.view_line("KV01WaveEditorEditor", (220, 440))
        check(" frames=0 " in line and " analysing=0" in line, "%s is refused: %s" % (os.path.basename(path), line))
    train = sox(os.path.join(WORK, "train2.wav"), "0.1", "square", "220", "fade", "0", "0.1", "0.09",
                "pad", "0.25", "0.15", "repeat", "3")
    s.cmd("drop-files %d %d %s" % (B_DROP[0], B_DROP[1], train))
    b = s.wait_for(B_KEY, lambda b: any(k == 5 for k, _ in b.markers()))
    check(any(k == 5 for k, _ in b.markers()), "the file dropped after them is analysed: %s" % b.markers())
    logs = "".join(open(p, errors="replace").read() for p in glob.glob(os.path.join(root.user_folder(), "*.log")))
    for name in ("rate1.aiff", "rate1.wav"):
        lines = [l for l in logs.splitlines() if l.startswith("E:") and name in l]
        check(len(lines) == 1 and "sample rate of 1 Hz" in lines[0], "%s: one error line: %s" % (name, lines))
    s.finish("low rates")


def state(root, env):
    sine = sox(os.path.join(WORK, "s2.wav"), "0.5", "sine", "330")
    chunk = os.path.join(WORK, "session.chunk")
    s = Session(root, env, "--save-chunk", chunk)
    s.answer(sine)
    check(s.choose(*A_INSTANCE_MENU, 2), "the instance menu opens")
    s.click(*A_FILE_BUTTON)
    s.wait_for(A_KEY % 2, lambda b: b.frame_count() == 22050)
    line = s.view_line("KV01WaveEditorEditor", (0, 220))
    check(" instance=2 " in line, "A shows instance 2: %s" % line)
    s.cmd("reopen")
    s.settle(300)
    line = s.view_line("KV01WaveEditorEditor", (0, 220))
    check(" instance=2 " in line and " frames=22050 " in line, "reopen keeps instance 2: %s" % line)
    s.finish("saving")
    check(os.path.exists(chunk), "the chunk was written")
    s = Session(root, env, "--load-chunk", chunk)
    line = ""
    for _ in range(50):
        line = s.view_line("KV01WaveEditorEditor", (0, 220))
        if " instance=2 " in line and " frames=22050 " in line:
            break
        s.settle(100)
    check(" instance=2 " in line and " frames=22050 " in line, "a new process with the chunk shows instance 2: %s" % line)
    s.finish("restoring")


def bad_blocks(root, env):
    s = Session(root, env)
    payload = os.path.join(WORK, "bad.bin")
    with open(payload, "wb") as f:
        f.write(struct.pack("<I", 0xFFFFFFFF))
    s.cmd("set-custom-data %s 0 %s" % (A_KEY % 0, payload))
    s.settle()
    # Markers far past a 1,000-frame sample.
    body = bytearray(704 - 32 + 2000)
    struct.pack_into("<II", body, 0, 1000, 44100)
    for slot, (kind, value) in enumerate([(1, 5000), (2, 0xFFFFFFF0), (3, 900000), (4, 7), (5, 123456)]):
        struct.pack_into("<I", body, 64 - 32 + 4 * slot, value)
        body[576 - 32 + slot] = kind
    with open(payload, "wb") as f:
        f.write(bytes(body))
    s.cmd("set-custom-data %s 0 %s" % (A_KEY % 1, payload))
    s.cmd("set-custom-data %s 0 %s" % (B_KEY, payload))
    with open(payload, "w") as f:
        f.write("".join("size=%d\n" % i for i in range(10000))[:32000])
    s.cmd("set-custom-data %s 0 %s" % (STATE_KEY, payload))
    s.settle()
    s.choose(*A_INSTANCE_MENU, 1)
    s.screenshot(os.path.join(WORK, "bad.png"))
    for x in (100, 500, 999):
        s.click(x, 80)
    line = s.view_line("KV01WaveEditorEditor", (0, 220))
    check(" frames=1000 " in line and " end=999 " in line, "markers past the frames are held at the last one: %s" % line)
    s.finish("bad blocks")


def main():
    root, env = stage()
    loading(root, env)
    slicing(root, env)
    low_rates(root, env)
    state(root, env)
    bad_blocks(root, env)
    if KEEP:
        print("kept", WORK)
    if FAILURES:
        print("\n".join("FAIL: " + f for f in FAILURES))
        return 1
    print("wave check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
