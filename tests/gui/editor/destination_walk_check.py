#!/usr/bin/env python3
"""The matrix's destination menu of the shipped Daskell editor on one factory program, by
the pointer at zoom 1: the program is loaded into the slot, a matrix row is made with the
"+" and its source set to CC 1, and then every destination the row's menu offers is chosen
in turn (its path walked by hovering, its entry clicked) and a note is taken with CC 1 at
0 and at 127, the row as the editor made it (its Math, Amount and Inv untouched: a
destination at the top of its range, a full level, must get a math that moves it). Each
offered destination must change the note: the two takes are rendered
exactly by the harness from a new instance's running state, so any difference counts and
two identical takes mean a destination that moves nothing. The menu is read whole before
the walk. What it leaves out (what the program cannot move, as the editor's "destinations"
answer names it) is walked too, by a links text that names it in the row's place: each
must leave the note as it is, or the menu hides a destination that acts. The counts of
both are printed.

A state (after the program, ":" and host parameters as NAME=VALUE between ","; or "L2"
for layer 2 switched on by the pointer on the Voice page, its menu on the user patch)
walks the menu of that state: the program's own destinations and those a change of
layer adds or takes away.

The note is middle C on a melodic program; on the drum kit it is a key of the drum that
the destination belongs to (its group in the menu: "Bass drum", "Snare", "Tom", "Cymbal",
"Hi-hat", or that drum's layer), the snare's for the rest. Each take holds the key a
quarter of a second with a quarter of a second of its release.

Then every offered destination takes the other kinds of source by the editor's own
road for a new row (its "add-link" answer, the defaults a source's assign menu gives the
row): velocity (takes at velocities 40 and 127) and step sequence 1, switched on and
drawn flat (takes at 30 % and at the top), each where the source menu offers that source
for the destination (its modulation flags); either take must differ from the same take
without the row.

Every destination is walked: a program's walk takes well under a minute even in a
sanitized tree, so nothing is sampled. A destination listed in EXPECTED (each with why)
may still fail: it is reported, as it is once it acts, so that the table can shrink.

usage: destination_walk_check.py PROGRAM[:STATE] HARNESS STAGE_DIR SOURCE_DIR (PROGRAM's
blanks written as "_")
Run under xvfb-run -a; wants the system's numpy.
"""
import os
import shutil
import sys

# "Drum_Kit" names the program "Drum Kit".
PROGRAM, _, STATE = sys.argv[1].replace("_", " ").partition(":")
STATE = [part for part in STATE.split(",") if part]
CASE = PROGRAM + (" (%s)" % ", ".join(STATE) if STATE else "")
sys.argv = sys.argv[:1] + sys.argv[2:]
HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modulation_page_check as mp  # noqa: E402  (its session, menus and WORK)
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import FAILURES, check, field, layer2_on  # noqa: E402

WORK = mp.WORK
# Offered destinations that may still move nothing, by (program, menu path): why.
EXPECTED = {}
# Destinations that the chip makes act only in another state than the program's, by
# menu path: the host parameters that reach that state, set before the destination is
# walked and set back after. The OPLL's modulator releases only while its envelope is
# percussive, once it has decayed to its sustain level: within a short take only at a
# fast decay (Decay 0); a percussive envelope's release differs from the one it falls
# back to at Release 0. The carrier decays only towards a sustain level below the top.
STATES = {
    ("Modulator", "Percussive"): (("Mod Release", 8), ("Mod Decay", 0)),
    ("Modulator", "Release"): (("Mod EnvPerc", 1), ("Mod Decay", 0)),
    ("Carrier", "Decay"): (("Car Sustain", 10),),
}
# The matrix's column widths (page-modulation.xml) and its row height.
COLUMNS = (102, 100, 46, 88, 18, 18)
ROW = 20


class Session(mp.Session):
    def popup(self):
        return next((t for t, _ in self.views("COptionMenu2") if " popup=" in t), "")

    def inner(self):
        views = self.views("KV01ModulationLinksInnerView")
        return views[0][1] if views else None

    def open_cell(self, column):
        """Clicks the first row's cell until its menu is up; the menu's line, or ''."""
        r = self.inner()
        x = r[0] + sum(COLUMNS[:column]) + COLUMNS[column] / 2
        for _ in range(20):
            self.click(x, r[1] + ROW / 2)
            line = self.popup()
            if line:
                return line
            self.settle(100)
        return ""

    def hover(self, line, level, name):
        """Hovers the entry of the popup at that level; the menu's line after, or ''
        when the entry is not there."""
        shown = mp.titles(line, level)
        if name not in shown:
            return ""
        r = mp.box(line, "popup" if level == 0 else "sub%d" % level)
        height = float(field(line, "rowheight"))
        y = r[1] + (shown.index(name) + 0.5) * height
        self.move(r[0] + 20, y, 40)
        self.move(r[0] + 21, y, 40)
        self.settle(60)
        return self.popup()

    def choose(self, column, path):
        """Walks the cell's menu along path and clicks its last entry; True when every
        step was offered."""
        line = self.open_cell(column)
        for level, name in enumerate(path):
            if level == len(path) - 1:
                shown = mp.titles(line, level)
                if name not in shown:
                    break
                r = mp.box(line, "popup" if level == 0 else "sub%d" % level)
                self.click(r[0] + 20, r[1] + (shown.index(name) + 0.5) * float(field(line, "rowheight")))
                return True
            line = self.hover(line, level, name)
            if not line:
                break
        self.key("Escape")
        self.settle()
        return False

    def leaves(self, line, level, path, out):
        """The menu's leaves below path (hovered in turn), as paths."""
        for name in mp.titles(line, level):
            if name in ("None", "-", ""):
                continue
            after = self.hover(line, level, name)
            sub = mp.titles(after, level + 1) if " sub%d=" % (level + 1) in after else []
            if sub:
                self.leaves(after, level + 1, path + [name], out)
            else:
                out.append(path + [name])
            line = after or line

    def offered(self):
        line = self.open_cell(1)
        out = []
        if line:
            self.leaves(line, 0, [], out)
        self.key("Escape")
        self.settle()
        return out

    def modflags(self):
        """The slot's destinations' modulation flags, by code name."""
        out = {}
        for line in self.cmd("destinations"):
            if line.startswith("modflags="):
                flags, _, name = line.partition(" name=")
                out[name] = int(flags[len("modflags="):])
        return out

    def take(self, key, velocity):
        path = os.path.join(WORK, "take.wav")
        self.cmd("take %s %d %d %d %d fresh" % (path, key, velocity, mp.EXACT_HOLD, mp.EXACT_TAIL))
        _, audio = mp.wavcheck.read_wav(path)
        os.remove(path)
        return audio

    def steps(self, value):
        """Step block 0 drawn flat at value (of 0..127), its 32 steps."""
        path = os.path.join(WORK, "steps.bin")
        with open(path, "wb") as f:
            f.write(bytes.fromhex("00007F0020000000") + bytes(24) + bytes([value] * 32))
        self.cmd("set-custom-data %s 0 %s" % (mp.STEPS, path))
        return self.until(lambda: mp.steps_of(self.block(mp.STEPS), 32) == [value] * 32)

    def step_on(self):
        """Step sequence 1's panel added from the modulators' add menu and switched On
        (its slot's parameter 1280 is no host parameter: the panel's switch sets it)."""
        if not self.add_modulator("Step sequence"):
            check(False, "%s: \"Step sequence 1\" chosen from the add menu" % CASE)
            return False
        on = []
        self.until(lambda: bool(on.extend(r for t, r in self.views("KV01OnOffButton") if " did=0,65535,1280 " in t)
                                or on))
        if not on:
            check(False, "%s: the step panel's On switch shows" % CASE)
            return False
        r = on[0]
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
        lit = self.until(lambda: any(field(t, "on") == "1" for t, _ in self.views("KV01OnOffButton")
                                     if " did=0,65535,1280 " in t))
        check(lit, "%s: a click switches step sequence 1 On" % CASE)
        return lit

    def layer2_on(self):
        """Layer 2's On clicked on the Voice page, its menu on the user patch."""
        self.page("Voice")
        check(layer2_on(self, CASE), "%s: layer 2 is on" % CASE)
        self.cmd('set-param "L02 Instrument" 0')
        self.settle(300)


def key_for(path):
    if PROGRAM != "Drum Kit":
        return 60
    group = path[1] if path[0] == "Layers" else path[0]
    return mp.DRUM_KEYS.get(group, 38)


def walk_left_out(s, offered):
    """Every destination the menu leaves out, named by a links text in the row's place,
    leaves the note as it is, the row plain and inverted: a few dozen rows at a time (a
    note that moves is walked row by row to name the destination)."""
    known = s.destinations()
    acting = [name for name, inert in known if not inert]
    events = [name for name, inert in known if inert and name in mp.EVENTS]
    left_out = [name for name, inert in known if inert and name not in mp.EVENTS]
    check(len(acting) == offered, "%s: the menu offers what acts: %d offered, %d of %d destinations acting (%s)"
          % (CASE, offered, len(acting), len(known), "; ".join(acting)))
    row = s.links()[0] if s.links() else ""
    parts = row.split(";")
    check(any(p.upper().startswith("DESTINATION=") for p in parts), "%s: a row to copy (%s)" % (CASE, row))
    if not row:
        return

    def line(name, inverted):
        out = []
        for p in parts:
            key = p.split("=", 1)[0].upper()
            out.append("DESTINATION=" + name if key == "DESTINATION" else ("INV=%d" % inverted if key == "INV" else p))
        return ";".join(out)

    def keys_of(names):
        return [60] if PROGRAM != "Drum Kit" else sorted({mp.drum_key(n) for n in names})

    moved = s.moving_rows(left_out, line, keys_of, 24, CASE)
    print("%s: %d destinations acting, %d offered; %d left out (%d of them events, never offered: %s), "
          "%d of those move the note: %s" % (CASE, len(acting), offered, len(left_out) + len(events), len(events),
                                             ", ".join(events), len(moved), "; ".join(moved) or "none"))
    check(not moved, "%s: every destination the menu leaves out moves nothing; these move the note: %s"
          % (CASE, moved))


# Sources beside CC 1, each with its source menu's flags, the two values its takes are
# made at and how a value is set (a take's velocity, or the steps drawn flat).
SOURCES = (("Velocity", "POLYVEL", 0x1, (40, 127)), ("Step 1", "STEP0", 0xC0, (38, 127)))


def walk_sources(s, made):
    """Every offered destination, by the code name its CC 1 row named, takes each source
    the source menu offers it, the row as the editor makes it: a take at one of the two
    values differs from the same take without the row."""
    flags = s.modflags()
    for label, code, mask, values in SOURCES:
        stepped = code.startswith("STEP")
        if stepped and not s.step_on():
            continue

        def takes(key):
            out = []
            for value in values:
                if stepped:
                    check(s.steps(value), "%s: step block 0 drawn flat at %d" % (CASE, value))
                out.append(s.take(key, 100 if stepped else value))
            return out

        def differs(key, without):
            for at, value in enumerate(values):
                if stepped:
                    s.steps(value)
                if not mp.numpy.array_equal(s.take(key, 100 if stepped else value), without[at]):
                    return True
            return False

        check(s.write_links([]), "%s: the links emptied" % CASE)
        plain = {}
        dead, walked = [], 0
        for path, name in made:
            if not name or not flags.get(name, 0) & mask:
                continue
            key = key_for(path)
            state = STATES.get(tuple(path), ())
            saved = []
            for parameter, value in state:
                saved.append((parameter, s.cmd('get-param "%s"' % parameter)[0]))
                s.cmd('set-param "%s" %s' % (parameter, value))
            s.settle(100 if saved else 0)
            s.write_links([])
            if (key, state) not in plain:
                plain[(key, state)] = takes(key)
            s.cmd("add-link %s %s" % (code, name))
            if s.until(lambda: len(s.links()) == 1):
                walked += 1
                if not differs(key, plain[(key, state)]):
                    dead.append("%s (%s)" % (" > ".join(path), s.links()[0]))
            else:
                check(False, "%s: %s to %s made as a row (%s)" % (CASE, label, name, s.links()))
            for parameter, value in saved:
                s.cmd('set-param "%s" %s' % (parameter, value))
            s.settle(100 if saved else 0)
        s.write_links([])
        print("%s: %s reaches %d of %d destinations it is offered for" % (CASE, label, walked - len(dead), walked))
        check(walked > 0 and not dead, "%s: %s reaches every destination it is offered for; these not: %s"
              % (CASE, label, dead))


def main():
    root = make_root(STAGE, WORK)
    s = Session(root)
    s.cmd("load-program 0 %d %s" % (BANK_ID, PROGRAM))
    s.settle(300)
    for part in STATE:
        if part == "L2":
            s.layer2_on()
        else:
            name, _, value = part.partition("=")
            s.cmd('set-param "%s" %s' % (name, value))
            s.settle(200)
    s.page("Modulation")
    check(s.until(lambda: s.inner() is not None), "%s: the Modulation page shows the matrix" % PROGRAM)
    # The "+" sits below the last row.
    r = s.inner()
    s.click(r[0] + 361, r[1] + ROW / 2)
    check(s.until(lambda: s.rows() == 1), "%s: the \"+\" adds a row (%d)" % (PROGRAM, s.rows()))
    check(s.choose(0, ["MIDI", "CC 0-31", "CC 1 Mod wheel"]), "%s: CC 1 chosen as the row's source" % PROGRAM)
    destinations = s.offered()
    check(len(destinations) > 0, "%s: the destination menu offers %d destinations" % (CASE, len(destinations)))
    print("offered: " + "; ".join(" > ".join(p) for p in destinations))
    s.screenshot(os.path.join(WORK, "matrix.png"))
    dead, acted, made = [], 0, []
    for path in destinations:
        before = s.links()
        if not s.choose(1, path) or not s.until(lambda: s.links() != before and len(s.links()) == 1):
            check(False, "%s: %s chosen for the row (%s)" % (PROGRAM, " > ".join(path), s.links()))
            continue
        key = key_for(path)
        saved = []
        for name, value in STATES.get(tuple(path), ()):
            saved.append((name, s.cmd('get-param "%s"' % name)[0]))
            s.cmd('set-param "%s" %s' % (name, value))
        s.settle(100)
        # With the defaults the editor wrote: a destination at the top of its range
        # gets a math that moves it.
        moved = s.moves([key])
        for name, value in saved:
            s.cmd('set-param "%s" %s' % (name, value))
        s.settle(100 if saved else 0)
        name = " > ".join(path)
        made.append((path, s.links()[0].split(";")[1].partition("=")[2] if s.links() else ""))
        if (PROGRAM, name) in EXPECTED:
            print("%s  %s: %s (expected: %s)" % ("acts" if moved else "dead", PROGRAM, name,
                                                 EXPECTED[(PROGRAM, name)]))
            continue
        if moved:
            acted += 1
        else:
            dead.append("%s (%s)" % (name, s.links()[0].split(";")[1] if s.links() else "?"))
    print("%s: %d of %d offered destinations change key %s" % (CASE, acted, len(destinations),
                                                            "60" if PROGRAM != "Drum Kit" else "by drum"))
    check(not dead, "%s: every offered destination changes the note; these do not: %s" % (CASE, dead))
    walk_left_out(s, len(destinations))
    walk_sources(s, made)
    s.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
