#!/usr/bin/env python3
"""gui-harness product on the staged quorvella Daskell system folder: every program of
the bank, chosen one after the other from the program menu by the pointer in one
editor, plays as it does when a session starts with it. The menu shows the program, and
so does the preset menu whatever loaded it (at start, after a preset it loaded itself,
after the program menu);
each value the program stores reads back through its host parameter, or, where the
host has none, is what the saved session holds; and castine-probe renders the saved
session bit for bit as it renders a fresh engine whose session names the program.

usage: programs_check.py HARNESS PROBE STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

HARNESS, PROBE, STAGE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, LSAN, SLOWDOWN, make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, find, float_samples, pinned_env  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
FILE_NAME = "2,65535,146"
PRESET_NAME = "2,65535,149"
# A melodic note and the bass drum of the drum kit, both released before the end.
EVENTS = ["0 on 60 100", "0 on 36 100", "0.2s off 60", "0.2s off 36"]


def bank_programs(path):
    """{name: {parameter: stored value}} and {parameter: host number} of the bank."""
    programs, host = {}, {}
    for program in ET.parse(path).getroot().iter("Program"):
        programs[program.get("name")] = {int(p.get("id")): float(p.get("value")) for p in program.iter("Param")}
        for h in program.iter("HostParams"):
            source, target = int(h.get("source_id")), int(h.get("destination_id"))
            for i in range(int(h.get("size", "1"))):
                host.setdefault(target + i, source + i)
    return programs, host


def session_slot(path):
    """The first Slot element of a saved session (the engine's packed chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    text = zlib.decompress(data[8:]) if data[:4] == b"CEXK" else data
    return ET.fromstring(text.rstrip(b"\0").decode("utf-8")).find("Slot")


def peak(path):
    """The largest sample of a 32-bit float WAV as castine-probe writes it."""
    return max((abs(v) for v in float_samples(path)), default=0.0)


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def entries(text):
    """A menu line's entries=… as [(title, [sub-entries])], sub-menus nested."""
    items, stack, title = [], [], ""
    for ch in text:
        if ch in "|{}":
            if title:
                items.append((title.rsplit(":", 1)[0], []))
            title = ""
            if ch == "{":
                stack.append(items)
                items = items[-1][1]
            elif ch == "}":
                items = stack.pop()
        else:
            title += ch
    if title:
        items.append((title.rsplit(":", 1)[0], []))
    return items


class Session(Driven):
    # The menu that menu() and choose() work on: the program menu unless told.
    menu_class, menu_did = "CFileMenu", FILE_NAME

    def menu(self):
        line, rect = find(self.cmd("tree"), self.menu_class, self.menu_did)
        return line or "", rect

    def preset(self):
        line, _ = find(self.cmd("tree"), "CPresetMenu", PRESET_NAME)
        m = re.search(r' text="([^"]*)"', line or "")
        return m.group(1) if m else None

    def field(self, name):
        m = re.search(r" %s=(\S+)" % name, self.menu()[0])
        return m.group(1) if m else None

    def wait_for(self, name, bound=40):
        """Idles until the menu line has that field; its value, or None."""
        for _ in range(bound):
            value = self.field(name)
            if value is not None:
                return value
            self.settle(50)
        return None

    def shown(self):
        m = re.search(r' text="([^"]*)"', self.menu()[0])
        return m.group(1) if m else None

    def choose(self, row, bank_row, count):
        """Opens the menu, rests on the bank's row until its programs open, brings the
        program's row under the pointer (wheel notches when it is scrolled away) and
        clicks it. False when a step did not show."""
        _, rect = self.menu()
        self.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        popup = self.wait_for("popup")
        height = float(self.field("rowheight") or 0)
        if popup is None or height <= 0:
            return False
        pl, pt, pr, pb = [float(v) for v in popup.split(",")]
        # Resting on the bank's row opens its programs; a click there does too.
        if not self.steer("hovered", bank_row, (pl + 10, pt, pb), height, 4):
            return False
        sub = self.wait_for("subpopup", 10)
        if sub is None:
            self.xdo("click", 1)
            sub = self.wait_for("subpopup")
        if sub is None:
            return False
        sl, st, _, sb = [float(v) for v in sub.split(",")]
        if not self.steer("subhovered", row, (sl + 10, st, sb), height, 6 * count):
            return False
        self.xdo("click", 1)
        self.settle()
        return True

    def steer(self, field, row, column, height, steps):
        """Moves the pointer down the list's column (x, top, bottom) until the row the
        tree names under `field` is `row`; beyond the list's edges a notch per row still
        to go scrolls it, however far a notch goes. False when it never got there."""
        x, top, bottom = column
        y = top + 0.5 * height
        for step in range(steps):
            # The first move over a view only enters it; a second hovers the row.
            self.move(x + step % 2, y)
            self.move(x + 2 + step % 2, y)
            hovered = int(self.field(field) or -1)
            if hovered == row:
                return True
            if hovered < 0:
                y = (top + bottom) / 2
                continue
            wanted = y + (row - hovered) * height
            if top + 1 <= wanted <= bottom - 1:
                y = wanted
            else:
                y = min(max(wanted, top + 0.5 * height), bottom - 0.5 * height)
                self.xdo("click", "--repeat", abs(row - hovered), "--delay", 20, 5 if row > hovered else 4)
                self.cmd("wait 30")
        return False


def main():
    root = make_root(STAGE, WORK)
    programs, host = bank_programs(root.bank())
    with open(os.path.join(root.product, "default.castinex"), encoding="utf-8") as f:
        shipped = f.read()
    check('name="User"' in shipped, "the shipped session starts with User")
    # A second folder whose session starts with each program in turn: the reference.
    fresh = make_root(STAGE, WORK)
    s = Session([HARNESS, "product", "--product", root.product, "--interactive"], pinned_env(root, WORK, SOURCE))
    s.settle()
    line, rect = s.menu()
    listed = re.search(r" entries=(.*\})", line)
    check(rect is not None and listed is not None, "the program menu is there (%s)" % line[:200])
    if rect is None or listed is None:
        s.quit()
        return
    top, _, inner = listed.group(1).partition("{")
    bank_row = [e.rsplit(":", 1)[0] for e in top.split("|")].index("Daskell")
    order = [e.rsplit(":", 1)[0] for e in inner.rstrip("}").split("|")]
    check(sorted(order) == sorted(programs), "the menu lists the bank's %d programs (%s)" % (len(programs), order))

    # The preset menu: the session's program at start; Instrument > Piano from it.
    check(s.preset() == "User", "the preset menu names the program at start (%s)" % s.preset())
    s.menu_class, s.menu_did = "CPresetMenu", PRESET_NAME
    listed = re.search(r" entries=(.*?) color=", s.menu()[0])
    tops = entries(listed.group(1) if listed else "")
    instrument = [t for t, _ in tops].index("Instrument") if "Instrument" in [t for t, _ in tops] else -1
    pianos = [t for t, _ in tops[instrument][1]] if instrument >= 0 else []
    check("Piano" in pianos and s.choose(pianos.index("Piano"), instrument, len(pianos)),
          "Preset > Instrument > Piano chosen by the pointer (%s)" % tops)
    s.menu_class, s.menu_did = "CFileMenu", FILE_NAME
    check(s.until(lambda: s.shown() == "Piano"), "the preset loads Piano (%s)" % s.shown())
    check(s.preset() == "Piano", "the preset menu names its preset (%s)" % s.preset())

    # In the menu's order, starting from User: each neighbour stores other values.
    for name in order:
        chosen = s.choose(order.index(name), bank_row, len(order))
        check(chosen, "%s: chosen by the pointer" % name)
        if not chosen:
            continue
        for _ in range(40):
            if s.shown() == name:
                break
            s.settle(50)
        check(s.shown() == name, "%s: the menu shows it (%s)" % (name, s.shown()))
        check(s.preset() == name, "%s: the preset menu names it too (%s)" % (name, s.preset()))
        log = root.read("CastineEngine_gui-harness.log") or ""
        check("Engine::onCTRLCommand (0,2,146,load,%s,%d)" % (name, BANK_ID) in log, "%s: the engine loads it" % name)

        saved = os.path.join(WORK, "%s.session" % name.replace(" ", "_"))
        s.cmd("save-chunk " + saved)
        slot = session_slot(saved)
        stored = {int(p.get("id")): float(p.get("value")) for p in slot.iter("Param")}
        check(slot.get("name") == name, "%s: the saved session names it (%s)" % (name, slot.get("name")))
        wrong = []
        for number, value in sorted(programs[name].items()):
            if number in host:
                got = float(s.cmd("get-param %d" % host[number])[0])
            else:
                got = stored.get(number, value)
            if got != value:
                wrong.append((number, value, got))
        check(not wrong, "%s: every stored value holds (parameter, stored, read: %s)" % (name, wrong))

        loaded, started = os.path.join(WORK, "chosen.wav"), os.path.join(WORK, "started.wav")
        fresh.replace("default.castinex", shipped.replace('name="User"', 'name="%s"' % name).encode("utf-8"))
        rcs = renders([(root, ["--chunk", saved], loaded), (fresh, [], started)])
        check(rcs == [0, 0], "%s: both renders run (%s)" % (name, rcs))
        if rcs != [0, 0]:
            continue
        check(peak(started) > 0.01, "%s: the program sounds (peak %g)" % (name, peak(started)))
        check(same_bytes(loaded, started), "%s: the saved session renders what the program renders at start-up" % name)

    rc, _, err = s.quit()
    check(rc == 0, "quits (exit %s)" % rc)
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])


def renders(runs):
    """castine-probe render of the notes for each (root, options, WAV) at once; the exit codes."""
    running = []
    for where, options, out in runs:
        args = [PROBE, "render", "--product", where.product] + options + ["--events", script(), "--seconds", "0.3",
                                                                          "--out", out]
        running.append(subprocess.Popen(args, env=where.env(LSAN_OPTIONS="suppressions=" + LSAN), cwd=where.base,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
    codes = []
    for p in running:
        _, err = p.communicate(timeout=110 * SLOWDOWN)
        if p.returncode != 0:
            print(err[-3000:])
        codes.append(p.returncode)
    return codes


def script():
    path = os.path.join(WORK, "notes.txt")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("\n".join(EVENTS) + "\n")
    return path


main()
if FAILURES:
    print("%d check(s) failed; files kept in %s" % (len(FAILURES), WORK))
    sys.exit(1)
print("all checks passed")
shutil.rmtree(WORK, ignore_errors=True)
