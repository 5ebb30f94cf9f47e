#!/usr/bin/env python3
"""The sample-pool and MIDI device menus through libCastine: gui-harness product on
tests/fixtures/gui/pool-menu (a ProbeSine product) under a real X server. A block put
in with set-custom-data names pool slot 2; a rename typed into the pool menu's field
comes back out of the block; the input device menu lists only "None" (no ALSA
sequencer in the test machines) and choosing it leaves the editor running.

usage: pool_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "pool-menu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
KEY = "pool|0|7E87|01"


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)
        self.win = str(int(self.editor, 16))

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)

    def settle(self, ms=150):
        self.cmd("wait %d" % ms)
        self.cmd("pump")

    def view(self, cls):
        for text, rect in absolute_rects(self.cmd("tree")):
            if text.startswith(cls + " "):
                return text, rect
        return None, None

    def click(self, x, y):
        self.xdo("mousemove", "--window", self.win, int(x), int(y))
        self.settle(50)
        self.xdo("click", "1")
        self.settle()

    def block_text(self):
        lines = self.cmd("custom-data %s 0" % KEY)
        fields = dict(l.split("=", 1) for l in lines if "=" in l)
        payload = bytes.fromhex(fields.get("data", ""))[32:]
        return payload.split(b"\0", 1)[0].decode("utf-8", "replace")


def run():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "pool")
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    data = os.path.join(WORK, "pool.txt")
    with open(data, "wb") as f:
        f.write(b"\n\nfilename=Kick\n\0")
    s = Session(product, env)
    s.settle()
    text, rect = s.view("KV01OptionMenuPool")
    check(text is not None and 'slots=0:Off|1:1 Empty|2:2 Empty|3:3 Empty' in text, "pool labels: %s" % text)
    s.cmd("set-custom-data %s 0 %s" % (KEY, data))
    s.settle()
    text, rect = s.view("KV01OptionMenuPool")
    check(text is not None and "2:Kick|" in text, "slot 2 takes the block's name: %s" % text)

    s.cmd("set-param 7 2")
    s.settle()
    text, rect = s.view("KV01OptionMenuPool")
    if text and 'shows="Kick"' in text:
        # The rename field opens over the label from the pen icon.
        s.click(rect[0] + 186, rect[1] + 12)
        s.xdo("key", "--window", s.win, "End")
        for _ in range(4):
            s.xdo("key", "--window", s.win, "BackSpace")
        s.xdo("type", "--window", s.win, "Snare")
        s.xdo("key", "--window", s.win, "Return")
        s.settle(300)
        check("filename=Snare" in s.block_text(), "the rename is in the block: %r" % s.block_text())
        text, _ = s.view("KV01OptionMenuPool")
        check(text is not None and 'shows="Snare"' in text, "the menu shows the new name: %s" % text)
    else:
        check(False, "set-param 7 2 selects slot 2: %s" % text)

    text, rect = s.view("KV01OptionMenuMIDIDevice")
    check(text is not None and 'device="None"' in text, "the device menu starts on None: %s" % text)
    if rect:
        s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        menu = [t for t, _ in absolute_rects(s.cmd("tree")) if t.startswith("COptionMenu2 ") and "popup=" in t]
        check(len(menu) == 1 and " entries=None:" in menu[0] and "|" not in menu[0].split("entries=")[1].split()[0],
              "the popup lists only None: %s" % menu)
        if len(menu) == 1:
            # The popup's first row, where the tree says it is.
            l, t, r, b = [float(v) for v in menu[0].split("popup=")[1].split()[0].split(",")]
            row = float(menu[0].split("rowheight=")[1].split()[0])
            s.click(l + 10, t + row / 2)
        text, _ = s.view("KV01OptionMenuMIDIDevice")
        check(text is not None and 'device="None"' in text and "error" not in text,
              "choosing None leaves None shown: %s" % text)
    code, rest, err = s.quit()
    check(code == 0, "exit %d %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report")


run()
if FAILURES:
    print("\n".join(FAILURES))
    sys.exit(1)
print("pool and device menus through the harness: ok")
