#!/usr/bin/env python3
"""What the matrix leaves out moves nothing, on every factory program of the shipped
Daskell editor, without the pointer: one editor, each program loaded into the slot in
turn. The editor's "destinations" answer names what the slot's list holds and which of
those its acting rules find inert; the menu offers the rest (the destination walk holds
the menu to that answer by the pointer on a few programs). Every destination that any
program's list holds and this program's menu does not offer — inert by the rules, or
missing from the list — is named by a links row from CC 1 (plain and inverted), a few
dozen rows at a time, and a note taken with CC 1 at 0 and at 127 must not change; a
note that moves is walked row by row to name the destination. A destination that acts
but is left out of a program's list (a program that sets the parameter's starting
value, say) fails here.

The note is middle C; on the drum kit also the key of the drum a destination belongs
to (its name's prefix), the snare's for the rest. Takes are rendered exactly by the
harness from a new instance's running state: any difference counts.

usage: destination_complement_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a; wants the system's numpy.
"""
import os
import shutil
import sys

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modulation_page_check as mp  # noqa: E402  (its session and WORK)
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import FAILURES, check, shown_rects  # noqa: E402

WORK = mp.WORK
INSTRUMENTS = ["Violin", "Guitar", "Piano", "Flute", "Clarinet", "Oboe", "Trumpet", "Organ", "Horn",
               "Synthesizer", "Harpsichord", "Vibraphone", "Synthesizer Bass", "Acoustic Bass", "Electric Guitar"]
PROGRAMS = ["User"] + INSTRUMENTS + ["Sine", "Drum Kit"]
CHUNK = 80
MOD_LEVEL = 774


class Session(mp.Session):
    def settled_destinations(self, program):
        """The list once two reads a moment apart agree (the values that decide what is
        inert arrive after the program)."""
        self.settle(300)
        before = dict(self.destinations())
        for _ in range(50):
            self.settle(100)
            now = dict(self.destinations())
            if now and now == before:
                return now
            before = now
        check(False, "%s: the slot's destinations settle (%d)" % (program, len(before)))
        return before

    def knob_menu(self, number):
        """Whether a right click on the shown knob of that parameter opens its assign
        menu; None when no such knob shows."""
        knobs = [r for t, r in shown_rects(self.cmd("tree"))
                 if t.startswith("KV01Knob ") and " did=0,65535,%d " % number in t + " "]
        if not knobs:
            return None
        r = knobs[0]
        for _ in range(10):
            self.right_click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
            if self.assign_menu():
                self.key("Escape")
                return True
            self.settle(100)
        return False


def row(name, inverted):
    return "SOURCE=CC1;DESTINATION=%s;AMOUNT=1;MATH=REPLACE;INV=%d" % (name, inverted)


def keys_for(program, names):
    if program != "Drum Kit":
        return [60]
    return sorted({mp.drum_key(n) for n in names} | {60})


def main():
    root = make_root(STAGE, WORK)
    s = Session(root)
    lists = {}
    for program in PROGRAMS:
        s.cmd("load-program 0 %d %s" % (BANK_ID, program))
        lists[program] = s.settled_destinations(program)
    every = set()
    for known in lists.values():
        every |= set(known)
    every -= set(mp.EVENTS)
    # A sanity anchor: rows this check writes do reach the sound (a destination every
    # melodic program offers moves the note).
    s.cmd("load-program 0 %d Piano" % BANK_ID)
    s.settle(300)
    check(s.write_links([row("Voice Transpose", 0)]) and s.moves([60]),
          "a links row to an offered destination moves the note")
    for program in PROGRAMS:
        s.cmd("load-program 0 %d %s" % (BANK_ID, program))
        known = s.settled_destinations(program)
        offered = {n for n, inert in known.items() if not inert}
        left_out = sorted(every - offered)
        unlisted = sorted(n for n in left_out if n not in known)
        menu = s.knob_menu(MOD_LEVEL)
        check(menu is not False and (menu or program not in ("User", "Sine")),
              "%s: the modulator's Level knob shows and opens its assign menu (%s)" % (program, menu))
        moved = s.moving_rows(left_out, row, lambda names: keys_for(program, names), CHUNK, program)
        s.write_links([])
        print("%s: %d offered, %d left out (%d not in its list: %s), %d of those move the note: %s"
              % (program, len(offered), len(left_out), len(unlisted), "; ".join(unlisted) or "none", len(moved),
                 "; ".join(moved) or "none"))
        check(not moved, "%s: every destination the matrix leaves out moves nothing; these move the note: %s"
              % (program, "; ".join(moved)))
    s.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
