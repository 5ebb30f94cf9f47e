#!/usr/bin/env python3
"""gui-harness scene controls under a real X server: gestures by xdotool, what the
listener heard from the scene's log, pixels from screenshots at coordinates taken
from the scene's tree.

usage: controls_scene_check.py gestures|text HARNESS [--golden-out PNG]
Run under xvfb-run -a. The images are made with ImageMagick before the scene starts.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_scene_check import FAILURES, FIXTURES, Scene, check, tool  # noqa: E402

WIDTH = 600


def digit_colour(d):
    return (20 * d, 255 - 20 * d, 60)


def make_images(folder):
    def convert(*args):
        subprocess.run(["convert"] + list(args), check=True, timeout=60)

    knob = []
    for k in range(31):
        knob += ["xc:rgb(%d,%d,%d)" % (8 * k, 8 * k, 8 * k)]
    convert("-size", "50x50", *knob, "-append", os.path.join(folder, "knob.png"))
    convert("-size", "50x50", "xc:rgb(255,0,0)", "xc:rgb(0,255,0)", "-append", os.path.join(folder, "onoff.png"))
    convert("-size", "50x50", "xc:rgb(255,255,0)", "xc:rgb(0,0,255)", "-append", os.path.join(folder, "kick.png"))
    convert("-size", "20x20", "xc:rgb(255,0,0)", os.path.join(folder, "handle.png"))
    convert("-size", "20x200", "xc:rgb(0,0,255)", os.path.join(folder, "track.png"))
    convert("-size", "20x30", *["xc:rgb(%d,%d,%d)" % digit_colour(d) for d in range(10)], "-append",
            os.path.join(folder, "digits.png"))
    convert("-size", "10x30", "xc:rgb(0,255,255)", os.path.join(folder, "plus.png"))
    convert("-size", "10x30", "xc:rgb(255,0,255)", os.path.join(folder, "minus.png"))
    convert("-size", "200x150", "xc:rgb(200,0,200)", os.path.join(folder, "splash.png"))


class Controls(Scene):
    def __init__(self, exe, work, env_extra=None):
        images = os.path.join(work, "images")
        if not os.path.isdir(images):
            os.makedirs(images)
            make_images(images)
        Scene.__init__(self, exe, work, "--images", images, name="controls", env_extra=env_extra)
        self.work = work
        self.cmd("wait 100")
        self.rects = {}
        for line in self.cmd("tree"):
            m = re.search(r"(-?[\d.]+),(-?[\d.]+),(-?[\d.]+),(-?[\d.]+) .*name=(\w+)", line)
            if m:
                self.rects[m.group(5)] = tuple(float(v) for v in m.group(1, 2, 3, 4))
        self.shots = 0

    def centre(self, name):
        l, t, r, b = self.rects[name]
        return int((l + r) / 2), int((t + b) / 2)

    def at(self, x, y):
        return ["mousemove", "--window", self.frame, str(x), str(y)]

    def log(self, until, timeout=30.0):
        """Log lines up to one holding `until` (waits for it)."""
        return self.events(until=until, timeout=timeout)

    def quiet(self):
        self.cmd("wait 150")
        self.events()

    def value(self, name):
        return float(self.cmd("value " + name)[0].split()[2])

    def pixel_reader(self):
        self.cmd("wait 60")
        self.shots += 1
        path = os.path.join(self.work, "shot%d.png" % self.shots)
        self.cmd("screenshot " + path)
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
        return lambda x, y: tuple(raw[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3]), path

    def pixel(self, x, y):
        return self.pixel_reader()[0](x, y)

    def drag(self, start, moves, modifiers=(), end_wait=True):
        """Press at start, move to each point (frame coordinates), release."""
        args = []
        for m in modifiers:
            args += ["keydown", m]
        # Motion is reported as hints: a pause lets each move arrive before the next.
        args += self.at(*start) + ["mousedown", "1"]
        for p in moves:
            args += self.at(*p) + ["sleep", "0.03"]
        args += ["mouseup", "1"]
        for m in reversed(modifiers):
            args += ["keyup", m]
        self.xdo(*args)
        if end_wait:
            return self.log("endEdit")
        return []


def near(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def values(lines, name):
    return [float(l.split()[2]) for l in lines if l.startswith("valueChanged %s " % name)]


def knob(s):
    x, y = s.centre("knob")
    cases = [
        ("100 px up", [(x, y - 100)], (), 0.5, 120),
        ("200 px up", [(x, y - 200)], (), 1.0, 240),
        ("shift 100 px", [(x, y - 100)], ("shift",), 0.333, None),
        ("diagonal 10 px up and right", [(x + 10, y - 10)], (), 0.1, None),
        ("alt", [(x, y - 100)], ("alt",), 0.0, None),
    ]
    for name, moves, mods, expected, grey in cases:
        s.cmd("set knob 0")
        s.quiet()
        got = s.drag((x, y), moves, mods)
        lines = [l for l in got if l.split()[1:2] == ["knob"] and not l.startswith("modifierClicked")]
        check(lines[:1] == ["beginEdit knob"] and lines[-1:] == ["endEdit knob"], "%s: bracket %s" % (name, lines))
        check(abs(s.value("knob") - expected) <= 0.005, "%s: value %s" % (name, s.value("knob")))
        if expected:
            vs = values(lines, "knob")
            check(vs and abs(vs[-1] - expected) <= 0.005, "%s: last valueChanged %s" % (name, vs))
        if grey is not None:
            check(s.pixel(x, y) == (grey, grey, grey), "%s: grey %d at the centre: %s" % (name, grey, s.pixel(x, y)))

    # Shift pressed halfway: the value moves by no more than one pixel's worth.
    s.cmd("set knob 0")
    s.quiet()
    s.xdo(*(s.at(x, y) + ["mousedown", "1"] + s.at(x, y - 50)))
    s.cmd("wait 100")
    before = s.value("knob")
    s.xdo("keydown", "shift")
    s.xdo(*s.at(x, y - 51))
    s.cmd("wait 100")
    after = s.value("knob")
    s.xdo("mouseup", "1", "keyup", "shift")
    check(abs(after - before) <= 1 / 200 + 1e-6, "shift halfway: %s -> %s" % (before, after))

    # Control+click: the default, bracketed twice.
    s.cmd("set knob 0.9")
    s.quiet()
    s.xdo(*(s.at(x, y) + ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]))
    got = s.log("endEdit knob")
    s.cmd("wait 100")
    got = [l for l in got + s.events() if "knob" in l and not l.startswith("modifierClicked")]
    check(got == ["beginEdit knob", "beginEdit knob", "valueChanged knob 0.500000", "endEdit knob", "endEdit knob"],
          "control+click: %s" % got)

    for button, mods, expected in (("4", (), 0.6), ("4", ("shift",), 0.61), ("6", (), 0.61)):
        args = s.at(x, y)
        for m in mods:
            args += ["keydown", m]
        args += ["click", button]
        for m in mods:
            args += ["keyup", m]
        s.xdo(*args)
        s.cmd("wait 100")
        check(abs(s.value("knob") - expected) < 1e-4, "wheel %s %s: %s" % (button, mods, s.value("knob")))
    s.xdo(*(s.at(x, y) + ["key", "Up"]))
    s.cmd("wait 100")
    check(abs(s.value("knob") - 0.71) < 1e-4, "Up over the knob: %s" % s.value("knob"))

    s.cmd("steps knob 4")
    for px, expected in ((1, 0.25), (3, 0.75)):
        s.cmd("set knob 0")
        s.quiet()
        s.drag((x, y), [(x, y - px)])
        check(abs(s.value("knob") - expected) < 1e-6, "4 steps, %d px: %s" % (px, s.value("knob")))


def slider(s):
    l, t, r, b = s.rects["slider"]
    x = int((l + r) / 2)
    s.cmd("set slider 0")
    px = s.pixel(x, int(b) - 5)
    check(px == (255, 0, 0), "value 0 draws the handle at the bottom: %s" % (px,))
    s.cmd("set slider 0.5")
    s.quiet()
    s.drag((x, 100), [(x, int(b) + 30)])
    check(s.value("slider") == 0.0, "a drag past the bottom gives 0: %s" % s.value("slider"))
    # A free click: the handle's middle, less one pixel, under the pointer.
    s.xdo(*(s.at(x, 100) + ["mousedown", "1"]))
    s.log("beginEdit slider")
    s.cmd("wait 50")
    p = s.pixel
    check(p(x, 91) == (255, 0, 0) and p(x, 110) == (255, 0, 0) and p(x, 89) == (0, 0, 255) and p(x, 112) == (0, 0, 255),
          "handle 91..110 around the click at 100")
    s.xdo("mouseup", "1")
    s.log("endEdit slider")
    # Shift: a tenth as far.
    start = s.value("slider")
    s.drag((x, 100), [(x, 10)], ("shift",))
    check(abs(s.value("slider") - (start + 0.05)) < 0.006, "shift drag 90 px: %s -> %s" % (start, s.value("slider")))
    s.cmd("range slider -1 1")
    s.drag((x, 100), [(x, int(b) + 30)])
    check(s.value("slider") == -1.0, "range -1..1, bottom: %s" % s.value("slider"))
    s.drag((x, 100), [(x, int(t) - 30)])
    check(s.value("slider") == 1.0, "range -1..1, top: %s" % s.value("slider"))

    # Digit knob: 3 digits 20 px wide, right-aligned.
    l, t, r, b = s.rects["digits"]
    y = int((t + b) / 2)
    right = int(r)
    s.cmd("set digits 7")
    p = s.pixel_reader()[0]
    check(p(right - 10, y) == digit_colour(7), "7 at the right edge: %s" % (p(right - 10, y),))
    check(p(right - 30, y) == (240, 240, 240) and p(right - 50, y) == (240, 240, 240), "no leading zeros")
    zl, zt, zr, zb = s.rects["zeros"]
    s.cmd("set zeros 7")
    p = s.pixel_reader()[0]
    zy = int((zt + zb) / 2)
    got = [p(int(zr) - 50, zy), p(int(zr) - 30, zy), p(int(zr) - 10, zy)]
    check(got == [digit_colour(0), digit_colour(0), digit_colour(7)], "leading zeros: %s" % got)
    s.cmd("set digits -12")
    p = s.pixel_reader()[0]
    check(p(right - 10, y) == digit_colour(2) and p(right - 30, y) == digit_colour(1), "-12's digits")
    check(p(right - 45, y) == (255, 0, 255), "the minus image left of them: %s" % (p(right - 45, y),))
    s.cmd("set digits 0")
    s.quiet()
    s.drag((right - 10, y), [(right - 10, y - 100)])
    check(s.value("digits") == 19.0, "100 px up from 0: %s" % s.value("digits"))


def buttons(s):
    x, y = s.centre("onoff")
    s.quiet()
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    got = s.log("endEdit onoff")
    check(got == ["beginEdit onoff", "valueChanged onoff 1.000000", "endEdit onoff"], "on/off click: %s" % got)
    check(s.pixel(x, y) == (0, 255, 0), "on draws the lower half")
    s.xdo(*(s.at(x, y) + ["key", "Up"]))
    s.cmd("wait 100")
    check(s.value("onoff") == 1.0 and not s.events(), "Up on an on button changes nothing")
    s.xdo(*(s.at(x, y) + ["click", "3"]))
    s.cmd("wait 100")
    check(s.value("onoff") == 1.0 and not s.events(), "a right click is not handled")
    s.cmd("set onoff 0.5")
    check(s.pixel(x, y) == (255, 0, 0), "0.5 draws as off")
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.log("endEdit onoff")
    check(s.value("onoff") == 0.0, "a click from 0.5 gives 0")
    s.cmd("style onoff 2")
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.cmd("wait 150")
    check(s.value("onoff") == 1.0 and not s.events(), "style 2 toggles silently")

    x, y = s.centre("kick")
    s.quiet()
    s.xdo(*(s.at(x, y) + ["mousedown", "1"]))
    got = s.log("beginEdit kick")
    check(s.pixel(x, y) == (0, 0, 255), "pressed inside: the lower half")
    s.xdo("mouseup", "1")
    got += s.log("endEdit kick")
    check(got == ["beginEdit kick", "valueChanged kick 1.000000", "valueChanged kick 0.000000", "endEdit kick"],
          "kick click: %s" % got)
    s.quiet()
    s.xdo(*(s.at(x, y) + ["mousedown", "1"] + s.at(x + 200, y + 200) + ["mouseup", "1"]))
    got = s.log("endEdit kick")
    check(got == ["beginEdit kick", "valueChanged kick 0.000000", "endEdit kick"], "kick dragged out: %s" % got)

    x, y = s.centre("splash")
    s.quiet()
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.log("valueChanged splash")
    check(s.pixel(400, 175) == (200, 0, 200), "the splash image is shown")
    s.events()
    s.xdo(*(s.at(400, 175) + ["click", "1"]))
    s.cmd("wait 200")
    got = [l for l in s.events() if "splash" in l]
    check(got == ["valueChanged splash 0.000000"], "hidden, told once with 0: %s" % got)
    check(s.pixel(400, 175) != (200, 0, 200), "the splash image is gone")


def displays(s, golden_out=None):
    work = s.work
    l, t, r, b = (int(v) for v in s.rects["display"])
    reader, path = s.pixel_reader()
    crop = os.path.join(work, "display.png")
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (r - l, b - t, l, t), "+repage", crop], check=True, timeout=30)
    golden = os.path.join(FIXTURES, "golden", "paramdisplay.png")
    if golden_out:
        subprocess.run(["cp", crop, golden_out], check=True)
    r2 = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", crop, golden, "null:"], capture_output=True, timeout=30)
    differing = float(r2.stderr.decode().split()[0] or "nan")
    check(differing <= 0.01 * (r - l) * (b - t), "default display against the golden: %s pixels differ" % differing)

    l, t, r, b = (int(v) for v in s.rects["display2"])
    s.cmd("backcolor display2 0 0 255 255")
    cases = [("no frame", 0x4000, 0, lambda p: near(p(l, t), (0, 0, 255))),
             ("rounded 0.25", 0x10000, 0, lambda p: near(p(l, t), (240, 240, 240)) and near(p(l + 15, t + 15), (0, 0, 255))),
             ("transparent: text only", 0, 1, lambda p: near(p(l + 3, t + 3), (240, 240, 240))),
             ("inset edge", 0x180, 0, lambda p: p(r - 1, t + 15)[2] < 160 and near(p(l + 3, t + 15), (0, 0, 255)))]
    for name, style, transparent, test in cases:
        s.cmd("style display2 %d" % style)
        s.cmd("transparent display2 %d" % transparent)
        p = s.pixel_reader()[0]
        check(test(p), "%s: corner %s" % (name, (p(l, t), p(r - 1, t + 15))))
    s.cmd("transparent display2 0")
    s.cmd("style display2 0")
    s.cmd("set display 3.4e38")
    s.cmd("wait 100")
    s.cmd("highlight display2 0.1")
    s.cmd("backcolor display2 0 0 255 255")
    s.xdo(*s.at(l + 5, t + 5))
    s.cmd("wait 100")
    got = s.pixel(l + 5, t + 15)
    check(near(got, (51, 51, 255), 1), "hover back colour: %s" % (got,))


def textedit(s):
    x, y = s.centre("edit")
    s.quiet()

    def commit(key="Return"):
        s.xdo("key", key)
        return s.log("endEdit edit")

    s.xdo(*(s.at(x, y) + ["click", "1"]))
    got = s.log("beginEdit edit")
    s.xdo("type", "hello")
    got += commit()
    s.cmd("wait 100")
    got += s.events()
    check(got == ["beginEdit edit", "endEdit edit", "valueChanged edit 0.000000", "text edit 68656c6c6f hello"],
          "type hello, Return: %s" % got)
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    got = commit()
    s.cmd("wait 100")
    got += s.events()
    check(got == ["beginEdit edit", "endEdit edit"], "Return without a change: %s" % got)
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.xdo("key", "End", "type", "!")
    commit("Escape")
    s.cmd("wait 100")
    check(s.cmd("text edit") == ["text edit 68656c6c6f21 hello!"], "Escape commits")

    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.xdo("key", "ctrl+a", "Delete")
    s.xdo("type", "--delay", "1", "x" * 300)
    commit()
    s.cmd("wait 100")
    check(len(s.cmd("text edit")[0].split()[3]) == 255, "300 typed characters keep 255 bytes")

    # xdotool reads the text in the locale's encoding, and lends a spare key to each
    # character the layout lacks, taking it back after the delay: a frame that reads
    # the lent mapping too late (a loaded machine) misses the character, so it tries again.
    for attempt in range(3):
        s.xdo(*(s.at(x, y) + ["click", "1"]))
        s.xdo("key", "ctrl+a", "Delete")
        subprocess.run(["xdotool", "type", "--delay", "150", "Grüße"], env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=20)
        commit()
        s.cmd("wait 100")
        got = s.cmd("text edit")[0].split()[2]
        if got == "4772c3bcc39f65":
            break
    check(got == "4772c3bcc39f65", "Grüße as UTF-8: %s" % got)

    steps = [(["ctrl+a", "Delete"], ["type", "one two"], ["key", "BackSpace"], "one tw"),
             (["ctrl+a", "Delete"], ["type", "one two"], ["key", "ctrl+Left", "type", "X"], "one Xtwo"),
             (["ctrl+a", "Delete"], ["type", "one two"], ["key", "Home", "ctrl+Right", "type", "X"], "one Xtwo"),
             (["ctrl+a", "Delete"], ["type", "ab"], ["key", "Home", "Insert", "type", "X"], "Xb"),
             (["ctrl+a", "Delete"], ["type", "ab"], ["key", "ctrl+z"], "a"),
             (["ctrl+a", "Delete"], ["type", "ab"], ["key", "ctrl+z", "ctrl+shift+z"], "ab"),
             (["ctrl+a", "Delete"], ["type", "ab"], ["key", "Tab", "End"], "ab")]
    for clear, typing, keys, expected in steps:
        s.xdo(*(s.at(x, y) + ["click", "1"]))
        s.xdo("key", *clear)
        s.xdo(*typing)
        s.xdo(*keys)
        commit()
        s.cmd("wait 100")
        got = s.cmd("text edit")[0].split(" ", 3)[3] if len(s.cmd("text edit")[0].split(" ", 3)) > 3 else ""
        check(got == expected, "%s: %r" % (" ".join(keys), got))

    # Style 0x2000: only a double click opens the edit.
    s.cmd("style edit %d" % 0x2000)
    s.quiet()
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.cmd("wait 400")
    check(not s.events(), "a single click does not open a double-click edit")
    s.xdo(*(s.at(x, y) + ["mousedown", "1", "mouseup", "1", "sleep", "0.05", "mousedown", "1", "mouseup", "1"]))
    got = s.log("beginEdit edit")
    check("beginEdit edit" in got, "a double click opens it: %s" % got)
    commit()
    s.cmd("style edit 0")

    # Copy in one edit, paste in another; the clipboard is the X one.
    s.cmd("wait 300")
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    s.xdo("key", "ctrl+a", "ctrl+c")
    commit()
    x2, y2 = s.centre("edit2")
    s.xdo(*(s.at(x2, y2) + ["click", "1"]))
    s.xdo("key", "ctrl+v", "Return")
    s.cmd("wait 150")
    check(s.cmd("text edit2") == ["text edit2 6162 ab"], "pasted: %s" % s.cmd("text edit2"))
    out = tool("xclip", "-o", "-selection", "clipboard").stdout
    check(out == b"ab", "xclip reads the copy: %r" % out)
    s.xdo(*(s.at(x2, y2) + ["click", "1"]))
    s.xdo("type", "cut")
    s.xdo("key", "ctrl+a", "ctrl+x", "Return")
    s.cmd("wait 150")
    check(s.cmd("text edit2") == ["text edit2 - "], "cut empties the edit: %s" % s.cmd("text edit2"))
    out = tool("xclip", "-o", "-selection", "clipboard").stdout
    check(out == b"cutab", "the cut text is on the clipboard: %r" % out)


def fake_opener(work):
    """A folder with an xdg-open that records its arguments, and the record's path."""
    fake = os.path.join(work, "bin")
    os.makedirs(fake)
    record = os.path.join(work, "opened")
    with open(os.path.join(fake, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % record)
    os.chmod(os.path.join(fake, "xdg-open"), 0o755)
    return fake, record


def labels(s):
    record = s.opened
    x, y = s.centre("url")
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    deadline = time.time() + 60
    while not os.path.exists(record) and time.time() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    got = open(record).read() if os.path.exists(record) else ""
    check(got == "https://example.org/x\n", "xdg-open ran once with the url: %r" % got)
    s.events()
    x, y = s.centre("label")
    s.xdo(*(s.at(x, y) + ["click", "1"]))
    got = s.log("valueChanged label")
    time.sleep(0.3)
    check("valueChanged label 0.000000" in got, "the label's listener hears the click: %s" % got)
    check(open(record).read() == "https://example.org/x\n", "nothing else opened")


def scrollbar(s):
    l, t, r, b = s.rects["scroll"]
    x = int((l + r) / 2)
    # Scroll size twice the bar: the scroller is the upper half.
    p = s.pixel_reader()[0]
    check(p(x, int(t) + 50) != p(x, int(b) - 50), "scroller and track differ")
    s.quiet()
    s.xdo(*(s.at(x, int(b) - 10) + ["click", "1"]))
    s.cmd("wait 100")
    check(s.value("scroll") == 0.5, "a track click pages by half: %s" % s.value("scroll"))
    s.cmd("set scroll 0")
    s.cmd("scrollsize scroll 2000")
    s.quiet()
    s.xdo(*(s.at(x, int(b) - 5) + ["mousedown", "1", "sleep", "0.5", "mouseup", "1"]))
    s.cmd("wait 100")
    steps = values(s.events(), "scroll")
    check(4 <= len(steps) <= 6 and abs(steps[0] - 0.1) < 1e-6, "held 0.5 s: a page now, after 250 ms, then every 80 ms: %s" % steps)
    s.cmd("set scroll 0.5")
    s.xdo(*(s.at(x, int(t) + 50) + ["click", "5"]))
    s.cmd("wait 100")
    check(abs(s.value("scroll") - 0.55) < 1e-6, "a wheel notch down: %s" % s.value("scroll"))
    s.xdo(*(s.at(x, int(t) + 50) + ["keydown", "shift", "click", "4", "keyup", "shift"]))
    s.cmd("wait 100")
    check(abs(s.value("scroll") - 0.545) < 1e-6, "with shift: %s" % s.value("scroll"))
    s.cmd("scrollsize scroll 400")
    s.cmd("set scroll 0")
    s.quiet()
    s.drag((x, int(t) + 20), [(x, int(b) + 100), (x, int(b) + 150), (x, int(t) - 150), (x, int(t) - 170)], end_wait=False)
    s.cmd("wait 150")
    got = s.events()
    check(values(got, "scroll") == [1.0, 0.0], "a drag past either end stops at 1 and 0: %s" % got)
    s.cmd("scrollsize scroll 200")
    s.cmd("set scroll 0")
    s.quiet()
    s.xdo(*(s.at(x, int(b) - 10) + ["click", "1"]))
    s.cmd("wait 100")
    got = s.events()
    check(s.value("scroll") == 0.0 and not got, "no scroller: clicks change nothing: %s %s" % (s.value("scroll"), got))


GROUPS = {"gestures": (knob, slider, buttons, scrollbar), "text": (displays, textedit, labels)}


def main():
    group, exe = sys.argv[1], sys.argv[2]
    golden_out = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--golden-out" else None
    with tempfile.TemporaryDirectory() as work:
        fake, record = fake_opener(work)
        s = Controls(exe, work, env_extra={"PATH": fake + os.pathsep + os.environ["PATH"]})
        s.opened = record
        for run in GROUPS[group]:
            print("--", run.__name__)
            if run is displays:
                run(s, golden_out)
            else:
                run(s)
        s.quit()
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
