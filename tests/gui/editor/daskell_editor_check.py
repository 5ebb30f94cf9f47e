#!/usr/bin/env python3
"""gui-harness product on the staged quorvella Daskell system folder under a real X
server: the host requests and their order, the embedded window, the golden picture,
the README's picture (a second start on the same HOME paints it too, pixel for pixel
the first start's, as a whole repaint does), a knob drag reaching the host and a host
change reaching the knob, the operator panels'
Level knobs by drag, wheel, typed number and Control+click, the wave selectors and the
program menu chosen by the pointer, the Forced Release and preference switches, and the
failures that leave the engine answering.

usage: daskell_editor_check.py HARNESS STAGE_DIR SOURCE_DIR [--update-golden]
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HARNESS, STAGE, SOURCE = sys.argv[1:4]
UPDATE = "--update-golden" in sys.argv
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "gui")
GOLDEN = os.path.join(FIXTURES, "golden", "daskell.png")
README_PICTURE = os.path.join(SOURCE, "docs", "editor.png")
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from standalone_window import path_without_dialogs  # noqa: E402
from editor_tree import (FAILURES, Driven, absolute_rects, bound, check, drag_down, find, lsan_suppressions,  # noqa: E402
                         shown_rects)

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def pinned_env(root, **extra):
    share = os.path.join(WORK, "share")
    if not os.path.isdir(share):
        os.makedirs(os.path.join(share, "fonts"))
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    suppressions = lsan_suppressions(WORK, SOURCE)
    env = root.env(FONTCONFIG_FILE=os.path.join(FIXTURES, "fonts.conf"), XDG_DATA_HOME=share, XDG_DATA_DIRS=share,
                   XDG_CACHE_HOME=os.path.join(WORK, "cache"), LSAN_OPTIONS="suppressions=" + suppressions)
    env.update(extra)
    return env


class Run:
    """A finished non-interactive run: key=value lines, host: and tree: lines."""

    def __init__(self, args, env):
        p = subprocess.run([HARNESS, "product"] + [str(a) for a in args], env=env, capture_output=True, text=True,
                           timeout=120)
        self.rc, self.out, self.err = p.returncode, p.stdout, p.stderr
        self.keys, self.host, self.tree = {}, [], []
        for line in p.stdout.splitlines():
            if line.startswith("host: "):
                self.host.append(line[6:])
            elif line.startswith("tree: "):
                self.tree.append(line[6:])
            elif "=" in line:
                k, v = line.split("=", 1)
                self.keys.setdefault(k, v)
        check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr,
              "no sanitizer report (%s): %s" % (args[:3], p.stderr[-1500:]))

    def __getitem__(self, key):
        return self.keys.get(key)


def requests(lines, codes):
    """(code, a, b) of the host log lines with those codes, in order."""
    out = []
    for l in lines:
        m = re.match(r"0x([0-9A-F]+) a=(-?\d+) b=(-?\d+)", l)
        if m and int(m.group(1), 16) in codes:
            out.append((int(m.group(1), 16), int(m.group(2)), int(m.group(3))))
    return out


def differing(a, b, fuzz="10%"):
    p = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(p.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def differing_outside(a, b, rects):
    """Pixels that differ between a and b outside the rectangles (l, t, r, b)."""
    masked = []
    for i, image in enumerate((a, b)):
        out = os.path.join(WORK, "masked%d.png" % i)
        draw = []
        for l, t, r, bottom in rects:
            draw += ["-draw", "rectangle %d,%d,%d,%d" % (l, t, r - 1, bottom - 1)]
        subprocess.run(["convert", image, "-fill", "black"] + draw + [out], capture_output=True)
        masked.append(out)
    return differing(masked[0], masked[1], "1%")


# Tree words of the listed Programs page: the browser's last folder, the last sound type
# and the last character.
LISTED = "0,1,User Synth%20Misc@ Synthetic@"
MOD_LEVEL = "0,65535,774"
CAR_ATTACK = "0,65535,788"


def opens(root):
    shot = os.path.join(WORK, "d.png")
    # The database worker fills the browser and both tag lists after the editor opens:
    # the picture waits for the last folder and the last tag of each list.
    r = Run(["--product", root.product, "--idles", 3, "--until", LISTED, "--screenshot", shot, "--dump-tree"],
            pinned_env(root))
    check(r.rc == 0, "opens: exit %s %s %s" % (r.rc, r["until_error"] or r["host_error"] or "", r.err[-800:]))
    for key in ("rc23", "rc25", "rc21", "rc22", "rc24", "rc10"):
        check(r[key] == "0", "opens: %s=%s" % (key, r[key]))
    check((r["width"], r["height"]) == ("560", "600"), "opens: size %sx%s" % (r["width"], r["height"]))
    got = requests(r.host, (0x200C, 0x200D, 0x200E, 0x200F))
    descriptor = got[0][1] if got else None
    want = [(0x200C, descriptor, 0), (0x200E, 1999, 16), (0x200E, 1998, 16), (0x200E, 2000, 1000),
            (0x200D, descriptor, 0), (0x200F, 1998, 0), (0x200F, 1999, 0), (0x200F, 2000, 0)]
    check(got == want, "opens: view requests in order %s" % got)
    check(r["leftover_watches"] == "0", "opens: nothing left registered (%s)" % r["leftover_watches"])
    knob, _ = find(r.tree, "KV01Knob", MOD_LEVEL)
    check(knob is not None and " value=39" in knob, "opens: Mod Level knob bound to 0/active/774: %s" % knob)
    # The OPLL has no carrier level: neither the knob nor a line about the chip that has
    # one (no program of the bank reaches it) is shown.
    _, mod_rect = find(r.tree, "KV01Knob", MOD_LEVEL)
    check(mod_rect is not None and not any('text="OPL2"' in l for l in r.tree),
          "opens: no line about the carrier's Level on another chip")
    if UPDATE and os.path.exists(shot):
        shutil.copy(shot, GOLDEN)
    if os.path.exists(shot):
        n = differing(shot, GOLDEN)
        check(0 <= n <= 560 * 600 * 0.005, "opens: picture matches the golden one (%d pixels differ)" % n)
        # The README shows the editor as built: tools/readme-screenshot makes it with the
        # same pinned fonts, so it may differ by no more than stray pixels.
        n = differing(shot, README_PICTURE)
        check(0 <= n <= 560 * 600 * 0.0005,
              "opens: docs/editor.png is the editor as built (%d pixels differ; remake it with "
              "tools/readme-screenshot)" % n)
    else:
        check(False, "opens: screenshot written (%s)" % r["screenshot_error"])


class Interactive(Driven):
    def __init__(self, root):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"], pinned_env(root))

    def quit(self):
        code, rest, err = super().quit()
        check(code == 0, "interactive run exits 0 (%d): %s" % (code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "interactive: no sanitizer report")
        check("X11 call off the UI thread" not in err + rest, "interactive: no X11 call off the UI thread")


def xwininfo(*args):
    return subprocess.run(["xwininfo"] + list(args), capture_output=True, text=True, timeout=20).stdout


def both_ways(root):
    s = Interactive(root)

    def mapped_child():
        info = xwininfo("-id", s.editor)
        children = xwininfo("-children", "-id", s.host)
        return s.editor in children and "Map State: IsViewable" in info and "Width: 560" in info and "Height: 600" in info
    # The server maps the window after the open answered: a loaded machine does it later.
    deadline = time.monotonic() + 20
    while not mapped_child() and time.monotonic() < deadline:
        time.sleep(0.1)
    check(mapped_child(), "the editor is the host's mapped 560x600 child")
    s.cmd("wait 100")
    s.cmd("hostlog")
    tree = s.cmd("tree")
    _, rect = find(tree, "KV01Knob", MOD_LEVEL)
    if rect is None:
        check(False, "Mod Level knob in the tree")
        s.quit()
        return
    drag_down(s.editor, rect, 30, lambda ms: s.cmd("wait %d" % ms))
    s.cmd("pump")
    value = s.cmd('get-param "Mod Level"')
    check(value == ["9.000000"], "drag: get-param \"Mod Level\" prints 9.000000 (%s)" % value)
    tree = s.cmd("tree")
    knob, _ = find(tree, "KV01Knob", MOD_LEVEL)
    label, _ = find(tree, "CParamDisplay", MOD_LEVEL)
    check(knob is not None and " value=9 " in knob + " ", "drag: the knob shows 9 (%s)" % knob)
    check(label is not None and 'text="9"' in label, "drag: its label shows \"9\" (%s)" % label)
    log = [l for l in s.cmd("hostlog") if l.startswith(("0x2003", "0x2007", "0x2008"))]
    mod = [l for l in log if 'name="Mod Level"' in l]
    codes = [l.split()[0] for l in mod]
    check(len(mod) == len(log) and len(codes) >= 3 and codes[0] == "0x2007" and codes[-1] == "0x2008"
          and set(codes[1:-1]) == {"0x2003"}, "drag: 0x2007, 0x2003..., 0x2008 for Mod Level: %s" % log)
    values = [l for l in mod if l.startswith("0x2003")]
    check(bool(values) and all(" c=2 " in l for l in values) and values[-1].find("f=9.000000") > 0,
          "drag: 0x2003 with origin 2 ending at 9: %s" % values)

    before = os.path.join(WORK, "before.png")
    after = os.path.join(WORK, "after.png")
    s.cmd("wait 100")
    s.cmd("screenshot " + before)
    s.cmd('set-param "Mod Level" 20')
    # The host's change reaches the engine on the audio thread; then one idle.
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    knob, krect = find(tree, "KV01Knob", MOD_LEVEL)
    check(knob is not None and " value=20 " in knob + " ", "set-param: after one idle the knob is 20 (%s)" % knob)
    s.cmd("wait 100")
    s.cmd("screenshot " + after)
    rects = [rect for _, rect in bound(tree, MOD_LEVEL)]
    check(differing(before, after, "1%") > 0 and differing_outside(before, after, rects) == 0,
          "set-param: only the knob's and its label's rectangles changed (%d pixels outside)"
          % differing_outside(before, after, rects))

    # Closed and opened again on the same engine: the watches go and come back.
    s.cmd("close")
    check(not [l for l in s.cmd("hostlog") if "off-ui-thread" in l], "close: requests on the UI thread")
    reopened = s.cmd("reopen")
    check(any(l.startswith("editor=0x") and l != "editor=0x0" for l in reopened), "reopen shows the editor again")
    check(requests(s.cmd("hostlog"), (0x200E,)) == [(0x200E, 1999, 16), (0x200E, 1998, 16), (0x200E, 2000, 1000)],
          "reopen registers the three timers again")
    s.quit()


def knob_gestures(root):
    """The operator panels' Level knobs: drags one value per pixel, a wheel notch, a
    typed number and Control+click back to the default, each reaching the engine."""
    s = Interactive(root)
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    _, mod = find(tree, "KV01Knob", MOD_LEVEL)
    _, car = find(tree, "KV01Knob", CAR_ATTACK)
    if mod is None or car is None:
        check(False, "knobs: the modulator's Level and the carrier's Attack in the tree")
        s.quit()
        return
    win = str(int(s.editor, 16))

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), capture_output=True, timeout=20)

    def centre(rect):
        return int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2)

    def drag(rect, dy):
        x, y = centre(rect)
        xdo("mousemove", "--window", win, str(x), str(y))
        s.cmd("wait 50")
        xdo("mousedown", "1")
        s.cmd("wait 50")
        step = 5 if dy > 0 else -5
        for d in range(step, dy + step, step):
            xdo("mousemove", "--window", win, str(x), str(y + d))
            s.cmd("wait 30")
        xdo("mouseup", "1")
        s.cmd("wait 100")
        s.cmd("pump")

    def param(index):
        return s.cmd('get-param "%s"' % {774: "Mod Level", 788: "Car Attack"}[index])

    drag(mod, -20)
    check(param(774) == ["59.000000"], "knobs: 20 px up on the modulator's Level gives 59 (%s)" % param(774))
    check(param(788) == ["5.000000"], "knobs: the carrier's Attack stays 5 (%s)" % param(788))
    drag(car, 20)
    check(param(788) == ["0.000000"], "knobs: 20 px down on the carrier's Attack gives 0 (%s)" % param(788))

    x, y = centre(mod)
    xdo("mousemove", "--window", win, str(x), str(y))
    s.cmd("wait 50")
    xdo("click", "4")
    s.cmd("wait 100")
    s.cmd("pump")
    check(param(774) == ["60.000000"], "knobs: one wheel notch up gives 60 (%s)" % param(774))

    xdo("click", "--repeat", "2", "--delay", "80", "1")
    s.cmd("wait 150")
    s.cmd("pump")
    xdo("key", "ctrl+a")
    xdo("type", "12")
    xdo("key", "Return")
    s.cmd("wait 150")
    s.cmd("pump")
    check(param(774) == ["12.000000"], "knobs: double click, 12 and Return give 12 (%s)" % param(774))

    xdo("keydown", "ctrl")
    xdo("click", "1")
    xdo("keyup", "ctrl")
    s.cmd("wait 100")
    s.cmd("pump")
    check(param(774) == ["39.000000"], "knobs: Control+click returns to the default 39 (%s)" % param(774))
    s.quit()


WAVE = "0,65535,775"
CAR_WAVE = "0,65535,787"
FORCED_RELEASE = "0,65535,798"


def pixels(path, width):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    return lambda x, y: tuple(raw[(int(y) * width + int(x)) * 3:(int(y) * width + int(x)) * 3 + 3])


class Pointer:
    """xdotool on the editor window of an interactive run, letting the loop run between steps."""

    def __init__(self, s):
        self.s, self.win = s, str(int(s.editor, 16))

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)

    def at(self, x, y):
        self.xdo("mousemove", "--window", self.win, int(x), int(y))
        self.s.cmd("wait 60")

    def click(self, x, y, button=1):
        self.at(x, y)
        self.xdo("click", button)
        self.s.cmd("wait 120")
        self.s.cmd("pump")


def wave_radio(s, did):
    """The wave entries shown for did: (line, rect) of the one shown group, or None."""
    shown = [(t, r) for t, r in shown_rects(s.cmd("tree")) if t.startswith("KV01RadioButtons ")
             and (" did=%s " % did) in t + " "]
    return shown[0] if len(shown) == 1 else None


def wave_take(s, name):
    path = os.path.join(WORK, name + ".wav")
    s.cmd("take %s 60 100 9600 4800 fresh" % path)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data[44:]


def wave_choices(root, opl2):
    """Each wave entry shown gives its own take of key 60: on the User program's OPLL two
    per operator (Sine, Half), on the OPL2 four. A host's 2 or 3 on the OPLL lights the
    entry of the wave that plays, which sounds as that entry does."""
    family = "opl2" if opl2 else "opll"
    if opl2:
        # The shipped pages have no control for the chip family: the copy adds one.
        root.edit("gui/Daskell.xml", '  <GUIMacro path="strip-keyboard.xml"/>',
                  '  <GUIMacro path="strip-keyboard.xml"/>\n'
                  '  <KV01Knob style="knob32" param="811" x="240" y="0" w="20" h="20" vmax="15" vdefault="0"/>', 1)
    s = Interactive(root)
    s.cmd("wait 100")
    s.cmd("pump")
    pointer = Pointer(s)
    if opl2:
        knob = [r for t, r in shown_rects(s.cmd("tree")) if t.startswith("KV01Knob ") and " did=0,65535,811 " in t]
        rect = knob[0] if knob else None
        check(rect is not None, "opl2: the added family knob is shown")
        for _ in range(5 if rect else 0):
            pointer.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2, 4)
    count = 4 if opl2 else 2
    for did, host in ((WAVE, "Mod Wave"), (CAR_WAVE, "Car Wave")):
        shown = wave_radio(s, did)
        check(shown is not None and (" entries=%d" % count) in shown[0],
              "%s %s: one group of %d entries shown (%s)" % (family, host, count, shown))
        if shown is None:
            continue
        left, top = shown[1][:2]
        takes = {}
        for i in range(count):
            pointer.click(left + 27 + 55 * (i % 2), top + 10 + 20 * (i // 2))
            value = s.cmd('get-param "%s"' % host)
            check(value == ["%d.000000" % i], "%s %s: entry %d sends %d (%s)" % (family, host, i, i, value))
            takes[i] = wave_take(s, "%s-%s-%d" % (family, did, i))
        for i in range(count):
            for j in range(i + 1, count):
                check(takes[i] != takes[j], "%s %s: entries %d and %d give their own takes" % (family, host, i, j))
        if opl2:
            continue
        for value, lit, name in ((2, 0, "Sine"), (3, 1, "Half-Sine")):
            s.cmd('set-param "%s" %d' % (host, value))
            s.until(lambda: wave_name(s, did) == name and wave_radio(s, did) is not None
                    and (" selected=%d " % lit) in wave_radio(s, did)[0] + " ")
            now = wave_radio(s, did)
            check(now is not None and now[1] == shown[1] and (" selected=%d " % lit) in now[0] + " ",
                  "%s %s %d: the entry of the wave that plays is lit (%s)" % (family, host, value, now))
            check(wave_name(s, did) == name, "%s %s %d: the name reads %s (%s)" % (family, host, value, name,
                                                                            wave_name(s, did)))
            check(wave_take(s, "%s-%s-host%d" % (family, did, value)) == takes[lit],
                  "%s %s %d plays as %s" % (family, host, value, name))
        s.cmd('set-param "%s" 0' % host)
    s.quit()


def wave_name(s, did):
    """The wave's full name beside its caption (modulator or carrier)."""
    x = 190 if did == WAVE else 470
    names = [t for t, r in shown_rects(s.cmd("tree")) if t.startswith("CTextLabel ") and r == (x, 244, x + 70, 260)]
    m = re.search(r' text="([^"]*)"', names[0]) if len(names) == 1 else None
    return m.group(1) if m else None


def wave_name_and_device_menu(root):
    """The Wave caption's display string follows 775 (on the OPLL "Half-Sine" for 3 after
    one pump); the MIDI input menu lists only "None" (no ALSA sequencer here) and choosing it keeps
    the editor running."""
    s = Interactive(root)
    s.cmd("wait 100")
    s.cmd("pump")
    s.cmd('set-param "Mod Wave" 3')
    # The host's change reaches the engine on the audio thread; then one idle.
    s.cmd("wait 100")
    s.cmd("pump")
    # The display string is bound through the registry: its line carries no data id.
    names = [t for t, r in shown_rects(s.cmd("tree")) if t.startswith("CTextLabel ") and r == (190, 244, 260, 260)]
    check(len(names) == 1 and ' text="Half-Sine"' in names[0],
          "wave name: set-param \"Mod Wave\" 3 shows Half-Sine after one pump (%s)" % names)
    device = [(t, r) for t, r in absolute_rects(s.cmd("tree")) if t.startswith("KV01OptionMenuMIDIDevice ")]
    check(len(device) == 1 and 'inputs device="None"' in device[0][0], "device menu: shows None (%s)" % device)
    if len(device) == 1:
        pointer = Pointer(s)
        r = device[0][1]
        pointer.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        menu = [t for t, _ in absolute_rects(s.cmd("tree")) if t.startswith("COptionMenu2 ") and "popup=" in t]
        check(len(menu) == 1 and menu[0].split("entries=")[1].split()[0].startswith("None:")
              and "|" not in menu[0].split("entries=")[1].split()[0], "device menu: lists only None (%s)" % menu)
        if len(menu) == 1:
            l, t, _, _ = [float(v) for v in menu[0].split("popup=")[1].split()[0].split(",")]
            row = float(menu[0].split("rowheight=")[1].split()[0])
            pointer.click(l + 10, t + row / 2)
        device = [t for t, _ in absolute_rects(s.cmd("tree")) if t.startswith("KV01OptionMenuMIDIDevice ")]
        check(len(device) == 1 and 'device="None"' in device[0] and " error" not in device[0],
              "device menu: choosing None shows None (%s)" % device)
    s.quit()


def switches(root):
    """L01 Forced Release: clicks switch 798 on and off, a vertical wheel notch toggles it,
    a horizontal one does nothing. The Keys switch writes its preference and shows it
    again after the editor is reopened."""
    s = Interactive(root)
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    button, rect = find(tree, "KV01OnOffButton", FORCED_RELEASE)
    check(button is not None and " on=0 " in button + " ", "switches: L01 on 0/active/798, off (%s)" % button)
    keys = [(text, r) for text, r in absolute_rects(tree)
            if text.startswith("KV01OnOffButton ") and " pref=1;1;showKeys" in text]
    check(len(keys) == 1, "switches: one Keys switch bound to showKeys (%s)" % keys)
    if rect is None or len(keys) != 1:
        s.quit()
        return
    pointer = Pointer(s)

    def release():
        return s.cmd('get-param "L01 Forced Release"')

    x, y = (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2
    pointer.click(x, y)
    check(release() == ["1.000000"], "switches: a click gives 1.000000 (%s)" % release())
    pointer.click(x, y)
    check(release() == ["0.000000"], "switches: a second click gives 0.000000 (%s)" % release())
    pointer.click(x, y, 4)
    check(release() == ["1.000000"], "switches: a vertical wheel notch toggles (%s)" % release())
    pointer.click(x, y, 6)
    check(release() == ["1.000000"], "switches: a horizontal one does not (%s)" % release())

    key_rect = keys[0][1]
    config = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", ".config")
    pointer.click((key_rect[0] + key_rect[2]) / 2, (key_rect[1] + key_rect[3]) / 2)
    s.cmd("wait 100")
    shown = subprocess.run(["jq", "-c", ".showKeys", config], capture_output=True, text=True, timeout=20).stdout
    check(shown.strip() == "1", "switches: Keys writes \"showKeys\":1 to %s (%r)" % (config, shown))
    s.cmd("close")
    s.cmd("reopen")
    s.cmd("wait 150")
    s.cmd("pump")
    tree = s.cmd("tree")
    keys = [(text, r) for text, r in absolute_rects(tree)
            if text.startswith("KV01OnOffButton ") and " pref=1;1;showKeys" in text]
    check(len(keys) == 1 and " on=1 " in keys[0][0], "switches: after reopen Keys is on (%s)" % keys)
    shot = os.path.join(WORK, "keys.png")
    s.cmd("wait 100")
    s.cmd("screenshot " + shot)
    if keys and os.path.exists(shot):
        r = keys[0][1]
        colour = pixels(shot, 560)(r[0] + 6, (r[1] + r[3]) / 2)
        check(len(colour) == 3 and all(abs(a - b) <= 4 for a, b in zip(colour, (0xF0, 0xB0, 0x30))),
              "switches: after reopen Keys is drawn in its on colour (%s)" % (colour,))
    else:
        check(False, "switches: screenshot after reopen")
    s.quit()


FILE_NAME = "2,65535,146"
PROGRAMS = ("Acoustic Bass|Clarinet|Drum Kit|Electric Guitar|Flute|Guitar|Harpsichord|Horn|Oboe|Organ|Piano|Sine|"
            "Synthesizer|Synthesizer Bass|Trumpet|User|Vibraphone|Violin")


def file_menu(root):
    """The program menu lists empty, import and reload, then the bank's programs in a sub-menu;
    a program chosen by the pointer reaches the engine and the menu shows its name."""
    s = Interactive(root)
    s.cmd("wait 100")
    s.cmd("pump")
    menu, rect = find(s.cmd("tree"), "CFileMenu", FILE_NAME)
    programs = "|".join("%s:%d" % (name, i) for i, name in enumerate(PROGRAMS.split("|")))
    check(menu is not None and " entries=empty:-2|import:-3|reload:-4|-:0|Daskell:-1{%s} " % programs in menu + " ",
          "file menu: empty, import, reload, a separator, then Daskell with its programs (%s)" % menu)
    if rect is None:
        s.quit()
        return
    win = str(int(s.editor, 16))

    def xdo(*args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)

    def move(x, y):
        xdo("mousemove", "--window", win, int(x), int(y))
        s.cmd("wait 60")

    def click(x, y):
        move(x, y)
        xdo("click", 1)
        s.cmd("wait 120")
        s.cmd("pump")

    def menu_at(r):
        """The line of the program menu at that rectangle."""
        return next((t for t, q in absolute_rects(s.cmd("tree")) if t.startswith("CFileMenu ") and q == r), None)

    def open_list():
        """Opens the menu; the popup's rectangle and row height, or None."""
        click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        s.cmd("wait 100")
        line = menu_at(rect)
        popup = re.search(r" popup=(\S+) rowheight=(\S+)", line or "")
        check(popup is not None, "file menu: the list opens (%s)" % line)
        return ([float(v) for v in popup.group(1).split(",")], float(popup.group(2))) if popup else (None, 0)

    def shown():
        line, _ = find(s.cmd("tree"), "CFileMenu", FILE_NAME)
        m = re.search(r' text="([^"]*)"', line or "")
        return m.group(1) if m else line

    def heard(text):
        log = root.read("CastineEngine_gui-harness.log") or ""
        return "Engine::onCTRLCommand (0,2,146,%s)" % text in log

    # Empty: the first row.
    popup, height = open_list()
    if popup:
        click(popup[0] + 10, popup[1] + 1 + 0.5 * height)
        check(shown() == "empty" and heard("empty,,0"), "file menu: empty empties slot 0 and shows empty (%s)" % shown())

        def preset_shown():
            line, _ = find(s.cmd("tree"), "CPresetMenu", "2,65535,149")
            m = re.search(r' text="([^"]*)"', line or "")
            return m.group(1) if m else line
        for _ in range(100):
            if preset_shown() == "-":
                break
            s.cmd("wait 20")
            s.cmd("pump")
        check(preset_shown() == "-", "file menu: the emptied slot's preset menu names no preset (%r)" % preset_shown())
        # The emptied slot's page covers the panels: its own program menu loads the next one.
        covers = [q for t, q in absolute_rects(s.cmd("tree")) if t.startswith("CFileMenu ") and
                  (" did=%s " % FILE_NAME) in t + " " and " visible " in t and q != rect]
        check(len(covers) == 1, "file menu: the empty slot's page has a program menu of its own (%s)" % covers)
        if covers:
            rect = covers[0]

    # Violin, after empty: a change within one bank keeps the values of same-named
    # parameters, so from User it would keep User's instrument 0.
    # The pointer rests on the bank's row (the fifth, after the separator) until
    # its programs open beside it; scrolled to the end, Violin is their last row.
    popup, height = open_list()
    if popup:
        # A pointer's first move over a view only enters it: a second one hovers the row.
        for dx in (10, 12):
            move(popup[0] + dx, popup[1] + 1 + 4.5 * height)
        line = menu_at(rect)
        sub = re.search(r" subpopup=(\S+)", line or "")
        check(sub is not None, "file menu: the Daskell row opens its programs (%s)" % line)
        if sub:
            left, top, right, bottom = [float(v) for v in sub.group(1).split(",")]
            move(left + 10, bottom - 0.5 * height)
            for _ in range(3 * len(PROGRAMS.split("|"))):
                xdo("click", 5)
                s.cmd("wait 30")
            s.cmd("screenshot " + os.path.join(WORK, "programs.png"))
            click(left + 10, bottom - 0.5 * height)
            s.cmd("wait 100")
            s.cmd("pump")
            value = s.cmd('get-param "L01 Instrument"')
            check(heard("load,Violin,1201"), "file menu: the engine loads Violin of bank 1201")
            check(value == ["1.000000"],
                  "file menu: choosing Violin, get-param \"L01 Instrument\" prints 1.000000 (%s)" % value)
            check(shown() == "Violin", "file menu: shows Violin (%s)" % shown())
    s.quit()


def failures():
    # A missing or malformed GUI file: no view, the user is told, and the engine keeps answering.
    for what, text in (("missing GUI file", None), ("malformed GUI file", '<?xml version="1.0"?>\n<GUI w="560"')):
        root = make_root(STAGE, WORK)
        gui = os.path.join(root.product, "gui", "Daskell.xml")
        os.remove(gui)
        if text is not None:
            with open(gui, "w") as f:
                f.write(text)
        # The message goes to standard output only where no dialog program could show it.
        env = path_without_dialogs(pinned_env(root), os.path.join(WORK, "no-dialogs"))
        r = Run(["--product", root.product, "--get-param", "Mod Level"], env)
        log = root.read("CastineEngine_gui-harness.log") or ""
        check(r["rc23"] == "2" and r["rc10"] == "0" and r["param_value"] == "39.000000",
              "%s: rc23=%s, the engine answers (%s)" % (what, r["rc23"], r["param_value"]))
        everything = r.out + r.err + log
        check("Tessiv Info:Castine Engine:Unable to build the UI for this product, please reinstall" in everything,
              "%s: the user is told" % what)
        named = [l for l in log.splitlines() if "E:" in l and "editor file " in l and "Daskell.xml: " in l]
        check(len(named) == 1, "%s: one line names the file and the reason (%s)" % (what, named))

    # A GUI file without a GUI root: made, but not opened.
    root = make_root(STAGE, WORK)
    with open(os.path.join(root.product, "gui", "Daskell.xml"), "w") as f:
        f.write('<?xml version="1.0"?>\n<Window w="560" h="320"/>\n')
    r = Run(["--product", root.product], pinned_env(root))
    log = root.read("CastineEngine_gui-harness.log") or ""
    check(r["rc25"] == "2" and r["rc10"] == "0", "no GUI root: rc25=%s rc10=%s" % (r["rc25"], r["rc10"]))
    check("no GUI??" in r.out + r.err + log, "no GUI root: \"no GUI??\" logged")

    # No display: op 25 refuses and nothing is registered.
    root = make_root(STAGE, WORK)
    env = pinned_env(root)
    env.pop("DISPLAY", None)
    r = Run(["--product", root.product], env)
    check(r["rc23"] == "0" and r["rc25"] == "2" and r["rc10"] == "0",
          "no display: rc23=%s rc25=%s rc10=%s" % (r["rc23"], r["rc25"], r["rc10"]))
    check(not requests(r.host, (0x200C,)), "no display: no descriptor registered")

    # The generic editor registers, maps and paints like the product's own; the operator
    # panels and the feedback are the product editor's panels, so only what the file itself
    # holds is compared: the titles and the Instrument knob with its caption (the switches
    # and the MIDI device menu in the title strip are the product editor's own elements).
    root = make_root(STAGE, WORK)
    shot = os.path.join(WORK, "generic.png")
    r = Run(["--product", root.product, "--view", 1, "--idles", 3, "--screenshot", shot], pinned_env(root))
    check(r["rc25"] == "0" and len(requests(r.host, (0x200C, 0x200E))) == 4,
          "--view 1: descriptor and timers registered (%s)" % requests(r.host, (0x200C, 0x200E)))
    if os.path.exists(shot):
        n = 0
        # The operator titles and the Instrument knob stand in layer 1's rule container,
        # which the generic editor does not build: the product's name is compared.
        for i, (l, t, w, h) in enumerate(((0, 0, 164, 24),)):
            crops = []
            for j, image in enumerate((shot, GOLDEN)):
                crops.append(os.path.join(WORK, "generic-crop%d-%d.png" % (i, j)))
                subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, l, t), "+repage", crops[-1]],
                               capture_output=True)
            d = differing(crops[0], crops[1])
            n = d if d < 0 or n < 0 else n + d
        check(0 <= n <= 560 * 24 * 0.005, "--view 1: painted like the product editor (%d pixels differ)" % n)
    else:
        check(False, "--view 1: mapped and painted (%s)" % r["screenshot_error"])


def second_start(root):
    """A second start on the HOME of the first (its preset database made): what the
    editor paints once listed is what a whole repaint paints (the Programs page left and
    shown again): a list laid out at its first paint leaves no stale scroll bar."""
    s = Interactive(root)
    tree = lambda: " ".join(s.cmd("tree"))
    check(s.until(lambda: all(word in tree() for word in LISTED.split())), "second start: the lists are filled")
    for _ in range(5):
        s.cmd("wait 50")
        s.cmd("pump")
    first = os.path.join(WORK, "second-start.png")
    s.cmd("screenshot " + first)
    tabs = sorted(r for t, r in shown_rects(s.cmd("tree")) if t.startswith("CTabButton ") and r[1] >= 320)
    check(len(tabs) == 5, "second start: five page tabs (%d)" % len(tabs))
    if len(tabs) == 5:
        for tab in (tabs[2], tabs[0]):
            s.click((tab[0] + tab[2]) / 2, (tab[1] + tab[3]) / 2)
            for _ in range(5):
                s.cmd("wait 50")
                s.cmd("pump")
        again = os.path.join(WORK, "second-start-repainted.png")
        s.cmd("screenshot " + again)
        n = differing(first, again, "1%")
        check(n == 0, "second start: the first paint is the whole repaint's (%d pixels differ: %s, %s)"
              % (n, first, again))
        n = differing(first, README_PICTURE)
        check(0 <= n <= 560 * 600 * 0.0005, "second start: docs/editor.png is this start's picture too (%d pixels"
              " differ)" % n)
        # Two starts paint the same picture: nothing in it hangs on the order in which
        # the lists were filled.
        opened = os.path.join(WORK, "d.png")
        n = differing(opened, first, "1%")
        check(n == 0, "second start: the first start's picture, pixel for pixel (%d pixels differ: %s, %s)"
              % (n, opened, first))
    s.quit()


def main():
    root = make_root(STAGE, WORK)
    opens(root)
    second_start(root)
    both_ways(make_root(STAGE, WORK))
    knob_gestures(make_root(STAGE, WORK))
    wave_choices(make_root(STAGE, WORK), False)
    wave_choices(make_root(STAGE, WORK), True)
    switches(make_root(STAGE, WORK))
    wave_name_and_device_menu(make_root(STAGE, WORK))
    file_menu(make_root(STAGE, WORK))
    failures()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
