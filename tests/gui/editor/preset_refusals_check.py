#!/usr/bin/env python3
"""Refused preset loads and saves of the Daskell editor through libCastine, by the
pointer, on the staged product, with a dialog program whose message boxes stay open
until the check lets them go:

- a preset whose program the instrument lacks (a program no bank holds, or a bank this
  instrument does not have), chosen in the load dialog, is refused before anything is
  replaced: the preset menu keeps the edited preset's name, its values read back, a take
  of a note is the take before, sample for sample, and the box says which program;
- messages raised while one box is open (a blank-name save, a second refused load) are
  shown in turn as each box closes, none lost;
- a folder answered in the load dialog is refused with the editor's reason, without an
  import message;
- names that only look like the factory preset "User" (a trailing space, a no-break
  space) are refused as the factory name is;
- the same refused files dropped on the editor (a preset naming a missing program, a
  damaged preset, a saved state naming a missing program) raise the box the load dialog
  raises, each with its own cause; a listed preset naming a missing program, chosen in
  the browser, is refused without its row or menu entry marked as unreadable; a good
  preset dropped is named in the preset menu, and its "reload" reads it again;
- Find folds the case of every letter: "über" lists "Über Pad".

usage: preset_refusals_check.py HARNESS STAGE_DIR SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import programs_page_check as page  # noqa: E402
from programs_page_check import CHANGES, PRESET_NAME, WORK, Session, menu_rows, save_preset  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, check, fake_dialog_env, find, float_samples  # noqa: E402

NOTE_FRAMES = 11025

# Message boxes write their text to "shown" and stay open until "release" appears; file
# dialogs are the fixtures' fake program.
WAITING_ZENITY = r"""#!/bin/bash
box=
text=
for a; do
    case $a in
    --info|--error|--question) box=1 ;;
    --text=*) text=${a#--text=} ;;
    esac
done
if [[ -z $box ]]; then
    exec "%(fake)s" "$@"
fi
printf '%%s\n' "$text" >> "%(base)s/shown"
for ((i = 0; i < 6000; ++i)); do
    if [[ -e "%(base)s/release" ]]; then
        rm -f "%(base)s/release"
        exit 0
    fi
    sleep 0.05
done
exit 1
"""


def shown(root):
    path = os.path.join(root.base, "shown")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def let_go(s, root):
    release = os.path.join(root.base, "release")
    open(release, "w").close()
    s.until(lambda: not os.path.exists(release))


def load_by_dialog(s, root, path):
    """The preset menu's "load" row, the dialog answering path."""
    with open(os.path.join(root.base, "answer"), "w") as f:
        f.write(path + "\n")
    _, rect = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    check(rect is not None, "the preset menu is on the page")
    if rect is None:
        return
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    check(s.until(lambda: menu_rows(s) is not None, 10), "a click opens the preset menu")
    opened = menu_rows(s)
    if opened:
        (left, top), height, _ = opened
        s.click(left + 12, top + 1 + 0.5 * height)


def take(s, name):
    path = os.path.join(WORK, name)
    s.cmd("take %s 60 100 %d %d fresh" % (path, NOTE_FRAMES, NOTE_FRAMES))
    return float_samples(path)


def main():
    root = make_root(page.STAGE, WORK)
    bin_dir = os.path.join(root.base, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    zenity = os.path.join(bin_dir, "zenity")
    with open(zenity, "w") as f:
        f.write(WAITING_ZENITY % {"fake": os.path.join(page.SOURCE, "tests", "fixtures", "dialogs", "fake-dialog"),
                                  "base": root.base})
    os.chmod(zenity, 0o755)
    s = Session(root, fake_dialog_env(root, WORK, page.SOURCE))
    check(s.until(lambda: len(s.browser().rows) > 0, 60), "the browser lists")
    s.filter("Violin")
    check(s.until(lambda: s.browser().items() == ["Violin"]), "Violin in the filter: %s" % s.browser().rows)
    s.double_click("Violin")
    check(s.until(lambda: s.shown(PRESET_NAME) == "Violin"), "Violin: %r" % s.shown(PRESET_NAME))
    saved = save_preset(s, root)
    before = take(s, "before.wav")
    check(any(v != 0.0 for v in before), "the edited preset sounds")

    with open(saved, encoding="utf-8") as f:
        text = f.read()
    check(re.search(r'<Slot id="0" name="[^"]*" bankId="\d+"', text) is not None, "the preset names its program")
    elsewhere = os.path.join(root.base, "elsewhere")
    os.makedirs(os.path.join(elsewhere, "Folder"), exist_ok=True)
    missing = os.path.join(elsewhere, "Missing.castinex")
    with open(missing, "w", encoding="utf-8") as f:
        f.write(re.sub(r'(<Slot id="0" name=")[^"]*"', r'\1NoSuchProgram"', text, 1))
    other_bank = os.path.join(elsewhere, "Other Bank.castinex")
    with open(other_bank, "w", encoding="utf-8") as f:
        f.write(re.sub(r'(<Slot id="0" name="[^"]*" bankId=")\d+"', r'\g<1>1202"', text, 1))
    program = re.search(r'<Slot id="0" name="([^"]*)"', text).group(1)

    # The first refusal's box stays open while two more are raised.
    load_by_dialog(s, root, missing)
    bank = re.search(r'<Slot id="0" name="[^"]*" bankId="(\d+)"', text).group(1)
    first = 'The preset "Missing" was not loaded: its program "NoSuchProgram" of bank %s is not in this instrument' % bank
    check(s.until(lambda: len(shown(root)) == 1), "the first refusal is shown: %s" % shown(root))
    check(shown(root)[:1] and shown(root)[0].startswith(first), "it says which program: %s" % shown(root))
    s.screenshot(os.path.join(WORK, "first-refusal-z1.png"))
    args = os.path.join(root.base, "dialog.args")
    if os.path.exists(args):
        os.unlink(args)
    blank = save_preset(s, root, " ", changes={}, saves=False)
    # One file dialog at a time: the save's has answered before the next load asks.
    check(s.until(lambda: os.path.exists(args)), "the save dialog is asked")
    s.settle(1500)
    load_by_dialog(s, root, other_bank)
    s.settle(1000)
    check(len(shown(root)) == 1, "the others wait while the first is open: %s" % shown(root))
    let_go(s, root)
    check(s.until(lambda: len(shown(root)) == 2), "the blank name's refusal follows: %s" % shown(root))
    check(shown(root)[1:2] == ["A preset needs a name: an empty or blank one is not saved."],
          "it says why: %s" % shown(root))
    let_go(s, root)
    third = 'The preset "Other Bank" was not loaded: its program "%s" of bank 1202 is not in this instrument' % program
    check(s.until(lambda: len(shown(root)) == 3), "the second refused load follows: %s" % shown(root))
    check(shown(root)[2:3] and shown(root)[2].startswith(third), "it says which program: %s" % shown(root))
    let_go(s, root)
    check(not os.path.exists(blank), "nothing is written for the blank name")

    check(s.shown(PRESET_NAME) == "Bright Violin", "the preset menu keeps its name: %r" % s.shown(PRESET_NAME))
    check(all(s.value(n) == v for n, v in CHANGES.items()),
          "the edited values stay: %s" % {n: s.value(n) for n in CHANGES})
    after = take(s, "after.wav")
    check(after == before, "the take after the refusals is the take before, sample for sample (%d, %d samples)"
          % (len(before), len(after)))

    # A folder from the load dialog: the editor's own reason, no import message.
    load_by_dialog(s, root, os.path.join(elsewhere, "Folder"))
    check(s.until(lambda: len(shown(root)) == 4), "the folder's refusal is shown: %s" % shown(root))
    check(shown(root)[3:4] and shown(root)[3].startswith('The preset "Folder" was not loaded: it is not a file'),
          "it says that the answer is no file: %s" % shown(root))
    let_go(s, root)
    s.settle(1000)
    check(len(shown(root)) == 4 and not any("import" in line.lower() for line in shown(root)),
          "and nothing about an import: %s" % shown(root))

    # The same refusals by a drop on the editor: the box the dialog's answer raises.
    damaged = os.path.join(elsewhere, "Damaged.castinex")
    with open(damaged, "w", encoding="utf-8") as f:
        f.write("<Save productID=")
    state = os.path.join(elsewhere, "MissingState.castine")
    session = re.sub(r'(<Slot id="0" name=")[^"]*"', r'\1NoSuchProgram"', text, 1).encode()
    with open(state, "wb") as f:
        f.write(b"CEXK" + struct.pack("<I", len(session) + 1) + zlib.compress(session + b"\0"))
    _, rect = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    where = "%d %d" % ((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2) if rect else "10 10"
    causes = [
        (missing, first),
        (damaged, 'The preset "Damaged" was not loaded: its file cannot be read or is damaged'),
        (state, 'The preset "MissingState" was not loaded: its program "NoSuchProgram" of bank %s is not in this '
                'instrument' % bank),
    ]
    for path, cause in causes:
        count = len(shown(root))
        s.cmd("drop-files %s %s" % (where, path))
        check(s.until(lambda: len(shown(root)) == count + 1), "%s dropped: a box: %s" % (path, shown(root)[count:]))
        check(shown(root)[count:count + 1] and shown(root)[count].startswith(cause),
              "%s dropped: its own cause: %s" % (os.path.basename(path), shown(root)[count:]))
        let_go(s, root)
    check(s.shown(PRESET_NAME) == "Bright Violin", "refused drops keep the name: %r" % s.shown(PRESET_NAME))
    # A listed preset naming a missing program, chosen in the browser: it was read, so
    # neither its row nor its menu entry calls it unreadable.
    listed = os.path.join(os.path.dirname(saved), "Lost Program.castinex")
    shutil.copyfile(missing, listed)
    s.filter("Lost")
    check(s.until(lambda: s.browser().items() == ["Lost Program"], 60), "the browser lists it: %s" % s.browser().items())
    count = len(shown(root))
    s.double_click("Lost Program")
    check(s.until(lambda: len(shown(root)) == count + 1), "browser: the refusal is shown: %s" % shown(root)[count:])
    check(shown(root)[count:count + 1] and "is not in this instrument" in shown(root)[count],
          "browser: it says which program: %s" % shown(root)[count:])
    let_go(s, root)
    s.settle(1500)
    check(s.browser().items() == ["Lost Program"], "its row is not marked unreadable: %s" % s.browser().items())
    check("(cannot be read)" not in (find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)[0] or ""),
          "nor its menu entry")
    # Find folds the case of every letter: typed "über" finds "Über Pad".
    shutil.copyfile(saved, os.path.join(os.path.dirname(saved), "\u00dcber Pad.castinex"))
    s.filter("\u00fcber")
    check(s.until(lambda: s.browser().items() == ["\u00dcber Pad"], 60),
          "Find \u00fcber lists \u00dcber Pad: %s" % s.browser().items())
    os.unlink(listed)
    s.filter("")
    # A good preset dropped plays and is named; reload brings it back.
    good = os.path.join(elsewhere, "Drop44.castinex")
    shutil.copyfile(saved, good)
    s.cmd("drop-files %s %s" % (where, good))
    check(s.until(lambda: s.shown(PRESET_NAME) == "Drop44"), "a dropped preset is named: %r" % s.shown(PRESET_NAME))
    # Its menu's "reload" (the second command row) reads Drop44 again.
    number, value = next(iter(CHANGES.items()))
    s.cmd("set-param %d %d" % (number, value - 1))
    check(s.until(lambda: s.value(number) == value - 1), "an edit after the drop: %r" % s.value(number))
    _, rect = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    check(s.until(lambda: menu_rows(s) is not None, 10), "a click opens the preset menu")
    opened = menu_rows(s)
    if opened:
        (left, top), height, _ = opened
        s.click(left + 12, top + 1 + 1.5 * height)
    check(s.until(lambda: s.value(number) == value), "reload brings Drop44 back: %r" % s.value(number))
    check(s.shown(PRESET_NAME) == "Drop44", "and names it: %r" % s.shown(PRESET_NAME))

    # Names that read as the factory "User".
    for name in ("User ", "User\u00a0"):
        count = len(shown(root))
        clash = save_preset(s, root, name, changes={}, saves=False)
        check(s.until(lambda: len(shown(root)) == count + 1), "%r: refused on screen: %s" % (name, shown(root)))
        check(shown(root)[-1:] and shown(root)[-1].startswith('A factory preset is named "User"'),
              "%r: as the factory name: %s" % (name, shown(root)[-1:]))
        let_go(s, root)
        check(not os.path.exists(clash), "%r: nothing is written" % name)
    s.screenshot(os.path.join(WORK, "after-refusals-z1.png"))
    s.finish("refusals")
    if page.KEEP or FAILURES:
        print("kept", WORK)
    if FAILURES:
        print("\n".join("FAIL: " + f for f in FAILURES))
        return 1
    if not page.KEEP:
        shutil.rmtree(WORK, ignore_errors=True)
    print("preset refusals check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
