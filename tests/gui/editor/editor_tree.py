"""Reading an editor's view tree (TESSIV_GUI_TREE_FILE, or the harness's tree command)
and dragging its controls with xdotool; shared by the editor checks of the harness and
of the plug-in hosts."""
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

FAILURES = []


def chipmusic_writer(source):
    """tools/chipmusic.py, the writer of the chip-music files the checks make."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("chipmusic", os.path.join(source, "tools", "chipmusic.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


def png(path, width, height, rgba):
    """A flat-coloured RGBA PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\0" + bytes(rgba) * width
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(row * height, 1)) + chunk(b"IEND", b""))


def stage_probe_product(work, library, plugins, fixture, name, plugin_names=("ProbeSine.so",), ignore=None):
    """A fresh home and system folder that point at the engine library and hold the
    probe plug-ins, with a copy of a fixture product; answers (root, home, system,
    product)."""
    root = tempfile.mkdtemp(dir=work)
    home, system = os.path.join(root, "home"), os.path.join(root, "system")
    os.makedirs(home)
    os.makedirs(os.path.join(system, "Plugins"))
    for plugin in plugin_names:
        shutil.copy(os.path.join(plugins, plugin), os.path.join(system, "Plugins", plugin))
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": library}, f)
    product = os.path.join(root, name)
    shutil.copytree(fixture, product, ignore=ignore)
    return root, home, system, product


def absolute_rects(tree):
    """(line, (l, t, r, b)) per tree line, the rectangle in the editor's coordinates."""
    origins, out = [], []
    for line in tree:
        if not line.strip():
            continue
        depth = (len(line) - len(line.lstrip(" "))) // 2
        words = line.split()
        l, t, r, b = [float(v) for v in words[1].split(",")]
        del origins[depth:]
        ox, oy = origins[-1] if origins else (0.0, 0.0)
        rect = (l + ox, t + oy, r + ox, b + oy)
        origins.append((rect[0], rect[1]) if depth > 0 else (0.0, 0.0))
        out.append((line.strip(), rect))
    return out


def shown_views(tree):
    """(line, rect, ancestors' rects below the frame) of each view shown (the view and
    every ancestor visible), in tree order."""
    lines = [l for l in tree if l.strip()]
    out, chain, hidden_depth = [], [], None
    for raw, (text, rect) in zip(lines, absolute_rects(lines)):
        depth = (len(raw) - len(raw.lstrip(" "))) // 2
        del chain[depth:]
        chain.append(rect)
        if hidden_depth is not None and depth > hidden_depth:
            continue
        hidden_depth = None
        if text.split(" ")[2:3] == ["hidden"]:
            hidden_depth = depth
            continue
        out.append((text, rect, chain[1:-1]))
    return out


def shown_rects(tree):
    """(line, rect) of the views shown: the view and every ancestor visible."""
    return [(text, rect) for text, rect, _ in shown_views(tree)]


def find(tree, cls, did):
    """The first view of that class bound to did ("category,slot,index"): (line, rect)."""
    for text, rect in absolute_rects(tree):
        if text.startswith(cls + " ") and (" did=%s " % did) in text + " ":
            return text, rect
    return None, None


def bound(tree, did):
    """Every view bound to did: [(line, rect)]."""
    return [(text, rect) for text, rect in absolute_rects(tree) if (" did=%s " % did) in text + " "]


def drag_down(window, rect, pixels, wait):
    """A left-button drag from the rectangle's centre, `pixels` down in 5 px steps;
    wait(ms) lets the application's loop run between the steps."""
    x, y = int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2)
    win = str(int(window, 16))

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), capture_output=True, timeout=20)

    xdo("mousemove", "--window", win, str(x), str(y))
    wait(50)
    xdo("mousedown", "1")
    wait(50)
    for dy in range(5, pixels + 1, 5):
        xdo("mousemove", "--window", win, str(x), str(y + dy))
        wait(30)
    xdo("mouseup", "1")
    wait(100)


def lsan_suppressions(work, source):
    """One suppression file for the window's libraries and the engine's MIDI library,
    which keep start-up allocations for the process's life."""
    path = os.path.join(work, "editor.lsan")
    if not os.path.exists(path):
        with open(path, "w") as out:
            for name in (("tests", "fixtures", "gui", "x11.lsan"), ("tests", "tools", "castine-probe.lsan")):
                with open(os.path.join(source, *name)) as f:
                    out.write(f.read())
    return path


def pinned_env(root, work, source, **extra):
    """The root's environment with fonts pinned to a DejaVu copy below `work` (made
    once) and the fixtures' fonts.conf, and the editor's leak suppressions."""
    fixtures = os.path.join(source, "tests", "fixtures", "gui")
    share = os.path.join(work, "share")
    if not os.path.isdir(share):
        os.makedirs(os.path.join(share, "fonts"))
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    env = root.env(FONTCONFIG_FILE=os.path.join(fixtures, "fonts.conf"), XDG_DATA_HOME=share, XDG_DATA_DIRS=share,
                   XDG_CACHE_HOME=os.path.join(work, "cache"),
                   LSAN_OPTIONS="suppressions=" + lsan_suppressions(work, source))
    env.update(extra)
    return env


def fake_dialog_env(root, work, source, **extra):
    """pinned_env with the fake dialog program answering as zenity (before the fixtures'
    dialogs/bin on PATH): it answers what root.base/answer holds (empty at first) and
    logs beside root.base/dialog."""
    dialogs = os.path.join(source, "tests", "fixtures", "dialogs")
    bin_dir = os.path.join(root.base, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    if not os.path.exists(os.path.join(bin_dir, "zenity")):
        os.symlink(os.path.join(dialogs, "fake-dialog"), os.path.join(bin_dir, "zenity"))
    open(os.path.join(root.base, "answer"), "w").close()
    return pinned_env(root, work, source,
                      PATH=bin_dir + ":" + os.path.join(dialogs, "bin") + ":" + os.environ["PATH"],
                      FAKE_DIALOG_LOG=os.path.join(root.base, "dialog"),
                      FAKE_DIALOG_ANSWER_FILE=os.path.join(root.base, "answer"), **extra)


def field(line, key):
    """The value of "key=VALUE" in a tree line, or None."""
    m = re.search(r"(?:^| )%s=(\S+)" % re.escape(key), line or "")
    return m.group(1) if m else None


def float_samples(path):
    """The interleaved samples of a 32-bit float WAV as castine-probe and the harness
    write it (no numpy: the checks run under any python3)."""
    from array import array
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"data":
            return array("f", data[at + 8:at + 8 + size - size % 4])
        at += 8 + size + size % 2
    return array("f")


def rgb_at(path):
    """A PNG's pixels: a function (x, y) -> (r, g, b)."""
    size = subprocess.run(["identify", "-format", "%w", path], capture_output=True, text=True).stdout
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    width = int(size)
    return lambda x, y: tuple(raw[(int(y) * width + int(x)) * 3:(int(y) * width + int(x)) * 3 + 3])


def last_words(err):
    """What a program that ended wrote last, or its first sanitizer report whole: the
    report's head names the two accesses, its tail only the threads."""
    found = [at for at in (err.find("WARNING: ThreadSanitizer"), err.find("ERROR: AddressSanitizer")) if at >= 0]
    return err[min(found):min(found) + 12000] if found else err[-3000:]


class Driven:
    """A program that prints "ready host=0x… editor=0x…" and then answers each command
    line on stdin with lines ending "ok" (or one "error TEXT")."""

    def __init__(self, args, env):
        self.p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, env=env)
        self.before = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise SystemExit("no ready line: %s %s" % (self.before, self.p.stderr.read()[-3000:]))
            m = re.match(r"ready host=(0x[0-9a-f]+) editor=(0x[0-9a-f]+)", line)
            if m:
                self.host, self.editor = m.group(1), m.group(2)
                return
            self.before.append(line.rstrip("\n"))

    def cmd(self, line):
        """The answer's lines before "ok"; an error or an early end raises."""
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        out = []
        while True:
            l = self.p.stdout.readline()
            if not l:
                raise SystemExit("%s ended during %r: %s" % (self.p.args[0], line, last_words(self.p.stderr.read())))
            l = l.rstrip("\n")
            if l == "ok":
                return out
            if l.startswith("error"):
                raise SystemExit("%r answered %s" % (line, l))
            out.append(l)

    def quit(self):
        """Sends quit; answers (exit code, what it printed after, its stderr)."""
        self.cmd("quit")
        rest = self.p.stdout.read()
        err = self.p.stderr.read()
        return self.p.wait(timeout=60), rest, err

    # Pointer and keys through xdotool on the editor window; each step lets the loop run.

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=60)

    def settle(self, ms=120):
        self.cmd("wait %d" % ms)
        self.cmd("pump")

    def move(self, x, y, ms=60):
        """The pointer to (x, y) in the editor window."""
        self.xdo("mousemove", "--window", int(self.editor, 16), int(x), int(y))
        self.cmd("wait %d" % ms)

    def click(self, x, y, *modifiers):
        """A left click at (x, y) with the modifier keys ("ctrl", "shift") held."""
        self.move(x, y)
        for m in modifiers:
            self.xdo("keydown", m)
        self.xdo("click", "1")
        for m in modifiers:
            self.xdo("keyup", m)
        self.settle()

    def key(self, name, ms=100):
        self.xdo("key", name)
        self.settle(ms)

    def tree(self):
        """The view tree: (line, absolute rectangle) per view."""
        return absolute_rects(self.cmd("tree"))

    def lines(self, cls):
        """The views of that class: (line, absolute rectangle)."""
        return [(text, rect) for text, rect in self.tree() if text.startswith(cls + " ")]

    def screenshot(self, path):
        self.cmd("wait 60")
        self.cmd("screenshot " + path)
        return path

    def view(self, test):
        """The first view whose tree line passes the test: (line, rectangle) or (None, None)."""
        return next(((t, r) for t, r in self.tree() if test(t)), (None, None))

    def until(self, condition, tries=250):
        """Idles in 20 ms steps until the condition holds (a loaded machine paints late)."""
        for _ in range(tries):
            if condition():
                return True
            self.cmd("wait 20")
            self.cmd("pump")
        return condition()

    def choose(self, test, row):
        """Opens the menu the test names by a click and clicks its row; True once it closed."""
        _, control = self.view(test)
        if control is None:
            return False
        self.click((control[0] + control[2]) / 2, (control[1] + control[3]) / 2)
        popup = None
        for _ in range(250):
            line, _ = self.view(lambda t: " popup=" in t)
            if line:
                popup, height = [float(v) for v in field(line, "popup").split(",")], float(field(line, "rowheight"))
                break
            self.cmd("wait 20")
        if popup is None:
            return False
        self.click(popup[0] + 10, popup[1] + 1 + (row + 0.5) * height)
        return self.until(lambda: self.view(lambda t: " popup=" in t)[0] is None)

    def finish(self):
        """Quits; the harness must exit 0 without a sanitizer report."""
        code, rest, err = self.quit()
        check(code == 0, "the harness exits 0 (%d): %s" % (code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])


def layer2_on(s, case):
    """Clicks layer 2's On on the Daskell editor's Voice page, which shows; True once the
    switch reads on."""
    def switches():
        return [(t, r) for t, r in shown_rects(s.cmd("tree"))
                if t.startswith("KV01OnOffButton ") and " did=0,65535,528 " in t + " "]
    on = switches()
    check(len(on) == 1, "%s: layer 2's On on the Voice page (%d)" % (case, len(on)))
    if not on:
        return False
    r = on[0][1]
    s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
    return s.until(lambda: any(" on=1 " in t + " " for t, _ in switches()))


def hint(s):
    """The text the settings strip's hints show (Help), or the labels found there."""
    strip = next((r for t, r in absolute_rects(s.cmd("tree")) if " identifier=HINTS " in t + " "), None)
    if strip is None:
        return None
    texts = [t for t, r in shown_rects(s.cmd("tree")) if t.startswith("CTextLabel ") and strip[0] <= r[0] < strip[2]
             and strip[1] <= r[1] < strip[3]]
    m = re.search(r' text="([^"]*)"', texts[0]) if len(texts) == 1 else None
    return m.group(1) if m else texts
