#!/usr/bin/env python3
"""The Daskell editor's Programs page through libCastine, by the pointer, on the staged
product (two harness starts):

- the preset browser lists the bank's 18 programs (the product's Presets/ folder) in
  their folders; "Violin" typed into its text filter leaves that program alone; a double
  click on it loads it: the program menu names it, its instrument value reads back, and
  a note recorded with `record` is, sample for sample, the note recorded in an editor
  whose session starts with that program;
- the preset menu's "save" (answered by the fake dialog) writes a preset of changed
  values into the user's preset folder ("User"); the browser then lists it in its
  "User" folder beside the bank's User program, as the preset menu does (no second
  "user"), and under the loaded program's sound type (a click on that tag leaves the
  two presets); after another program is loaded, a double click on the saved preset
  brings back every changed value;
- a plain click selects that row alone: three plain clicks on three folders leave the
  last one selected;
- a preset named `back\\slash` is saved under that name; an empty name and the name of a
  factory preset ("User") are refused with a message on screen, writing nothing;
- a preset whose file is damaged, chosen in the browser, leaves the preset menu on the
  preset it named, a message says why and its row says that it cannot be read;
- the `back\\slash` preset's browser row is one item of that name (no folder "back"),
  Find "back\\slash" finds it, and a double click on it makes the preset menu read it;
- files the user puts into the preset folder while the editor is open reach the browser
  and the preset menu alike (a copy, one in a new subfolder, a damaged one, marked in the
  browser), a removed one leaves both, and a mended one loses its mark; files put there
  before the second start are listed when it opens;
- with no database file that can be made (a third start, "DBs" a plain file), the
  browser lists the bank's programs and a preset saved there, and a message says that
  the database could not store it;
- screenshots of the page at zoom 1 and 2 (the second start), where the rows, tags and
  menus must be read whole.

usage: programs_page_check.py HARNESS STAGE_DIR SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import os
import re
import shutil
import sys
import tempfile
import urllib.parse

HARNESS, STAGE, SOURCE = [os.path.abspath(a) for a in sys.argv[1:4]]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import SLOWDOWN, make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, fake_dialog_env, find, float_samples  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
PRESETS = os.path.join(SOURCE, "products", "quorvella-Daskell", "Presets", "com.Tessiv.Castine.quorvella Daskell")
FILE_NAME = "2,65535,146"
PRESET_NAME = "2,65535,149"
ROW_PITCH, ROW_SPACING = 20, 2
# Values the saved preset changes, by host number, and what to: the modulator's level and
# attack, the feedback and the carrier's decay (whole steps, within their ranges).
CHANGES = {6: 21, 8: 9, 24: 3, 21: 5}
NOTE_FRAMES = 11025
INSTRUMENT = 26


def field(line, key):
    m = re.search(r" %s=(\S+)" % key, line or "")
    return m.group(1) if m else None


class Browser:
    """The preset browser's tree line: rows as (state, depth, name), the row rectangle."""

    def __init__(self, text, rect):
        self.text, self.rect = text or "", rect
        self.rows = []
        for part in filter(None, (field(self.text, "list") or "").split("|")):
            state, depth, name = part.split(",", 2)
            self.rows.append((int(state), int(depth), urllib.parse.unquote(name)))

    def items(self):
        return [name for state, _, name in self.rows if state == 255]

    def point(self, name):
        """The middle of the item's row in the window (row 0 is the root row)."""
        i = [n for _, _, n in self.rows].index(name) + 1
        depth = self.rows[i - 1][1]
        return self.rect[0] + (depth + 1) * 16 + 30, self.rect[1] + ROW_SPACING + i * ROW_PITCH + 9


class Session(Driven):
    def __init__(self, root, env, zoom=1):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive", "--zoom", str(zoom)], env)
        self.root, self.zoom = root, zoom

    def until(self, ready, seconds=30):
        for _ in range(int(seconds * 10 * SLOWDOWN)):
            if ready():
                return True
            self.settle(100)
        return ready()

    def browser(self):
        for text, rect in absolute_rects(self.cmd("tree")):
            if " rows=" in text and rect[1] >= 342:
                return Browser(text, rect)
        return Browser("", (0, 0, 0, 0))

    def tags(self):
        """The sound-type list's laid-out tags: text -> centre in the window."""
        for text, rect in absolute_rects(self.cmd("tree")):
            m = re.search(r" tags=(\S*)", text)
            if m and rect[1] >= 342 and rect[3] - rect[1] > 60:
                cells = {}
                for cell in filter(None, m.group(1).split("|")):
                    label, box = cell.rsplit("@", 1)
                    l, t, r, b = [float(v) for v in box.split(",")]
                    cells[urllib.parse.unquote(label.split(":", 1)[1])] = (rect[0] + (l + r) / 2, rect[1] + (t + b) / 2)
                return cells
        return {}

    def shown(self, did):
        line, _ = find(self.cmd("tree"), "CFileMenu" if did == FILE_NAME else "CPresetMenu", did)
        m = re.search(r' text="([^"]*)"', line or "")
        return m.group(1) if m else None

    def value(self, name):
        """The parameter's value as the host reads it, rounded (the changed ones are whole)."""
        lines = self.cmd("get-param %d" % name)
        try:
            return round(float(lines[0]))
        except (IndexError, ValueError):
            return None

    def filter(self, text):
        """Types the text into the browser's filter field (the page's text entry; the tree
        gives window pixels at every zoom)."""
        box = next(r for t, r in absolute_rects(self.cmd("tree")) if t.startswith("CTextEdit ") and r[1] >= 342)
        self.click((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        self.xdo("key", "ctrl+a", "BackSpace")
        if text:
            self.xdo("type", text)
        self.key("Return", 200)

    def double_click(self, name):
        x, y = self.browser().point(name)
        self.move(x, y)
        self.xdo("click", "--repeat", 2, "--delay", 80, 1)
        self.settle()

    def note(self, wav):
        """A recorded middle C held for half a second."""
        self.cmd("record " + wav)
        self.cmd("wait 100")
        self.cmd("note-on 60 100")
        self.cmd("wait 500")
        self.cmd("note-off 60")
        self.cmd("wait 100")
        return self.cmd("stop-record")

    def finish(self, what):
        code, _, err = self.quit()
        check(code == 0, "%s: exits 0 (%d): %s" % (what, code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "%s: no sanitizer report: %s" % (what, err[-2500:]))


def onset(path):
    """The note from its first sounding sample on, NOTE_FRAMES stereo frames of it."""
    values = float_samples(path)
    first = next((i for i, v in enumerate(values) if v != 0.0), None)
    if first is None:
        return None
    first -= first % 2
    return values[first:first + 2 * NOTE_FRAMES]


def stage():
    root = make_root(STAGE, WORK)
    return root, fake_dialog_env(root, WORK, SOURCE)


def bank_presets():
    names = set()
    for _, _, files in os.walk(PRESETS):
        names.update(n[:-len(".castinex")] for n in files if n.endswith(".castinex"))
    return names


def browse_and_hear(s):
    """The listing, the filter, a double click on Violin and its note."""
    check(s.until(lambda: len(s.browser().rows) > 0, 60), "the preset browser lists: %s" % s.browser().text)
    check(s.until(lambda: {"Bowed Strings", "Bass", "Drums"} <= set(s.tags())), "the sound types of the bank's "
          "presets are tags: %s" % sorted(s.tags()))
    s.screenshot(os.path.join(WORK, "programs-z1.png"))
    s.filter("Violin")
    check(s.until(lambda: s.browser().items() == ["Violin"]), "\"Violin\" in the filter leaves the program: %s"
          % s.browser().rows)
    s.filter("")
    check(s.until(lambda: len(s.browser().items()) == 0 and len(s.browser().rows) > 0),
          "without the filter the folders are closed again: %s" % s.browser().rows)
    s.filter("i")
    check(s.until(lambda: len(s.browser().items()) >= 10), "\"i\" leaves the programs holding it: %s"
          % s.browser().items())
    found = set(s.browser().items())
    check(found <= bank_presets() and {"Violin", "Sine", "Drum Kit", "Piano"} <= found,
          "the bank's programs are the items: %s" % sorted(found))
    s.screenshot(os.path.join(WORK, "filtered-z1.png"))
    s.filter("Violin")
    check(s.until(lambda: s.browser().items() == ["Violin"]), "Violin alone again: %s" % s.browser().rows)
    s.double_click("Violin")
    check(s.until(lambda: s.shown(FILE_NAME) == "Violin"), "a double click loads Violin: the program menu shows "
          "%r" % s.shown(FILE_NAME))
    check(s.until(lambda: s.value(INSTRUMENT) == 1), "its instrument is 1: %s" % s.value(INSTRUMENT))
    check(s.until(lambda: s.shown(PRESET_NAME) == "Violin"), "the preset menu names it: %r" % s.shown(PRESET_NAME))
    wav = os.path.join(WORK, "browser-violin.wav")
    s.note(wav)
    return wav


def menu_rows(s):
    """The open preset menu's popup: (left, top), row height and entries, or None."""
    for text, _ in absolute_rects(s.cmd("tree")):
        if " popup=" in text:
            left, top = [float(v) for v in field(text, "popup").split(",")[:2]]
            return (left, top), float(field(text, "rowheight")), text
    return None


def plain_clicks(s):
    s.filter("")
    check(s.until(lambda: [n for _, _, n in s.browser().rows][:3] == ["Basic", "Drums", "Instrument"]),
          "the bank's folders are listed: %s" % s.browser().rows)
    for name in ("Basic", "Drums", "Instrument"):
        s.click(*s.browser().point(name))
    selection = [r for r in (field(s.browser().text, "selection") or "").split(";") if r]
    check(selection == ["3"], "three plain clicks leave the last row selected alone: %s" % selection)
    s.screenshot(os.path.join(WORK, "plain-clicks-z1.png"))
    s.filter("Violin")
    check(s.until(lambda: s.browser().items() == ["Violin"]), "Violin alone again: %s" % s.browser().rows)


def dialog_said(root, text):
    log = os.path.join(root.base, "dialog.args")
    return os.path.exists(log) and text in open(log, encoding="utf-8").read()


def save_names(s, root):
    folder = os.path.join(root.user_folder(), "Presets", "com.Tessiv.Castine.quorvella Daskell", "User")
    saved = save_preset(s, root, "back\\slash", changes={})
    check(os.path.isfile(saved) and os.path.basename(saved) == "back\\slash.castinex",
          "a backslash is part of the name: %s" % os.listdir(folder))

    def entries():
        line, _ = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
        m = re.search(r" entries=(.*?) color=", line or "")
        return m.group(1) if m else ""
    check(s.until(lambda: re.search(r"(^|\|)User:-1\{[^}]*back\\slash:", entries()) is not None),
          "the preset menu lists it in its User folder: %s" % entries())
    # The browser's row is the one preset, and Find and a load see its one name.
    s.filter("slash")
    check(s.until(lambda: "back\\slash" in s.browser().items()), "the browser lists back\\slash as one item: %s"
          % s.browser().rows)
    check("back" not in [n for _, _, n in s.browser().rows], "no folder \"back\": %s" % s.browser().rows)
    s.filter("Violin")
    check(s.until(lambda: "Violin" in s.browser().items()), "Violin to load first: %s" % s.browser().rows)
    s.double_click("Violin")
    check(s.until(lambda: s.shown(PRESET_NAME) == "Violin"), "Violin first: %r" % s.shown(PRESET_NAME))
    s.filter("back\\slash")
    check(s.until(lambda: s.browser().items() == ["back\\slash"]), "Find \"back\\slash\" finds it: %s"
          % s.browser().rows)
    s.double_click("back\\slash")
    check(s.until(lambda: s.shown(PRESET_NAME) == "back\\slash"), "loaded from the browser, the menu reads it: %r"
          % s.shown(PRESET_NAME))
    s.screenshot(os.path.join(WORK, "backslash-z1.png"))
    s.filter("")
    empty = save_preset(s, root, "", changes={}, saves=False)
    check(s.until(lambda: dialog_said(root, "A preset needs a name")), "an empty name is refused with a message")
    check(not os.path.exists(empty), "nothing is written for it: %s" % os.listdir(folder))
    # The message box is done with before the next one can show.
    s.settle(1000)
    check(s.shown(PRESET_NAME) == "back\\slash", "the menu keeps the saved one: %r" % s.shown(PRESET_NAME))
    # The bank's "User" program and a user preset of that name would read the same.
    clash = save_preset(s, root, "User", changes={}, saves=False)
    check(s.until(lambda: dialog_said(root, 'A factory preset is named "User"')),
          "a factory preset's name is refused with a message")
    check(not os.path.exists(clash), "nothing is written for it: %s" % os.listdir(folder))


def damaged_preset(s, root, saved):
    s.double_click("Violin")
    check(s.until(lambda: s.shown(PRESET_NAME) == "Violin"), "Violin again: %r" % s.shown(PRESET_NAME))
    with open(saved, "w") as f:
        f.write("<Save><Slot")
    # The folder's watch marks it before anyone loads it, in its place under its tag.
    check(s.until(lambda: "Bright Violin (cannot be read)" in s.browser().items(), 60),
          "a file damaged on disk is marked in the browser: %s" % s.browser().items())
    s.double_click("Bright Violin (cannot be read)")
    why = 'The preset "Bright Violin" was not loaded: its file cannot be read or is damaged'
    check(s.until(lambda: dialog_said(root, why)), "a damaged preset chosen in the browser says why")
    check(s.shown(PRESET_NAME) == "Violin", "the preset menu still names Violin: %r" % s.shown(PRESET_NAME))
    check(s.shown(FILE_NAME) == "Violin", "the program menu still names Violin: %r" % s.shown(FILE_NAME))
    check(s.until(lambda: "Bright Violin (cannot be read)" in s.browser().items()),
          "its browser row says that its file cannot be read: %s" % s.browser().items())
    s.screenshot(os.path.join(WORK, "damaged-preset-z1.png"))


def menu_entries(s):
    line, _ = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    m = re.search(r" entries=(.*?) color=", line or "")
    return m.group(1) if m else ""


def folder_followed(s, root, saved):
    """Files put into and taken out of the user's preset folder while the editor is open."""
    folder = os.path.join(root.user_folder(), "Presets", "com.Tessiv.Castine.quorvella Daskell")
    source = os.path.join(folder, "User", "back\\slash.castinex")
    shutil.copyfile(source, os.path.join(folder, "User", "Copied.castinex"))
    os.makedirs(os.path.join(folder, "Mine"), exist_ok=True)
    shutil.copyfile(source, os.path.join(folder, "Mine", "Deep.castinex"))
    with open(os.path.join(folder, "User", "Junk.castinex"), "w") as f:
        f.write("<Save><Slot")
    # Every tag again: a damaged file has none of its own.
    tags = s.tags()
    if "Bowed Strings" in tags:
        s.click(*tags["Bowed Strings"])
    s.filter("e")
    check(s.until(lambda: {"Copied", "Deep"} <= set(s.browser().items()), 60),
          "files put into the folder while open are listed: %s" % s.browser().items())
    s.filter("Junk")
    check(s.until(lambda: s.browser().items() == ["Junk (cannot be read)"], 60),
          "the damaged one marked: %s" % s.browser().items())
    check(s.until(lambda: all(re.search(r"[{|]%s:" % re.escape(n), menu_entries(s))
                              for n in ("Copied", "Deep", "Junk (cannot be read)")), 60),
          "the preset menu lists them too, the damaged one marked: %s" % menu_entries(s))
    s.screenshot(os.path.join(WORK, "followed-z1.png"))
    os.remove(os.path.join(folder, "User", "Copied.castinex"))
    s.filter("Copied")
    check(s.until(lambda: s.browser().items() == [], 60), "a removed file leaves the browser: %s"
          % s.browser().items())
    check(s.until(lambda: re.search(r"[{|]Copied:", menu_entries(s)) is None, 60),
          "and the preset menu: %s" % menu_entries(s))
    # The preset the damaged-file step broke is mended on disk: its mark goes.
    shutil.copyfile(source, saved)
    s.filter("Bright")
    check(s.until(lambda: s.browser().items() == ["Bright Violin"], 60), "a mended file loses its mark: %s"
          % s.browser().items())


def save_preset(s, root, name="Bright Violin", changes=CHANGES, saves=True):
    for number, value in changes.items():
        s.cmd("set-param %d %d" % (number, value))
    folder = os.path.join(root.user_folder(), "Presets", "com.Tessiv.Castine.quorvella Daskell")
    saved = os.path.join(folder, "User", name + ".castinex")
    os.makedirs(os.path.dirname(saved), exist_ok=True)
    with open(os.path.join(root.base, "answer"), "w") as f:
        f.write(saved + "\n")
    _, rect = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    check(rect is not None, "the preset menu is on the page")
    if rect is None:
        return saved
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    check(s.until(lambda: menu_rows(s) is not None, 10), "a click opens the preset menu")
    opened = menu_rows(s)
    if opened:
        (left, top), height, text = opened
        s.screenshot(os.path.join(WORK, "preset-menu-z1.png"))
        # The command rows: load, reload, save, save as template.
        s.click(left + 12, top + 1 + 2.5 * height)
    if not saves:
        return saved
    check(s.until(lambda: os.path.exists(saved)), "save writes the preset the dialog names: %s" % saved)
    check(s.until(lambda: s.shown(PRESET_NAME) == name), "the menu names it: %r" % s.shown(PRESET_NAME))
    return saved


def tagged_and_back(s, saved):
    with open(saved, encoding="utf-8") as f:
        text = f.read()
    check('name="SoundType" value="Bowed Strings"' in text, "the saved preset keeps Violin's sound type: %s"
          % text[:600])
    check(s.until(lambda: "Bright Violin" in s.browser().items()), "the browser lists the saved preset: %s"
          % s.browser().rows)
    # One place, one name: the browser's "User" folder holds it beside the bank's User
    # program, and so does the preset menu's.
    rows = s.browser().rows
    at = [name for _, _, name in rows].index("Bright Violin") if "Bright Violin" in [n for _, _, n in rows] else -1
    parent = next((name for state, depth, name in reversed(rows[:at]) if depth < rows[at][1]), None) if at > 0 else None
    check(parent == "User", "the browser's folder of the saved preset is \"User\" (%s in %s)" % (parent, rows))
    line, _ = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    listed = re.search(r" entries=(.*?) color=", line or "")
    folders = re.findall(r"(?:^|\|)([^|{}:]+):-1\{", listed.group(1) if listed else "")
    check(re.search(r"(^|\|)User:-1\{[^}]*Bright Violin:", listed.group(1) if listed else "") is not None
          and "user" not in folders,
          "the preset menu lists it in the one \"User\" folder (%s)" % (listed.group(1) if listed else line))
    s.filter("")
    tags = {}
    check(s.until(lambda: "Bowed Strings" in tags or bool(tags.update(s.tags()))), "the tag: %s" % sorted(tags))
    if "Bowed Strings" in tags:
        s.click(*tags["Bowed Strings"])
        s.filter("V")
        check(s.until(lambda: sorted(s.browser().items()) == ["Bright Violin", "Violin"]),
              "under Bowed Strings: the program and the saved preset: %s" % s.browser().rows)
    s.screenshot(os.path.join(WORK, "tagged-z1.png"))
    s.double_click("Violin")
    check(s.until(lambda: s.value(24) != CHANGES[24]), "Violin loaded again undoes the changes: feedback %s"
          % s.value(24))
    s.double_click("Bright Violin")
    check(s.until(lambda: all(s.value(n) == v for n, v in CHANGES.items())), "the saved preset brings back every "
          "changed value: %s" % {n: s.value(n) for n in CHANGES})


def at_start(wav_browser):
    """An editor at zoom 2 whose session starts with Violin: its note and the page."""
    root = make_root(STAGE, WORK)
    with open(os.path.join(PRESETS, "Instrument", "Violin.castinex"), "rb") as f:
        root.replace("default.castinex", f.read())
    # Put there before the start: listed at once, the damaged one marked.
    user = os.path.join(root.user_folder(), "Presets", "com.Tessiv.Castine.quorvella Daskell", "User")
    os.makedirs(user, exist_ok=True)
    shutil.copyfile(os.path.join(PRESETS, "Instrument", "Violin.castinex"), os.path.join(user, "Before.castinex"))
    with open(os.path.join(user, "Broken.castinex"), "w") as f:
        f.write("junk")
    s = Session(root, fake_dialog_env(root, WORK, SOURCE), zoom=2)
    check(s.until(lambda: len(s.browser().rows) > 0, 60), "zoom 2: the browser lists")
    s.filter("e")
    check(s.until(lambda: {"Before", "Broken (cannot be read)"} <= set(s.browser().items()), 60),
          "files put into the folder before the start are listed at the opening: %s" % s.browser().items())
    wav = os.path.join(WORK, "start-violin.wav")
    s.note(wav)
    a, b = onset(wav_browser), onset(wav)
    check(a is not None and b is not None and len(a) == len(b) == 2 * NOTE_FRAMES,
          "both recordings hold the note (%s, %s)" % (a and len(a), b and len(b)))
    if a is not None and b is not None:
        diff = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), None)
        check(a == b, "the browser's Violin is the start-up Violin, sample for sample (first difference at %s)"
              % diff)
    s.screenshot(os.path.join(WORK, "programs-z2.png"))
    s.filter("a")
    check(s.until(lambda: len(s.browser().items()) > 4), "zoom 2: the filter by the pointer: %s" % s.browser().rows)
    s.screenshot(os.path.join(WORK, "filtered-z2.png"))
    _, rect = find(s.cmd("tree"), "CPresetMenu", PRESET_NAME)
    if rect is not None:
        s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        check(s.until(lambda: menu_rows(s) is not None, 10), "zoom 2: a click opens the preset menu")
        s.screenshot(os.path.join(WORK, "preset-menu-z2.png"))
        s.key("Escape")
    s.finish("zoom 2")


def unwritable_database():
    root, env = stage()
    os.makedirs(root.user_folder(), exist_ok=True)
    open(os.path.join(root.user_folder(), "DBs"), "w").close()
    s = Session(root, env)
    check(s.until(lambda: len(s.browser().rows) > 0, 60), "without a database file the browser lists: %s"
          % s.browser().text)
    save_preset(s, root, "Memo", changes={})
    s.filter("Memo")
    check(s.until(lambda: s.browser().items() == ["Memo"], 60), "and lists a preset saved there: %s"
          % s.browser().rows)
    check(s.until(lambda: dialog_said(root, 'The preset "Memo" is saved, but the preset database cannot store it'),
                  30), "a message says that the database could not store it")
    s.finish("no database file")


def main():
    root, env = stage()
    s = Session(root, env)
    wav = browse_and_hear(s)
    plain_clicks(s)
    saved = save_preset(s, root)
    tagged_and_back(s, saved)
    damaged_preset(s, root, saved)
    save_names(s, root)
    folder_followed(s, root, saved)
    s.finish("zoom 1")
    at_start(wav)
    unwritable_database()
    if KEEP or FAILURES:
        print("kept", WORK)
    if FAILURES:
        print("\n".join("FAIL: " + f for f in FAILURES))
        return 1
    if not KEEP:
        shutil.rmtree(WORK, ignore_errors=True)
    print("programs page check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
