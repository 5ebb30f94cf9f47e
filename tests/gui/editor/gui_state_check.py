#!/usr/bin/env python3
"""GUI state through libCastine: what the user arranged in the editor goes into the
session's "GUI" element and comes back.

- daskell: a copy of the staged quorvella Daskell product (its GUI file gains a zoom
  menu, its Voice page a knob for the drums' chip family: only the OPL2's drums have
  panels to open, and no shipped control chooses it). xdotool turns the drums to the
  OPL2, opens the Bass drum and Hi-hat panels on the Drums page, chooses the
  Voice page, pages its notes strip twice, shows the help text in its strip (a context
  link) and zooms to 1.5; save-chunk writes the session, whose inflated text holds the
  page tab, the notes page, the panels, the context link and the zoom; reopen brings the
  840x900 window back with the panels open; a new process with --load-chunk shows the
  same.
- slots: the slots-4x2 fixture with a session whose GUI element makes instrument slot
  2 active and names presets in slots 1 and 3: the editor comes back on slot 2 with
  both names (written again by the editor, with its own "id" and "path").

usage: gui_state_check.py GROUP HARNESS STAGE_DIR LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # keep the source tree free of caches
GROUP, HARNESS, STAGE, LIBRARY, PLUGINS, SOURCE = sys.argv[1:7]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_chunk  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from editor_tree import (FAILURES, Driven, absolute_rects, check, lsan_suppressions, png,  # noqa: E402
                         stage_probe_product)

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
COMMANDS = "9,65535,0"
# The editor's pages, in tab order; the drum panels' states closed and with the first
# and the last open (after the OPLL's six rows, which have none).
PAGES = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
VOICE, DRUMS = PAGES.index("Voice"), PAGES.index("Drums")
VOICE_TAB = str(VOICE)
CLOSED, OPENED = "0;" * 11, "0;" * 6 + "1;0;0;0;1;"
FAMILY_KNOB = '<KV01Knob style="knob32" param="832" x="460" y="120" vmax="15" vdefault="0"/>'

ZOOM_MENU = """
  <OptionMenu param="DID_COMMANDS" command="ui_zoomRatio" x="480" y="4" w="70" h="16" font_size="normal"
      color_text="#E6E6E6FF" color_back="#3A4048FF" color_border="#5A6270FF">
    <OptionItem name="1" value="1"/>
    <OptionItem name="1.5" value="1.5"/>
  </OptionMenu>
</GUI>"""


def fonts_env():
    share = os.path.join(WORK, "share")
    if not os.path.isdir(share):
        os.makedirs(os.path.join(share, "fonts"))
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    return dict(FONTCONFIG_FILE=os.path.join(FIXTURES, "gui", "fonts.conf"), XDG_DATA_HOME=share,
                XDG_DATA_DIRS=share, XDG_CACHE_HOME=os.path.join(WORK, "cache"),
                LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))


class Session(Driven):
    def __init__(self, product, env, *extra):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"] + list(extra), env)
        self.win = str(int(self.editor, 16))

    def click(self, rect):
        x, y = (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2
        subprocess.run(["xdotool", "mousemove", "--window", self.win, str(int(x)), str(int(y))],
                       capture_output=True, timeout=20)
        self.cmd("wait 60")
        subprocess.run(["xdotool", "click", "1"], capture_output=True, timeout=20)
        self.cmd("wait 120")
        self.cmd("pump")

    def finish(self):
        code, rest, err = self.quit()
        check(code == 0, "interactive run exits 0 (%d): %s" % (code, err[-1500:]))
        check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])
        return rest


def size_of(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=20).stdout
    w, h = re.search(r"Width: (\d+)", info), re.search(r"Height: (\d+)", info)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def state_of(tree):
    """The tab, the notes strip's page and the drum panels' states the tree shows."""
    text = "\n".join(tree)
    tab = re.search(r"CTabView \S+ .*? tab=(\d+)", text)
    page = re.search(r'name="notes" page=(-?\d+) lastPage=(\d+)', text)
    drums = re.search(r'name="drums" viewsState=(\S*)', text)
    return (tab.group(1) if tab else None, page.group(1) if page else None, drums.group(1) if drums else None)


def help_shown(tree):
    """The context link and where the help text sits, as the tree shows them."""
    text = "\n".join(tree)
    links = re.search(r"contextLinks=(\S*)", text)
    version = re.search(r"identifier=HELPTEXT holder=(\S+)", text)
    return (links.group(1) if links else None, version.group(1) if version else None)


def lines_after(tree, marker, cls):
    """(line, rect) of each first `cls` line below a line holding marker."""
    rects, out, armed = absolute_rects(tree), [], False
    for text, rect in rects:
        if marker in text:
            armed = True
        elif armed and text.startswith(cls + " "):
            out.append((text, rect))
            armed = False
    return out


def zoom_menu(tree):
    """(line, rect) of the zoom menu: the patch menu is bound to the commands too."""
    return next(((t, r) for t, r in absolute_rects(tree) if t.startswith("COptionMenu2 ")
                 and (" did=%s " % COMMANDS) in t and " entries=1:1|1.5:1.5 " in t + " "), (None, None))


def choose_zoom(s, row):
    """Opens the zoom menu and clicks its row (0: 1, 1: 1.5)."""
    _, rect = zoom_menu(s.cmd("tree"))
    if rect is None:
        return False
    s.click(rect)
    s.cmd("wait 100")
    menu, _ = zoom_menu(s.cmd("tree"))
    popup = re.search(r" popup=(\S+) rowheight=(\S+)", menu or "")
    if popup is None:
        return False
    left, top = [float(v) for v in popup.group(1).split(",")][:2]
    y = top + 1 + (row + 0.5) * float(popup.group(2))
    s.click((left + 10, y, left + 10, y))
    return True


def gui_element(path):
    save = session_chunk.session(path)
    return save, save.find("GUI")


def daskell():
    root = make_root(STAGE, WORK)
    root.edit(os.path.join("gui", "Daskell.xml"), "</GUI>", ZOOM_MENU)
    root.edit(os.path.join("gui", "page-voice.xml"), "</GUI>", "  %s\n</GUI>" % FAMILY_KNOB)
    env = root.env(**fonts_env())
    s = Session(root.product, env)
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    # Only the page shown is in the tree.
    check(state_of(tree) == ("0", None, None), "daskell: opens on Programs %s" % (state_of(tree),))
    tabs = [r for t, r in absolute_rects(tree) if t.startswith("CTabButton ")]
    check(len(tabs) == len(PAGES), "daskell: a tab button per page (%d)" % len(tabs))
    if len(tabs) == len(PAGES):
        # The drums to the OPL2: five wheel notches on the family knob.
        s.click(tabs[VOICE])
        knob = next((r for t, r in absolute_rects(s.cmd("tree")) if t.startswith("KV01Knob ")
                     and " did=0,65535,832 " in t and " visible " in t), None)
        if knob:
            subprocess.run(["xdotool", "mousemove", "--window", s.win, str(int((knob[0] + knob[2]) / 2)),
                            str(int((knob[1] + knob[3]) / 2))], capture_output=True, timeout=20)
            s.cmd("wait 100")
        # One notch at a time until it reads 5: on a busy machine a notch of a quick
        # burst can land before the pointer's move has entered the knob.
        for _ in range(12):
            family = next((t + " " for t, _ in absolute_rects(s.cmd("tree")) if " did=0,65535,832 " in t), "")
            value = re.search(r" value=(\d+) ", family)
            if not knob or not value or int(value.group(1)) >= 5:
                break
            subprocess.run(["xdotool", "click", "4"], capture_output=True, timeout=20)
            s.cmd("wait 150")
            s.cmd("pump")
        check(knob is not None and " value=5 " in family, "daskell: the drums' family knob at 5 (%s)" % family[:80])
        s.click(tabs[DRUMS])
    tree = s.cmd("tree")
    check(state_of(tree) == (str(DRUMS), None, CLOSED), "daskell: the Drums page, panels closed %s" % (state_of(tree),))
    switches = lines_after(tree, "viewState=", "KV01OnOffButton")
    check(len(switches) == 5, "daskell: five drum panels with a switch each (%d)" % len(switches))
    # The last first: an open panel moves the ones below it down.
    for _, rect in (switches[4], switches[0]) if len(switches) == 5 else ():
        s.click(rect)
    tree = s.cmd("tree")
    check(state_of(tree)[2] == OPENED, "daskell: Bass drum and Hi-hat open by click (%s)" % (state_of(tree),))
    if len(tabs) == len(PAGES):
        s.click(tabs[VOICE])
    tree = s.cmd("tree")
    buttons = lines_after(tree, 'name="notes" page=', "CKickButton")
    nexts = [r for t, r in absolute_rects(tree) if t.startswith("CKickButton ")]
    check(state_of(tree)[0] == VOICE_TAB and len(nexts) == 2, "daskell: the Voice page shows the strip's buttons %s %s"
          % (state_of(tree), buttons))
    for _ in range(2):
        if len(nexts) == 2:
            s.click(nexts[1])
    tree = s.cmd("tree")
    check(state_of(tree)[:2] == (VOICE_TAB, "2"), "daskell: next twice shows page 2 (%s)" % (state_of(tree),))
    s.cmd("screenshot " + os.path.join(WORK, "paged.png"))
    check(help_shown(tree) == ("", None), "daskell: no context link yet %s" % (help_shown(tree),))
    helps = [r for t, r in absolute_rects(tree) if " identifier=HELP " in t + " "]
    if helps:
        s.click(helps[0])
    tree = s.cmd("tree")
    check(help_shown(tree) == ("HINTS:HELP", "HINTS"), "daskell: a click on Help shows its text in HINTS %s"
          % (help_shown(tree),))
    check('pageNames="Levels;Envelope;Wave"' in "\n".join(tree), "daskell: the strip's fixed page names")
    check(choose_zoom(s, 1), "daskell: the zoom menu opens")
    s.cmd("wait 100")
    check(size_of(s.editor) == (840, 900), "daskell: zoomed to 840x900 (%s)" % (size_of(s.editor),))

    saved = os.path.join(WORK, "s.bin")
    answer = s.cmd("save-chunk " + saved)
    check("rc18=0" in answer, "daskell: save-chunk %s" % answer)
    save, gui = gui_element(saved)
    check(gui is not None and gui.get("id") == "0" and gui.get("selectedTab") == VOICE_TAB,
          "daskell: the session's GUI element, the Voice tab (%s)" % (gui.attrib if gui is not None else None))
    pages = [e for e in gui.iter("KV01ScrollViewPageController")] if gui is not None else []
    check([(e.get("name"), e.get("currentPage"), len(list(e))) for e in pages] == [("notes", "2", 0)],
          "daskell: the strip's page and no fixed names (%s)" % [e.attrib for e in pages])
    views = [e.attrib for e in gui.iter("KV01ExpandingViews")] if gui is not None else []
    check(views == [{"name": "drums", "viewsState": OPENED}], "daskell: the panels' states (%s)" % views)
    links = [(e.get("context"), e.get("contextee")) for m in gui.iter("KV01ViewContainerManager")
             for e in m.iter("ContextLink")] if gui is not None else []
    check(links == [("HINTS", "HELP")], "daskell: the session's ContextLink (%s)" % links)
    settings = save.find("UserSettings")
    check(settings is not None and float(settings.get("viewZoomRatio", "0")) == 1.5,
          "daskell: UserSettings viewZoomRatio 1.5 (%s)" % (settings.attrib if settings is not None else None))

    # A new editor of the same engine: the window's size and the panels come back.
    answer = s.cmd("reopen")
    editor = next((l.split("=", 1)[1] for l in answer if l.startswith("editor=")), None)
    check(editor is not None and size_of(editor) == (840, 900),
          "daskell: the reopened editor is 840x900 (%s)" % (size_of(editor) if editor else answer,))
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    check(state_of(tree)[:2] == (VOICE_TAB, "2"), "daskell: the reopened editor's tab and page (%s)" % (state_of(tree),))
    tabs = [r for t, r in absolute_rects(tree) if t.startswith("CTabButton ")]
    if len(tabs) == len(PAGES):
        s.click(tabs[DRUMS])
    tree = s.cmd("tree")
    check(state_of(tree)[2] == OPENED, "daskell: the reopened editor's panels (%s)" % (state_of(tree),))
    s.cmd("screenshot " + os.path.join(WORK, "reopened.png"))
    s.finish()

    # Another process loads the session.
    s = Session(root.product, env, "--load-chunk", saved)
    check(any(l == "rc19=0" for l in s.before), "daskell: --load-chunk (%s)" % s.before)
    s.cmd("wait 100")
    s.cmd("pump")
    check(size_of(s.editor) == (840, 900), "daskell: the loaded session's window is 840x900 (%s)" % (size_of(s.editor),))
    tree = s.cmd("tree")
    check(state_of(tree)[:2] == (VOICE_TAB, "2"), "daskell: the loaded session's tab and page (%s)" % (state_of(tree),))
    check(help_shown(tree) == ("HINTS:HELP", "HINTS"), "daskell: the loaded session's help text in HINTS %s"
          % (help_shown(tree),))
    tabs = [r for t, r in absolute_rects(tree) if t.startswith("CTabButton ")]
    if len(tabs) == len(PAGES):
        s.click(tabs[DRUMS])
    check(state_of(s.cmd("tree"))[2] == OPENED, "daskell: the loaded session's panels (%s)"
          % (state_of(s.cmd("tree")),))
    # Loaded again while the editor is open: its next idle takes the tab back.
    answer = s.cmd("load-chunk " + saved)
    check(answer == ["rc19=0"], "daskell: interactive load-chunk (%s)" % answer)
    s.cmd("wait 100")
    s.cmd("pump")
    check(state_of(s.cmd("tree"))[:2] == (VOICE_TAB, "2"), "daskell: the open editor takes the loaded tab (%s)"
          % (state_of(s.cmd("tree")),))
    s.finish()


def slots():
    fixture = os.path.join(FIXTURES, "gui", "slots-4x2")
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, fixture, "slots",
                                                      ("ProbeSine.so", "ProbeDelay.so"))
    png(os.path.join(product, "gui", "select.png"), 20, 40, (200, 200, 60, 255))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root, **fonts_env())
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    base = os.path.join(WORK, "base.bin")
    r = subprocess.run([HARNESS, "product", "--product", product, "--save-chunk", base], capture_output=True,
                       text=True, env=env, timeout=600)
    check(r.returncode == 0 and "rc18=0" in r.stdout, "slots: a session to start from (%s)" % r.stderr[-800:])
    text = session_chunk.read(base).rstrip(b"\0").decode()
    state = ('<GUI activeISlot="2" activeESlot="1">'
             '<PresetMenu islot="1" target="com.Tessiv.Castine.program" text="Bells"/>'
             '<PresetMenu islot="3" target="com.Tessiv.Castine.program" text="Organ"/></GUI>')
    text, n = re.subn(r"<GUI\b[^>]*/>|<GUI\b.*?</GUI>", state, text, count=1, flags=re.S)
    check(n == 1, "slots: the session has a GUI element to replace")
    loaded = os.path.join(WORK, "state.bin")
    with open(loaded, "wb") as f:
        f.write(session_chunk.make(text.encode() + b"\0"))
    again = os.path.join(WORK, "again.bin")
    r = subprocess.run([HARNESS, "product", "--product", product, "--load-chunk", loaded, "--idles", "3",
                        "--save-chunk", again, "--dump-tree"], capture_output=True, text=True, env=env, timeout=600)
    check(r.returncode == 0 and "rc19=0" in r.stdout, "slots: --load-chunk (exit %d) %s" % (r.returncode, r.stderr[-800:]))
    _, gui = gui_element(again)
    check(gui is not None and gui.get("id") == "0", "slots: the editor wrote the state again (%s)"
          % (gui.attrib if gui is not None else None))
    if gui is not None:
        check(gui.get("activeISlot") == "2" and gui.get("activeESlot") == "1",
              "slots: back on instrument slot 2, effect slot 1 (%s)" % gui.attrib)
        menus = sorted((m.get("islot"), m.get("text"), m.get("path")) for m in gui.iter("PresetMenu"))
        check(menus == [("1", "Bells", ""), ("3", "Organ", "")], "slots: both names (%s)" % menus)
    selects = [t for t, _ in absolute_rects([l[6:] for l in r.stdout.splitlines() if l.startswith("tree: ")])
               if t.startswith("OnOffButton ") or " did=2,0,148 " in t or " did=2,1,148 " in t]
    check(selects and all(" value=0" in t for t in selects), "slots: neither slot 0 nor 1 is lit (%s)" % selects)


{"daskell": daskell, "slots": slots}[GROUP]()
if FAILURES:
    print("%d check(s) failed" % len(FAILURES))
    sys.exit(1)
print("all checks passed")
