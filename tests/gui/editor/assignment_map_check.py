#!/usr/bin/env python3
"""The assignment maps of the wave fixture through libCastine under a real X server:
gui-harness product (Daskell stage), fake dialog program first on PATH.

Map "pool" (editor A's instances, on A's state key): a click selects the instance; three
dropped WAVs fill the rows from the one under the pointer; a rename writes the state
line; a "POOL;2" text dropped on row 3 moves the instance; the delete mark unloads;
Shift and Ctrl extend the selection; the selection and A's instance survive a session
chunk and a reopen. Map "assign" and its KV01AssignmentMapTarget: a dropped file and a
file dropped on the target's drop zone become assignment rows; "select" writes nothing.
Map "bad": a refused row format and a column 0 without height neither crash nor send.
The commands the editor routes are read from the log (test builds note each one).

usage: assignment_map_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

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
ASSIGN_KEY = "assign|0|7E87|00"
ROW_HEIGHT = 20
A_INSTANCE_MENU = (280, 190)
DROP_ZONE = (660, 600)


def sox(path, *effects):
    subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth"] + list(effects),
                   check=True, capture_output=True, timeout=60)
    return path


def stage():
    root = make_root(STAGE, WORK)
    overlay_fixture(root, os.path.join(FIXTURES, "gui", "wave"))
    png(os.path.join(root.product, "gui", "back.png"), 1100, 760, (200, 200, 200, 255))
    return root, fake_dialog_env(root, WORK, SOURCE)


def logs(root):
    return "".join(open(p, errors="replace").read() for p in sorted(glob.glob(os.path.join(root.user_folder(), "*.log"))))


def commands(root, name):
    """The commands routed for the map name, in order."""
    return re.findall(r"assignment command %s: (.*)$" % re.escape(name), logs(root), re.M)


class Session(Driven):
    def __init__(self, root, env, *extra):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"] + list(extra), env)
        self.root = root

    def block(self, key):
        fields = dict(line.split("=", 1) for line in self.cmd("custom-data " + key) if "=" in line)
        data = bytes.fromhex(fields.get("data", ""))
        return int(fields.get("size", 0)), data

    def rows_text(self, key):
        size, data = self.block(key)
        return data[32:size].decode("utf-8", "replace").split("\n")

    def frame_count(self, key):
        size, data = self.block(key)
        return int.from_bytes(data[32:36], "little") if len(data) >= 36 else None

    def rows_view(self, top):
        """The rows view whose top is at y = top: (tree line, rectangle)."""
        for text, rect in absolute_rects(self.cmd("tree")):
            if text.startswith("KV01AssignmentMapInnerView ") and abs(rect[1] - top) <= 2:
                return text, rect
        return "", None

    def row(self, top, i, x=200):
        """A point of row i of the rows view at top."""
        _, rect = self.rows_view(top)
        return rect[0] + x, rect[1] + ROW_HEIGHT * i + ROW_HEIGHT / 2

    def state_of(self, top):
        text, _ = self.rows_view(top)
        sel = re.search(r" selection=(\S*)", text)
        names = re.search(r" names=(\S*)", text)
        return (sel.group(1) if sel else None), (names.group(1) if names else "")

    def wave_line(self):
        for text, rect in absolute_rects(self.cmd("tree")):
            if text.startswith("KV01WaveEditorEditor ") and rect and rect[1] < 220:
                return text
        return ""

    def wait(self, ready, rounds=100):
        for _ in range(rounds):
            if ready():
                return True
            self.settle(100)
        return ready()

    def finish(self, what):
        code, _, err = self.quit()
        check(code == 0, "%s: exits 0 (%d): %s" % (what, code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-2500:]))


POOL_TOP = 460
ASSIGN_TOP = 460


def pool_map(root, env):
    files = [sox(os.path.join(WORK, n + ".wav"), "0.%d" % (k + 2), "sine", "330") for k, n in enumerate("abc")]
    s = Session(root, env)
    check(s.rows_view(POOL_TOP)[1] is not None, "the pool map's rows are in the tree")

    s.click(*s.row(POOL_TOP, 2))
    check(s.state_of(POOL_TOP)[0] == "2;", "a click selects row 2: %s" % (s.state_of(POOL_TOP),))
    check(s.wait(lambda: " instance=2 " in s.wave_line()), "editor A shows instance 2: %s" % s.wave_line())

    # Three files dropped on row 2 of a four-row map: rows 2 and 3.
    x, y = s.row(POOL_TOP, 2)
    s.cmd("drop-files %d %d %s" % (x, y, " ".join(files)))
    check(s.wait(lambda: s.frame_count(A_KEY % 2) == 8820 and s.frame_count(A_KEY % 3) == 13230),
          "instances 2 and 3 hold a and b (%s, %s)" % (s.frame_count(A_KEY % 2), s.frame_count(A_KEY % 3)))
    check(s.wait(lambda: s.state_of(POOL_TOP)[1] == "2:a|3:b"), "the rows show the names: %s" % (s.state_of(POOL_TOP),))

    # Rename row 2 by a double click.
    s.move(*s.row(POOL_TOP, 2))
    s.xdo("click", "--repeat", "2", "--delay", "80", "1")
    s.settle(200)
    s.xdo("key", "ctrl+a")
    s.xdo("type", "Kick")
    s.key("Return", 200)
    line = s.rows_text(STATE_KEY)[2] if len(s.rows_text(STATE_KEY)) > 2 else ""
    check(line.startswith("command=map_rename;filename=Kick;path="), "state line 2 after the rename: %r" % line)

    # "POOL;2" dropped on row 3 moves instance 2 there.
    x, y = s.row(POOL_TOP, 3)
    s.cmd("drop-text %d %d POOL;2" % (x, y))
    check(s.wait(lambda: s.frame_count(A_KEY % 3) == 8820), "instance 3 holds a's frames after the move (%s)"
          % s.frame_count(A_KEY % 3))

    # The delete mark of the selected row 3.
    s.click(*s.row(POOL_TOP, 3))
    # The mark sits at the right end of the row band (column 0's right edge plus column 1's).
    s.click(*s.row(POOL_TOP, 3, x=510))
    check(s.wait(lambda: s.block(A_KEY % 3)[0] == 32), "unload: instance 3 back to size 32 (%d)" % s.block(A_KEY % 3)[0])
    lines = s.rows_text(STATE_KEY)
    check(len(lines) < 4 or lines[3] == "", "state line 3 is gone: %r" % lines)

    # Shift and Ctrl.
    s.click(*s.row(POOL_TOP, 0))
    s.click(*s.row(POOL_TOP, 2), "shift")
    check(s.state_of(POOL_TOP)[0] in ("0;1;2;",), "Shift after row 0 on row 2: %s" % (s.state_of(POOL_TOP),))
    s.finish("pool map")

    sent = commands(root, "pool")
    # The click sends one select before the drop's bracket.
    want = ["select 2 ", "load_multi_start", "load 2 " + files[0], "load 3 " + files[1], "load_multi_stop"]
    check(sent[:len(want)] == want, "the drop's commands: %s" % sent[:len(want)])
    check("move [2] -> [3] " in sent, "the text drop moves row 2 to row 3: %s" % sent)
    check("unload 3 " in sent, "the delete mark sends unload 3: %s" % sent)


def gui_state(root, env):
    chunk = os.path.join(WORK, "session.chunk")
    s = Session(root, env, "--save-chunk", chunk)
    s.click(*s.row(POOL_TOP, 1))
    s.click(*s.row(POOL_TOP, 3), "ctrl")
    check(s.state_of(POOL_TOP)[0] == "1;3;", "Ctrl adds row 3: %s" % (s.state_of(POOL_TOP),))
    s.click(*A_INSTANCE_MENU)
    for text, _ in absolute_rects(s.cmd("tree")):
        m = re.search(r" popup=(\S+) rowheight=(\S+)", text)
        if text.startswith("COptionMenu2 ") and m:
            left, top = [float(v) for v in m.group(1).split(",")][:2]
            s.click(left + 15, top + 1 + 2.5 * float(m.group(2)))
            break
    check(s.wait(lambda: " instance=2 " in s.wave_line()), "A shows instance 2: %s" % s.wave_line())
    s.cmd("reopen")
    s.settle(300)
    check(s.state_of(POOL_TOP)[0] == "1;3;" and " instance=2 " in s.wave_line(),
          "reopen keeps the selection and the instance: %s %s" % (s.state_of(POOL_TOP), s.wave_line()))
    s.finish("saving")
    s = Session(root, env, "--load-chunk", chunk)
    check(s.wait(lambda: s.state_of(POOL_TOP)[0] == "1;3;" and " instance=2 " in s.wave_line(), 50),
          "a new process with the chunk: %s %s" % (s.state_of(POOL_TOP), s.wave_line()))
    s.finish("restoring")


def assignment_target(root, env):
    kick = sox(os.path.join(WORK, "KICK.WAV"), "0.1", "sine", "60")
    other = sox(os.path.join(WORK, "other.wav"), "0.1", "sine", "90")
    s = Session(root, env)
    x, y = s.row(ASSIGN_TOP, 1, x=760)
    s.cmd("drop-files %d %d %s" % (x, y, other))
    s.settle()
    lines = s.rows_text(ASSIGN_KEY)
    check(len(lines) > 1 and lines[1] == "command=load;path=" + other, "a file dropped on row 1: %r" % lines)
    before = s.block(ASSIGN_KEY)
    s.click(*s.row(ASSIGN_TOP, 1, x=760))
    check(s.block(ASSIGN_KEY) == before, "select writes nothing")
    # The drop zone takes listed extensions in any case into row 0.
    s.cmd("drop-files %d %d %s" % (DROP_ZONE[0], DROP_ZONE[1], kick))
    s.settle()
    lines = s.rows_text(ASSIGN_KEY)
    check(lines[0] == "command=load;path=" + kick, "KICK.WAV on the drop zone lands in row 0: %r" % lines)

    # The bad map: clicks reach no row and send nothing.
    s.click(900, 600)
    s.click(900, 630)
    s.screenshot(os.path.join(WORK, "maps.png"))
    s.finish("assignment target")
    check(commands(root, "bad") == [], "the map without row height sends nothing: %s" % commands(root, "bad"))
    refusals = [l for l in logs(root).splitlines() if "%s%n" in l]
    check(len(refusals) == 1, "the refused format is named once in the log: %s" % refusals)


def main():
    root, env = stage()
    pool_map(root, env)
    gui_state(root, env)
    assignment_target(root, env)
    if KEEP:
        print("kept", WORK)
    if FAILURES:
        print("\n".join("FAIL: " + f for f in FAILURES))
        return 1
    print("assignment map check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
