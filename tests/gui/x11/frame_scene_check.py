#!/usr/bin/env python3
"""gui-harness scene frame under a real X server: embedding, mouse, keys, painting,
clipboard and drags, driven with xdotool and read back with xwininfo, xprop and xclip.

usage: frame_scene_check.py embed|mouse|keys|paint|clipboard HARNESS
Run under xvfb-run -a; every wait polls for an expected line.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "fixtures", "gui")
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def tool(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=20, **kw)


class Scene:
    def __init__(self, exe, work, *extra, name="frame", env_extra=None):
        env = dict(os.environ, FONTCONFIG_FILE=os.path.join(FIXTURES, "fonts.conf"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"),
                   LSAN_OPTIONS="suppressions=" + os.path.join(FIXTURES, "x11.lsan"))
        env.update(env_extra or {})
        self.p = subprocess.Popen([exe, "scene", name] + list(extra), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        ready = self.p.stdout.readline()
        m = re.match(r"ready host=(0x[0-9a-f]+) frame=(0x[0-9a-f]+)", ready)
        if not m:
            raise SystemExit("no ready line: %r %s" % (ready, self.p.stderr.read()))
        self.host, self.frame = m.group(1), m.group(2)

    def cmd(self, line):
        """Answer lines before the final ok; raises on error."""
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        out = []
        while True:
            l = self.p.stdout.readline()
            if not l:
                raise SystemExit("harness ended during %r: %s" % (line, self.p.stderr.read()))
            l = l.rstrip("\n")
            if l == "ok":
                return out
            if l.startswith("error"):
                raise SystemExit("%r answered %s" % (line, l))
            out.append(l)

    def events(self, until=None, timeout=30.0):
        """The event log; with `until`, waits in 20 ms steps for a line holding it."""
        got = []
        end = time.time() + timeout
        while True:
            got += self.cmd("events")
            if until is None or any(until in l for l in got) or time.time() > end:
                return got
            self.cmd("wait 20")

    def quit(self):
        self.cmd("quit")
        err = self.p.stderr.read()
        code = self.p.wait(timeout=20)
        check(code == 0, "harness exits 0 (%d): %s" % (code, err[-2000:]))
        check("Sanitizer" not in err, "no sanitizer report: " + err[-2000:])

    def xdo(self, *args):
        tool("xdotool", *args)


def at(s, x, y):
    return ["mousemove", "--window", s.frame, str(x), str(y)]


def embed(exe, work):
    s = Scene(exe, work, "--no-pump")
    info = tool("xwininfo", "-id", s.frame).stdout.decode()
    check("Width: 400" in info and "Height: 300" in info, "400x300: " + info)
    check("Relative upper-left X:  0" in info and "Relative upper-left Y:  0" in info, "at 0,0")
    check("IsUnMapped" in info, "unmapped before the first pass")
    tree = tool("xwininfo", "-tree", "-id", s.frame).stdout.decode()
    check("Parent window id: " + s.host in tree, "inside the host: " + tree)
    s.cmd("pump")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if "IsViewable" in tool("xwininfo", "-id", s.frame).stdout.decode():
            break
        s.cmd("pump")
    check("IsViewable" in tool("xwininfo", "-id", s.frame).stdout.decode(), "mapped by a pass")
    props = tool("xprop", "-id", s.frame).stdout.decode()
    check("_XEMBED_INFO(_XEMBED_INFO) = 0x1, 0x0" in props, "XEMBED info: " + props)
    check("XdndAware(ATOM) = BITMAP" in props, "XdndAware 5")
    check("XdndProxy(WINDOW): window id # " + s.frame in props, "own XDND proxy")
    s.quit()
    check(tool("xwininfo", "-id", s.frame).returncode != 0, "the window is gone after quit")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(FIXTURES, "x11.lsan")
    r = subprocess.run([exe, "scene", "frame"], env=env, capture_output=True, text=True, timeout=20)
    check(r.returncode == 2, "no display: exit 2 (%d)" % r.returncode)
    check(re.search(r"^E:", r.stderr, re.M) is not None, "no display: an E: line: " + r.stderr)
    check("Sanitizer" not in r.stderr, "no display: no sanitizer report")


def downs(lines):
    return [l for l in lines if l.startswith("mouseDown")]


def mouse(exe, work):
    s = Scene(exe, work)
    s.cmd("wait 100")
    s.events()
    cases = [
        ("click", [at(s, 20, 20) + ["click", "1"]], ["buttons=0x2 result=1"]),
        ("shift+ctrl click", [at(s, 20, 20) + ["keydown", "shift", "keydown", "ctrl", "click", "1", "keyup", "ctrl", "keyup", "shift"]],
         ["buttons=0x32"]),
        ("double click", [at(s, 10, 10) + ["mousedown", "1"] + at(s, 12, 11) + ["mouseup", "1"] + at(s, 14, 9)
                          + ["sleep", "0.05", "mousedown", "1", "mouseup", "1"]], ["buttons=0x2", "buttons=0x402"]),
        ("slow second click", [at(s, 10, 10) + ["mousedown", "1"] + at(s, 12, 11) + ["mouseup", "1"] + at(s, 14, 9)
                               + ["sleep", "0.3", "mousedown", "1", "mouseup", "1"]], ["buttons=0x2", "buttons=0x2"]),
        ("second click too far", [at(s, 10, 10) + ["mousedown", "1"] + at(s, 12, 11) + ["mouseup", "1"] + at(s, 15, 10)
                                  + ["mousedown", "1", "mouseup", "1"]], ["buttons=0x2", "buttons=0x2"]),
    ]
    for name, commands, expected in cases:
        s.cmd("wait 300")  # no double click across cases
        s.events()
        for c in commands:
            s.xdo(*c)
        got = downs(s.events(until="mouseUp"))
        for _ in range(10):
            if len(got) >= len(expected):
                break
            got += downs(s.events(until="mouseDown", timeout=3.0))
        check(len(got) == len(expected) and all(e in g for e, g in zip(expected, got)), "%s: %s" % (name, got))
        if name == "click":
            check(got and "view=v1" in got[0], "click reaches v1")

    for button, axis, distance in (("5", 1, -1), ("6", 0, -1), ("4", 1, 1)):
        s.xdo(*(at(s, 20, 20) + ["click", button]))
        lines = [l for l in s.events(until="wheel") if l.startswith("wheel")]
        check(len(lines) == 1 and ("axis=%d distance=%d" % (axis, distance)) in lines[0], "button %s: %s" % (button, lines))
        check(not any(l.startswith("mouseDown") for l in lines), "button %s is no click" % button)

    late = 0
    for _ in range(20):
        s.xdo(*(at(s, 20, 20) + ["mousedown", "1"] + ["mousemove_relative", "--", "1", "0"] * 100 + ["mouseup", "1"]))
        if not any(l.startswith("mouseUp") for l in s.events(until="mouseUp")):
            late += 1
    check(late == 0, "a release after a drag is seen without further input (%d missed)" % late)

    s.xdo(*at(s, 20, 20))
    s.cmd("wait 50")
    s.events()
    s.xdo(*at(s, 150, 100))
    got = [l for l in s.events(until="observer entered v2") if "entered" in l or "exited" in l]
    check(got == ["v1 exited", "observer exited v1", "v2 entered", "observer entered v2"], "hover v1 to v2: %s" % got)
    s.quit()


def keys(exe, work):
    s = Scene(exe, work)
    s.cmd("wait 100")
    s.xdo(*(at(s, 20, 20) + ["click", "1"]))
    s.cmd("wait 50")
    tool("xdotool", "key", "--clearmodifiers", "Num_Lock") if False else None
    s.events()
    cases = [
        (["type", "A"], "char=65 vkey=0 mods=1"),
        (["key", "F12"], "char=0 vkey=51 mods=0"),
        (["key", "Escape"], "char=0 vkey=6 mods=0"),
        (["key", "space"], "char=0 vkey=7 mods=0"),
        (["key", "ctrl+Delete"], "char=0 vkey=22 mods=8"),
        (["key", "shift+KP_Prior"], "char=0 vkey=15 mods=1"),
    ]
    for args, expected in cases:
        s.xdo(*args)
        got = [l for l in s.events(until="keyUp") if l.startswith("keyDown")]
        check(any(expected in l and "view=v1" in l for l in got), "%s: %s" % (" ".join(args), got))

    steps = [("Tab", "takeFocus view=f1"), ("Tab", "takeFocus view=f2"), ("shift+Tab", "takeFocus view=f1")]
    for key, expected in steps:
        s.xdo("key", key)
        got = s.events(until="takeFocus")
        check(any(expected in l for l in got), "%s: %s" % (key, got))
    s.xdo("key", "Tab")
    s.events(until="takeFocus view=f2")
    s.xdo("key", "Tab")
    got = s.events(until="keyDown view=v1")
    check("looseFocus view=f2" in got and any(l.startswith("keyDown view=v1") and "vkey=2" in l for l in got),
          "tab past the last view: %s" % got)
    s.quit()


def pixels(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    return lambda x, y: tuple(raw[(y * 400 + x) * 3:(y * 400 + x) * 3 + 3])


def paint(exe, work):
    s = Scene(exe, work)
    s.cmd("wait 200")
    before, after = os.path.join(work, "before.png"), os.path.join(work, "after.png")
    s.cmd("screenshot " + before)
    s.cmd("invalidate 50 50 60 60")
    s.cmd("wait 40")
    s.cmd("screenshot " + after)
    a, b = pixels(before), pixels(after)
    for x, y in ((50, 50), (59, 59), (55, 55)):
        check(a(x, y) != b(x, y), "repainted at %d,%d" % (x, y))
    for x, y in ((49, 55), (60, 55), (55, 49), (55, 60), (5, 5), (300, 250)):
        check(a(x, y) == b(x, y), "unchanged at %d,%d" % (x, y))
    s.events()
    check(s.cmd("setsize 300.4 200.6") == ["true"], "setsize answers true")
    check("viewSizeChanged width=300 height=201" in s.events(), "the size listener hears 300 and 201")
    info = tool("xwininfo", "-id", s.frame).stdout.decode()
    check("Width: 300" in info and "Height: 200" in info, "the window is 300x200: " + info)
    check(s.cmd("setsize 300.4 200.6") == ["false"], "the same size again answers false")
    check(not any("viewSizeChanged" in l for l in s.events()), "no listener call for the same size")
    s.quit()

    # A host window with a 32-bit visual: the frame draws with the visual it really has.
    s = Scene(exe, work, "--argb-host")
    s.cmd("wait 200")
    shot = os.path.join(work, "argb.png")
    s.cmd("screenshot " + shot)
    p = pixels(shot)
    check(p(20, 20) == (200, 60, 60) and p(300, 250) == (120, 120, 120), "drawn in an ARGB host: %s %s" % (p(20, 20), p(300, 250)))
    s.quit()


def clipboard(exe, work):
    s = Scene(exe, work)
    s.cmd("wait 100")
    s.cmd("setclip abc")
    for selection in ("clipboard", "primary"):
        out = tool("xclip", "-o", "-selection", selection).stdout
        check(out == b"abc", "%s holds exactly abc: %r" % (selection, out))
    targets = tool("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS").stdout.decode().split()
    check("UTF8_STRING" in targets and "STRING" in targets, "targets: %s" % targets)
    # xclip takes the selection from a child it leaves running: wait until it owns it
    # (that read is its first of two answers) before the frame asks.
    subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", "2"], input=b"xyz", timeout=20)
    deadline = time.monotonic() + 10
    while tool("xclip", "-o", "-selection", "clipboard").stdout != b"xyz" and time.monotonic() < deadline:
        time.sleep(0.05)
    check(s.cmd("getclip") == ["clip xyz"], "getclip reads another owner's text")
    s.cmd("setclip ")
    r = tool("xclip", "-o", "-selection", "clipboard")
    check(r.stdout == b"", "an empty text gives no data: %r" % r.stdout)

    s.xdo(*(at(s, 20, 20) + ["mousedown", "1"]))
    s.events(until="mouseDown")
    s.cmd("dragstring abc")
    s.xdo(*(at(s, 250, 240)))
    s.xdo(*(at(s, 300, 250) + ["mouseup", "1"]))
    got = s.events(until="onDrop")
    check(any(l.startswith("onDragEnter") for l in got), "drag enter: %s" % got)
    check(any(l.startswith("onDragMove") for l in got), "drag move")
    drops = [l for l in got if l.startswith("onDrop")]
    check(len(drops) == 1 and "view=drop" in drops[0] and 'count=1 item=2:"abc"' in drops[0], "one drop: %s" % drops)
    s.quit()


def main():
    check_name, exe = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        {"embed": embed, "mouse": mouse, "keys": keys, "paint": paint, "clipboard": clipboard}[check_name](exe, work)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
