#!/usr/bin/env python3
"""The browsers of the browser fixture through libCastine under a real X server:
gui-harness product (Daskell stage), one session, a dialog program standing in for
zenity that counts its starts and waits while a hold file exists, then answers as the
fake dialog does.

File browser "pool" (a folder lister on the "browserRoot" preference): once listed the
root row shows the root folder; a click on a folder's image opens it; "wav" typed into
the text filter lists only the items whose path holds it in any case, every folder open,
and clearing the text lists them closed again; a click on an item loads it into wave
editor "pool" (its instance block fills). Base folder: a chosen folder is listed,
written to "browserRoot" under the test HOME and shown from its root; a cancel changes
nothing; a second press while the dialog runs starts none; a random pick on a tree
without items returns; the editor reopened while a dialog runs takes no answer from it.
Preset browser: the sound-type tag list shows the fixture presets' types, and a click
on one narrows the browser to its presets.

usage: browser_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HARNESS, STAGE, SOURCE = [os.path.abspath(a) for a in sys.argv[1:4]]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from editor_tree import FAILURES, Driven, absolute_rects, check, fake_dialog_env, png  # noqa: E402
from daskell_stage import make_root, overlay_fixture  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
WAVE_KEY = "wave|0|BA73|00"
# Places in the window (fixture gui/browser.xml): the file browser's controls.
TEXT_FILTER = (110, 248)
FOLDER_BUTTON = (335, 248)
RANDOM_BUTTON = (415, 248)
# The browser's rows: 18 high, 2 apart, indent 16, folder images 12 wide.
ROW_PITCH, ROW_SPACING, INDENT = 20, 2, 16
SLOWDOWN = max(1, int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1")))


def sox(path, seconds):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", str(seconds), "sine", "440"],
                   check=True, capture_output=True, timeout=60)
    return path


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").close()
    return path


def counting_dialog(root):
    """bin/zenity: counts its starts, waits while root.base/hold exists, then runs the
    fake dialog program (which fake_dialog_env then leaves in place)."""
    bin_dir = os.path.join(root.base, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    script = os.path.join(bin_dir, "zenity")
    with open(script, "w") as f:
        f.write("#!/bin/bash\necho start >> %s\nwhile [[ -e %s ]]; do sleep 0.05; done\nexec %s \"$@\"\n"
                % (os.path.join(root.base, "dialog.starts"), os.path.join(root.base, "hold"),
                   os.path.join(SOURCE, "tests", "fixtures", "dialogs", "fake-dialog")))
    os.chmod(script, 0o755)


def stage():
    root = make_root(STAGE, WORK)
    # The fixture's presets stand alone: the product's own would join every tag.
    shutil.rmtree(os.path.join(root.product, "Presets"), ignore_errors=True)
    overlay_fixture(root, os.path.join(FIXTURES, "gui", "browser"))
    png(os.path.join(root.product, "gui", "back.png"), 1100, 760, (200, 200, 200, 255))
    samples = os.path.join(WORK, "samples")
    sox(os.path.join(samples, "drums", "kick.wav"), 0.2)
    sox(os.path.join(samples, "drums", "SNARE.WAV"), 0.1)
    touch(os.path.join(samples, "drums", "notes.txt"))
    touch(os.path.join(samples, "loops", "deep", "loop.wav"))
    touch(os.path.join(samples, "readme.txt"))
    config = os.path.join(root.user_folder(), ".config")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    with open(config, "w") as f:
        json.dump({"browserRoot": samples}, f)
    counting_dialog(root)
    return root, fake_dialog_env(root, WORK, SOURCE), samples


class Browser:
    """A browser's tree line: root text, rows as (state, depth, name), selection."""

    def __init__(self, text, rect):
        self.text, self.rect = text, rect
        fields = dict(w.split("=", 1) for w in text.split() if "=" in w)
        self.root = urllib.parse.unquote(fields.get("root", ""))
        self.rows = []
        for part in filter(None, fields.get("list", "").split("|")):
            state, depth, name = part.split(",", 2)
            self.rows.append((int(state), int(depth), urllib.parse.unquote(name)))
        self.selection = [int(v) for v in fields.get("selection", "").split(";") if v]

    def names(self):
        return [name for _, _, name in self.rows]

    def items(self):
        return [name for state, _, name in self.rows if state == 255]

    def folders(self):
        return [(name, state) for state, _, name in self.rows if state != 255]

    def row_point(self, i, x=None):
        """A point of row i (0 the root row) in the window: on its name, or at x."""
        depth = self.rows[i - 1][1] if i else 0
        left = (depth + 1) * INDENT + 20 if x is None else x
        return self.rect[0] + left, self.rect[1] + ROW_SPACING + i * ROW_PITCH + 9

    def image_point(self, i):
        depth = self.rows[i - 1][1]
        return self.row_point(i, depth * INDENT + INDENT / 2)


class Session(Driven):
    def __init__(self, root, env):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"], env)
        self.root = root

    def browser(self, left):
        for text, rect in absolute_rects(self.cmd("tree")):
            if " rows=" in text and abs(rect[0] - left) <= 2:
                return Browser(text, rect)
        return Browser("", (0, 0, 0, 0))

    def files(self):
        return self.browser(0)

    def presets(self):
        return self.browser(560)

    def tag_cells(self, top):
        """The laid-out tags of the tag list whose view starts near y = top: text -> centre."""
        for text, rect in absolute_rects(self.cmd("tree")):
            m = re.search(r" tags=(\S*)", text)
            if m and abs(rect[1] - top) <= 4:
                cells = {}
                for cell in filter(None, m.group(1).split("|")):
                    label, box = cell.rsplit("@", 1)
                    l, t, r, b = [float(v) for v in box.split(",")]
                    cells[urllib.parse.unquote(label.split(":", 1)[1])] = (rect[0] + (l + r) / 2,
                                                                          rect[1] + (t + b) / 2)
                return cells
        return {}

    def frames(self, key):
        fields = dict(line.split("=", 1) for line in self.cmd("custom-data " + key) if "=" in line)
        data = bytes.fromhex(fields.get("data", ""))
        return int.from_bytes(data[32:36], "little") if len(data) >= 36 else None

    def wait(self, ready, seconds=20):
        for _ in range(int(seconds * 10 * SLOWDOWN)):
            if ready():
                return True
            self.settle(100)
        return ready()

    def finish(self, what):
        code, _, err = self.quit()
        check(code == 0, "%s: exits 0 (%d): %s" % (what, code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-2500:]))


def starts(root):
    path = os.path.join(root.base, "dialog.starts")
    return len(open(path).read().split()) if os.path.exists(path) else 0


def answer(root, text):
    with open(os.path.join(root.base, "answer"), "w") as f:
        f.write(text)


def hold(root, on):
    path = os.path.join(root.base, "hold")
    if on:
        open(path, "w").close()
    elif os.path.exists(path):
        os.unlink(path)


def stored_root(root):
    config = os.path.join(root.user_folder(), ".config")
    return subprocess.run(["jq", "-r", ".browserRoot", config], capture_output=True, text=True,
                          timeout=20).stdout.strip()


def file_browser(s, samples):
    check(s.wait(lambda: len(s.files().rows) == 3), "the lister lists its root: %s" % s.files().text)
    b = s.files()
    check(b.root == samples, "the root row shows the root folder: %r" % b.root)
    check(b.folders() == [("drums", 0), ("loops", 0)] and b.items() == ["readme.txt"],
          "folders closed, then the item: %s" % b.rows)
    s.screenshot(os.path.join(WORK, "listed.png"))

    s.click(*b.image_point(1))
    b = s.files()
    check(b.names()[:4] == ["drums", "SNARE.WAV", "kick.wav", "notes.txt"] and b.rows[0][0] == 1,
          "a click on the folder's image opens it: %s" % b.rows)

    s.click(*TEXT_FILTER)
    s.xdo("type", "wav")
    s.key("Return", 200)
    check(s.wait(lambda: "loop.wav" in s.files().items()), "the filter's rows: %s" % s.files().text)
    b = s.files()
    check(sorted(b.items()) == ["SNARE.WAV", "kick.wav", "loop.wav"], "only items holding wav, any case: %s" % b.rows)
    check(all(state == 1 for _, state in b.folders()) and len(b.folders()) == 3, "every folder open: %s" % b.rows)
    s.screenshot(os.path.join(WORK, "filtered.png"))
    s.click(*TEXT_FILTER)
    s.xdo("key", "ctrl+a", "BackSpace")
    s.key("Return", 200)
    check(s.wait(lambda: len(s.files().rows) == 3), "without the filter: %s" % s.files().text)
    check(s.files().folders() == [("drums", 0), ("loops", 0)], "the folders closed again: %s" % s.files().rows)

    before = s.frames(WAVE_KEY)
    s.click(*s.files().image_point(1))
    b = s.files()
    kick = b.names().index("kick.wav") + 1
    s.click(*b.row_point(kick))
    check(s.wait(lambda: s.frames(WAVE_KEY) == 8820), "a click on kick.wav loads it into the wave editor "
          "(%s frames before, %s after)" % (before, s.frames(WAVE_KEY)))
    check(kick in s.files().selection, "the chosen row is selected: %s" % s.files().selection)
    s.screenshot(os.path.join(WORK, "loaded.png"))


def base_folder(s, root, samples):
    other = os.path.join(WORK, "other")
    touch(os.path.join(other, "x", "take.wav"))
    empty = os.path.join(WORK, "empty")
    os.makedirs(empty)

    answer(root, other + "\n")
    s.click(*FOLDER_BUTTON)
    check(s.wait(lambda: s.files().root == other and len(s.files().rows) == 1),
          "the chosen folder is listed from its root: %s" % s.files().text)
    check(s.files().folders() == [("x", 0)], "its folder, closed: %s" % s.files().rows)
    check(stored_root(root) == other, "browserRoot holds it: %r" % stored_root(root))
    check(starts(root) == 1, "one dialog: %d" % starts(root))

    answer(root, "")
    s.click(*FOLDER_BUTTON)
    check(s.wait(lambda: starts(root) == 2), "the second dialog starts")
    s.cmd("wait %d" % (1500 * SLOWDOWN))
    s.settle()
    check(s.files().root == other and stored_root(root) == other, "a cancel changes nothing: %r %r"
          % (s.files().root, stored_root(root)))

    hold(root, True)
    answer(root, empty + "\n")
    s.click(*FOLDER_BUTTON)
    check(s.wait(lambda: starts(root) == 3), "the third dialog starts")
    s.click(*FOLDER_BUTTON)
    s.cmd("wait 300")
    check(starts(root) == 3, "a second press while it runs starts none: %d" % starts(root))
    hold(root, False)
    check(s.wait(lambda: s.files().root == empty), "the running dialog's answer counts: %r" % s.files().root)
    check(stored_root(root) == empty, "browserRoot follows: %r" % stored_root(root))
    check(s.files().rows == [], "an empty folder lists the root row alone: %s" % s.files().rows)

    s.click(*RANDOM_BUTTON)
    check(s.files().selection == [], "a random pick without items returns and picks none: %s" % s.files().text)

    hold(root, True)
    answer(root, other + "\n")
    s.click(*FOLDER_BUTTON)
    check(s.wait(lambda: starts(root) == 4), "the fourth dialog starts")
    s.cmd("reopen")
    hold(root, False)
    s.cmd("wait %d" % (2000 * SLOWDOWN))
    s.settle()
    check(s.wait(lambda: s.files().root == empty), "the reopened editor lists the stored folder: %r" % s.files().root)
    check(stored_root(root) == empty, "the dialog of the closed editor wrote nothing: %r" % stored_root(root))


def preset_browser(s):
    types = {}

    def listed():
        types.update(s.tag_cells(330))
        return {"Bass", "Synth Lead", "Piano/Keys"} <= set(types)

    check(s.wait(listed, 40), "the sound-type list shows the presets' types: %s" % sorted(types))
    check(s.wait(lambda: len(s.presets().rows) > 0), "the preset browser lists: %s" % s.presets().text)
    before = s.presets()
    check("Tines" not in before.items() and "Mono Lead" not in before.items(), "its folders closed: %s" % before.rows)
    if "Bass" in types:
        s.click(*types["Bass"])
        check(s.wait(lambda: s.presets().items() == ["Deep Sub"]), "a click on Bass narrows it to its preset: %s"
              % s.presets().rows)
        # The second level appears below the first, inside the list's own height.
        check(s.wait(lambda: "Sub Bass" in s.tag_cells(330)), "Bass shows its second level: %s"
              % sorted(s.tag_cells(330)))
        s.settle()
    s.screenshot(os.path.join(WORK, "presets.png"))


def main():
    root, env, samples = stage()
    s = Session(root, env)
    file_browser(s, samples)
    preset_browser(s)
    base_folder(s, root, samples)
    s.finish("browsers")
    if KEEP:
        print("kept", WORK)
    if FAILURES:
        print("\n".join("FAIL: " + f for f in FAILURES))
        return 1
    print("browser check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
