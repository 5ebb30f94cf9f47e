#!/usr/bin/env python3
"""The Daskell editor's sampler page and settings strip, by the pointer, in one harness run
on the staged product with a user's .sfz file imported at start (written here: three
keyswitches with labels, two set_cc controllers and a label_cc7 without set_cc7 over a
WAV of alsa-utils):

- the sampler page covers the operator panels: its program menu names the file, the
  keyswitch menu lists the file's keyswitches, the keyboard lights the chosen keyswitch
  blue and the others red (a line says so), and a played keyswitch moves both; the generated controls page
  holds the file's labelled controllers, the volume among them;
- the chip's Modulation, Voice, Drums and Chip music pages say that they do not apply to the SFZ
  program, at zoom 1 and 2, and are themselves again under a bank program; the matrix's
  "+" under the notice adds no row;
- "Help" in the settings strip shows its hint in the strip;
- the zoom menu's "200 %" doubles the window (the host hears 1120x1200) and the page with it;
  "100 %" brings it back;
- a bank program loaded into the slot takes the sampler page away again: the operator panels
  are seen and take clicks;
- the settings strip offers no MIDI learn switch (nothing in it would bind a controller), and
  the MIDI input menu takes its room;
- a file without keyswitches or labelled controllers: the Articulation menu reads None and
  opens nothing, no line speaks of keyswitch colours, and a line under Controllers says
  there are none.

usage: sfz_page_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import re
import shutil
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import Driven, FAILURES, check, hint, pinned_env, rgb_at, shown_rects  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
WAV = "/usr/share/sounds/alsa/Front_Center.wav"
LABELS = {24: "Sustain", 25: "Staccato", 26: "Pizzicato"}
CONTROLLERS = {20: "Brightness", 21: "Air"}
BLUE, RED = (0x3C, 0x8C, 0xFF), (0xE0, 0x50, 0x50)
LEGEND = "Keyswitches: blue the chosen one, red the others"


def sfz():
    lines = ["<control> " + " ".join("label_cc%d=%s set_cc%d=%d" % (c, name, c, 30 + c) for c, name in
                                      sorted(CONTROLLERS.items())) + " label_cc7=Volume",
             "<global> sw_lokey=24 sw_hikey=26 sw_default=24"]
    for key, label in sorted(LABELS.items()):
        lines.append("<region> sw_last=%d sw_label=%s sample=voice.wav lokey=48 hikey=72 pitch_keycenter=60"
                     % (key, label))
    return "\n".join(lines) + "\n"


def field(line, key):
    m = re.search(r' %s=("[^"]*"|\S+)' % key, line or "")
    return m.group(1).strip('"') if m else None


def near(rgb, want, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class Session(Driven):
    def __init__(self, name="Strings", text=None):
        root = make_root(STAGE, WORK)
        files = os.path.join(WORK, "mine")
        os.makedirs(files, exist_ok=True)
        shutil.copy(WAV, os.path.join(files, "voice.wav"))
        self.sfz = os.path.join(files, name + ".sfz")
        with open(self.sfz, "w") as f:
            f.write(text if text is not None else sfz())
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive", "--import", self.sfz],
                         pinned_env(root, WORK, SOURCE))
        self.shots = 0

    def frame_zoom(self):
        """The editor's zoom as its zoom menu reads it."""
        index = field(self.view(zoom_menu)[0], "index")
        return (1, 1.25, 1.5, 2)[int(index)] if index in ("0", "1", "2", "3") else 1

    def shot(self, name):
        self.shots += 1
        path = self.screenshot(os.path.join(WORK, "%02d-%s.png" % (self.shots, name)))
        return path, rgb_at(path)


def ks_menu(t):
    return t.startswith("CKSMenu ")


def zoom_menu(t):
    return t.startswith("COptionMenu2 ") and " entries=100 %:1|125 %:1.25|150 %:1.5|200 %:2 " in t + " "


def learn_switch(t):
    return t.startswith("KV01OnOffButton ") and " did=9,65535,0 " in t


def legend_shown(s):
    """Whether the line on the keyboard's keyswitch colours is shown."""
    return any(t.startswith("CTextLabel ") and ' text="%s"' % LEGEND in t for t, _ in shown_rects(s.cmd("tree")))


def info_page(s):
    return s.view(lambda t: " file=" in t and t.rstrip().endswith("sfz_info.xml"))


def key_colours(s, name):
    """The colours of keys 24 (C, white), 25 (C#, black) and 26 (D, white) on the page's keyboard.
    Keys start 2 px into the board, 12 wide; the black key is 8 wide, 36 high."""
    _, board = s.view(lambda t: t.startswith("KV01Keyboard "))
    path, px = s.shot(name)
    if board is None:
        return path, None
    z = (board[2] - board[0]) / 504.0
    left, top = board[0], board[1]
    return path, (px(left + 6 * z, top + 50 * z), px(left + 14 * z, top + 20 * z), px(left + 22 * z, top + 50 * z))


def sampler_page(s):
    check(s.until(lambda: info_page(s)[0] is not None and s.view(
        lambda t: ' text="%s"' % CONTROLLERS[21] in t)[0] is not None),
        "page: the sampler page and its controllers are built for the imported file")
    menus = [t for t, _ in s.tree() if t.startswith("CFileMenu ") and ' text="Strings.sfz"' in t]
    check(len(menus) >= 1, "page: a program menu names the file (%d)" % len(menus))
    line, _ = s.view(ks_menu)
    want = "|".join("%s:%d" % (LABELS[k], k * 256) for k in sorted(LABELS))
    check(field(line, "entries") == want and field(line, "index") == "0",
          "page: the keyswitch menu lists the file's keyswitches, the default chosen (%s)" % line)
    for c, name in CONTROLLERS.items():
        label = s.view(lambda t: t.startswith("CTextLabel ") and ' text="%s"' % name in t)[1]
        value = s.view(lambda t: t.startswith("CParamDisplay ") and " did=0,65535,%d " % c in t)[1]
        check(label is not None and value is not None and value[1] >= label[3] - 1,
              "page: controller %d shows its label %s over its value (%s, %s)" % (c, name, label, value))
    label = s.view(lambda t: t.startswith("CTextLabel ") and ' text="Volume"' in t)[1]
    value = s.view(lambda t: t.startswith("CParamDisplay ") and " did=0,65535,7 " in t)[1]
    check(label is not None and value is not None, "page: the labelled volume (no set_cc7) is listed (%s, %s)"
          % (label, value))
    # The page lies over the operator panels: the modulator's level knob is not seen.
    _, page = info_page(s)
    check(page is not None and page[0] <= 0 and page[1] <= 24, "page: it covers the operators (%s)" % (page,))

    check(s.until(lambda: legend_shown(s)), "page: a line says what the keyswitch colours mean")
    path, keys = key_colours(s, "sampler")
    check(keys is not None and near(keys[0], BLUE) and near(keys[1], RED) and near(keys[2], RED),
          "page: keyswitch 24 is lit as chosen, 25 and 26 as the others (%s, %s)" % (keys, path))
    s.cmd("note-on 25 100")
    s.cmd("note-off 25")
    check(s.until(lambda: field(s.view(ks_menu)[0], "index") == "1"), "page: a played keyswitch 25 is chosen")
    path, keys = key_colours(s, "keyswitch-25")
    check(keys is not None and near(keys[0], RED) and near(keys[1], BLUE) and near(keys[2], RED),
          "page: now 25 is lit as chosen, 24 and 26 as the others (%s, %s)" % (keys, path))
    check(s.choose(ks_menu, 2), "page: the keyswitch menu opens and closes on a click")
    check(s.until(lambda: field(s.view(ks_menu)[0], "index") == "2"), "page: Pizzicato chosen by the menu")
    path, keys = key_colours(s, "keyswitch-26")
    check(keys is not None and near(keys[2], BLUE) and near(keys[0], RED),
          "page: the keyboard follows the menu: 26 lit as chosen (%s, %s)" % (keys, path))


def tab(s, name):
    """Clicks the page tab of that name (the pages' tab view, below the operators)."""
    z = s.frame_zoom()
    tabs = [r for t, r in s.tree() if t.startswith("CTabButton ") and r[1] >= 300 * z]
    names = ("Programs", "Modulation", "Voice", "Drums", "Chip music")
    if len(tabs) == len(names):
        r = tabs[names.index(name)]
        s.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)


def notice(s, page):
    """The line of the page's notice that it does not apply, when shown."""
    return s.view(lambda t: t.startswith("CTextLabel ") and " visible " in t
                  and ' text="The %s page does not apply to an SFZ program."' % page in t)[0]


def chip_pages(s, name):
    """Modulation, Voice, Drums and Chip music under the SFZ program: each says it does not
    apply and takes the clicks meant for its controls."""
    for page in ("Modulation", "Voice", "Drums", "Chip music"):
        tab(s, page)
        check(s.until(lambda: notice(s, page) is not None), "%s: the %s page says it does not apply" % (name, page))
        if page == "Modulation":
            # The matrix's "+" lies under the notice: a click there adds no row.
            z = s.frame_zoom()
            s.click(367 * z, 376 * z)
            line, _ = s.view(lambda t: t.startswith("KV01ModulationLinksInnerView "))
            check(line is not None and field(line, "rows") == "0",
                  "%s: a click on the covered matrix adds no row (%s)" % (name, (line or "")[:120]))
        s.shot("%s-%s" % (name, page.lower().replace(" ", "-")))
    tab(s, "Programs")


def midi_learn(s):
    _, switch = s.view(learn_switch)
    check(switch is None, "learn: the strip offers no MIDI learn switch (%s)" % (switch,))
    _, device = s.view(lambda t: t.startswith("KV01OptionMenuMIDIDevice "))
    check(device is not None and device[0] < 176 * s.frame_zoom() and device[2] - device[0] >= 160 * s.frame_zoom(),
          "learn: the MIDI input menu takes the switch's room (%s)" % (device,))
    s.shot("strip")


def zoom(s):
    # From the start the menu reads, and ticks, the ratio the editor opened at.
    check(field(s.view(zoom_menu)[0], "index") == "0", "zoom: the menu reads 100 %% at start (%s)" % s.view(zoom_menu)[0])
    s.cmd("hostlog")
    check(s.choose(zoom_menu, 3), "zoom: the menu opens and closes on a click")
    log = s.cmd("hostlog")
    check(any("0x2006 a=1120 b=1200" in l for l in log), "zoom: 200 %% tells the host 1120x1200 (%s)" % log[-3:])
    check(s.until(lambda: field(s.view(zoom_menu)[0], "index") == "3"), "zoom: the menu reads 200 %")
    chip_pages(s, "zoom-2")
    path, keys = key_colours(s, "zoom-2")
    _, board = s.view(lambda t: t.startswith("KV01Keyboard "))
    check(board is not None and board[2] - board[0] == 1008, "zoom: the keyboard is twice as wide (%s)" % (board,))
    check(keys is not None and near(keys[2], BLUE), "zoom: the chosen keyswitch is still lit (%s, %s)" % (keys, path))
    check(s.choose(zoom_menu, 0), "zoom: 100 % chosen again")
    check(s.until(lambda: field(s.view(zoom_menu)[0], "index") == "0"), "zoom: the menu reads 100 %")
    _, board = s.view(lambda t: t.startswith("KV01Keyboard "))
    check(board is not None and board[2] - board[0] == 504, "zoom: the keyboard is back at 504 (%s)" % (board,))


def help_hint(s):
    _, help_box = s.view(lambda t: " identifier=HELP " in t + " ")
    if help_box is None:
        check(False, "help: the Help box is in the settings strip")
        return
    check(help_box[1] >= 541 and help_box[3] <= 561, "help: Help sits in the settings strip (%s)" % (help_box,))
    s.click((help_box[0] + help_box[2]) / 2, (help_box[1] + help_box[3]) / 2)
    line, _ = s.view(lambda t: " identifier=HELPTEXT " in t)
    check(" holder=HINTS " in (line or ""), "help: a click shows the hint beside it (%s)" % line)
    check(s.until(lambda: hint(s) == "The sampler page edits the file"),
          "help: the hint is the SFZ program's (%s)" % hint(s))
    s.shot("help")


def back_to_the_synth(s):
    s.cmd("load-program 0 %d Sine" % BANK_ID)
    check(s.until(lambda: info_page(s)[0] is None), "synth: a bank program takes the sampler page away")
    line, _ = s.view(lambda t: " file=" in t and "synth_info.xml" in t)
    check(line is not None and " hidden " in line, "synth: its empty page is no view (%s)" % line)
    tab(s, "Voice")
    check(s.until(lambda: s.view(lambda t: " file=" in t and "synth_info.xml" in t and " visible " in t)[0] is None)
          and notice(s, "Voice") is None, "synth: the Voice page is itself again")
    s.shot("synth-voice")
    tab(s, "Programs")
    # The operators take clicks again: the title strip's Ring 1 switch turns on.
    def release():
        return s.view(lambda t: t.startswith("KV01OnOffButton ") and " did=0,65535,798 " in t)
    _, rel = release()
    if rel is not None:
        s.click((rel[0] + rel[2]) / 2, (rel[1] + rel[3]) / 2)
    check(rel is not None and s.until(lambda: " on=1 " in (release()[0] or "") + " "),
          "synth: a click on Ring 1 reaches it through the empty page")
    s.shot("synth")


def plain_file():
    """An SFZ without keyswitches or labelled controllers: its page offers no empty menu
    and leaves no heading over nothing."""
    s = Session("Plain", "<region> sample=voice.wav lokey=0 hikey=127 pitch_keycenter=60\n")
    check(s.until(lambda: info_page(s)[0] is not None and field(s.view(ks_menu)[0], "entries") == "None:0"
                  and field(s.view(ks_menu)[0], "index") == "0"),
          "plain: the Articulation menu's one entry reads None (%s)" % s.view(ks_menu)[0])
    check(not legend_shown(s), "plain: no line on keyswitch colours over a file without keyswitches")
    line, rect = s.view(ks_menu)
    if rect:
        s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        s.cmd("wait 200")
        check(" popup=" not in (s.view(ks_menu)[0] or ""), "plain: a click opens no popup (%s)" % s.view(ks_menu)[0])
    heading = s.view(lambda t: t.startswith("CTextLabel ") and ' text="Controllers"' in t)[1]
    none = s.view(lambda t: t.startswith("CTextLabel ") and ' text="This program has no controls of its own."' in t)[1]
    check(heading is not None and none is not None and heading[3] <= none[1] < heading[3] + 40,
          "plain: under Controllers a line says there are none (%s, %s)" % (heading, none))
    s.shot("plain")
    s.finish()


def main():
    plain_file()
    s = Session()
    sampler_page(s)
    chip_pages(s, "sampler")
    help_hint(s)
    zoom(s)
    back_to_the_synth(s)
    midi_learn(s)
    s.finish()


if __name__ == "__main__":
    main()
    print("screenshots in", WORK)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
