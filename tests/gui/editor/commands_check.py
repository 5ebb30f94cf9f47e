#!/usr/bin/env python3
"""Command controls of the product editor through libCastine: gui-harness product on a
copy of the staged quorvella Daskell product whose GUI file gains a zoom menu and an
update-check button.

- zoom: choosing 1.5 by the pointer reports 840x900 to the host, resizes the editor's
  window and scales the knobs; choosing it again changes nothing; the next editor of the
  engine opens at 1.5 (the engine's editor settings); the harness's --zoom 2 gives a
  1120x1200 picture.
- update check: the service address is the stage's system-level "versionCheckURL" (a
  server on 127.0.0.1); the boxes are the fake dialog program, first on PATH as zenity,
  answering yes; only an https download address goes to the fake xdg-open.

usage: commands_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a. Fonts are pinned to the test's own DejaVu copy.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, bound, check, fake_dialog_env, find  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
MOD_LEVEL = "0,65535,774"
COMMANDS = "9,65535,0"
SLOWDOWN = int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))

ADDED = """
  <OptionMenu param="DID_COMMANDS" command="ui_zoomRatio" x="480" y="4" w="70" h="16" font_size="normal"
      color_text="#E6E6E6FF" color_back="#3A4048FF" color_border="#5A6270FF">
    <OptionItem name="1" value="1"/>
    <OptionItem name="1.5" value="1.5"/>
  </OptionMenu>
  <CommandButton param="DID_COMMANDS" command="versioncheck_engine" data1="Update" x="330" y="4" w="32" h="16"
      image_on="switch.svg" image_off="switch.svg"/>
  <CommandButton param="DID_COMMANDS" command="import" x="290" y="4" w="32" h="16"
      image_on="switch.svg" image_off="switch.svg"/>
  <PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" entry_init="1" entry_import="1"
      entry_export="1" entry_saveasdefault="1" x="10" y="296" w="120" h="18" font_size="normal"/>
</GUI>"""
PRESETS = "2,65535,149"


def added_menu(tree):
    """The preset menu this check adds (at 10, 296), not the Programs page's one."""
    for line, rect in absolute_rects(tree):
        if line.startswith("CPresetMenu ") and (" did=%s " % PRESETS) in line and rect[:2] == (10.0, 296.0):
            return line, rect
    return None, None


def stage():
    root = make_root(STAGE, WORK)
    root.edit(os.path.join("gui", "Daskell.xml"), "</GUI>", ADDED)
    # The fake dialog program answers as zenity; the fake opener stands in for xdg-open.
    return root, fake_dialog_env(root, WORK, SOURCE, FAKE_DESKTOP_LOG=os.path.join(root.base, "desktop"))


class Session(Driven):
    def __init__(self, root, env):
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"], env)
        self.root = root
        self.win = str(int(self.editor, 16))

    def click(self, x, y):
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


def xwininfo(window):
    return subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=20).stdout


def size_of(window):
    info = xwininfo(window)
    w = re.search(r"Width: (\d+)", info)
    h = re.search(r"Height: (\d+)", info)
    return (int(w.group(1)), int(h.group(1))) if w and h else None


def width_of(rect):
    return None if rect is None else rect[2] - rect[0]


def zoom_menu(tree):
    """The zoom menu among the command menus (the GUI has others): (line, rect)."""
    return next(((line, rect) for line, rect in bound(tree, COMMANDS)
                 if line.startswith("COptionMenu2 ") and "|1.5:" in line), (None, None))


def choose_zoom(s, row):
    """Opens the zoom menu and clicks its row (0: 1, 1: 1.5)."""
    menu, rect = zoom_menu(s.cmd("tree"))
    if rect is None:
        return False
    s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
    s.cmd("wait 100")
    menu, _ = zoom_menu(s.cmd("tree"))
    popup = re.search(r" popup=(\S+) rowheight=(\S+)", menu or "")
    if popup is None:
        return False
    left, top = [float(v) for v in popup.group(1).split(",")][:2]
    s.click(left + 10, top + 1 + (row + 0.5) * float(popup.group(2)))
    return True


def zoom():
    root, env = stage()
    s = Session(root, env)
    s.cmd("wait 100")
    s.cmd("pump")
    s.cmd("hostlog")
    _, knob = find(s.cmd("tree"), "KV01Knob", MOD_LEVEL)
    check(width_of(knob) == 48, "zoom: the Mod Level knob is 48 wide at 1 (%s)" % (knob,))
    check(choose_zoom(s, 1), "zoom: the menu opens and offers its rows")
    s.cmd("wait 100")
    log = s.cmd("hostlog")
    check(any("0x2006 a=840 b=900" in l for l in log), "zoom: the host hears 840x900 (%s)" % log)
    check(size_of(s.editor) == (840, 900), "zoom: the editor's window is 840x900 (%s)" % (size_of(s.editor),))
    tree = s.cmd("tree")
    _, knob = find(tree, "KV01Knob", MOD_LEVEL)
    check(width_of(knob) == 72, "zoom: the knob is 1.5 times as wide (%s)" % (knob,))
    menu, _ = zoom_menu(tree)
    check(menu is not None and " index=1 " in menu, "zoom: the menu shows 1.5 (%s)" % menu)
    s.cmd("screenshot " + os.path.join(WORK, "zoom-1.5.png"))
    # The same ratio again: nothing to resize.
    choose_zoom(s, 1)
    log = s.cmd("hostlog")
    check(not any("0x2006" in l for l in log), "zoom: 1.5 again reports no size (%s)" % log)
    # The next editor of the engine comes back at the ratio.
    answer = s.cmd("reopen")
    editor = next((l.split("=", 1)[1] for l in answer if l.startswith("editor=")), None)
    check(editor is not None and size_of(editor) == (840, 900),
          "zoom: the reopened editor is 840x900 (%s)" % (size_of(editor) if editor else answer,))
    s.cmd("wait 100")
    _, knob = find(s.cmd("tree"), "KV01Knob", MOD_LEVEL)
    check(width_of(knob) == 72, "zoom: the reopened editor's knob is 72 wide (%s)" % (knob,))
    s.finish()

    # The harness's --zoom is the same choice made before the first picture.
    shot = os.path.join(WORK, "zoom-2.png")
    p = subprocess.run([HARNESS, "product", "--product", root.product, "--zoom", "2", "--screenshot", shot,
                        "--dump-tree"], env=env, capture_output=True, text=True, timeout=120 * SLOWDOWN)
    size = subprocess.run(["identify", "-format", "%wx%h", shot], capture_output=True, text=True).stdout
    check(p.returncode == 0 and size == "1120x1200", "--zoom 2: a 1120x1200 picture (exit %d, %r)" % (p.returncode, size))
    check("host: 0x2006 a=1120 b=1200" in p.stdout, "--zoom 2: the host hears 1120x1200")
    tree = [l[6:] for l in p.stdout.splitlines() if l.startswith("tree: ")]
    _, knob = find(tree, "KV01Knob", MOD_LEVEL)
    check(width_of(knob) == 96, "--zoom 2: the knob is twice as wide (%s)" % (knob,))


class Service:
    """tests/tools/http_test_server.py serving a body the check writes to a file."""

    def __init__(self):
        self.body = os.path.join(WORK, "version.txt")
        self.p = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests", "tools", "http_test_server.py"),
                                   "--body", self.body], stdout=subprocess.PIPE, text=True)
        self.port = int(self.p.stdout.readline())

    def serve(self, text):
        with open(self.body, "w") as f:
            f.write(text)

    def stop(self):
        self.p.kill()
        self.p.wait()


def update_check():
    root, env = stage()
    service = Service()
    config = os.path.join(root.system, ".config")
    with open(config) as f:
        settings = json.load(f)
    settings["versionCheckURL"] = "http://127.0.0.1:%d/body/" % service.port
    with open(config, "w") as f:
        json.dump(settings, f)
    s = Session(root, env)
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    button = next((rect for line, rect in bound(tree, COMMANDS) if not line.startswith("COptionMenu2") and rect[0] == 330),
                  None)
    check(button is not None, "update: the button is in the tree (%s)" % bound(tree, COMMANDS))
    args_file, desktop = env["FAKE_DIALOG_LOG"] + ".args", env["FAKE_DESKTOP_LOG"]

    def logged(line):
        return (root.read("CastineEngine_gui-harness.log") or "").count(line)

    def run_check(body, refusal=None):
        """Clicks the button and idles until the box has been shown and answered (or a while).
        A body the editor refuses ends with the refusal's log line instead of a box."""
        for path in (args_file, desktop, desktop + ".done"):
            if os.path.exists(path):
                os.remove(path)
        service.serve(body)
        before = logged(refusal) if refusal else 0
        s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
        deadline = time.monotonic() + 20 * SLOWDOWN
        while time.monotonic() < deadline and not os.path.exists(args_file):
            if refusal and logged(refusal) > before:
                s.cmd("pump")
                break
            s.cmd("wait 100")
        check(not refusal or logged(refusal) > before, "update: %r ends with %r" % (body, refusal))
        if refusal:
            return open(args_file).read() if os.path.exists(args_file) else ""
        # The box's answer arrives through the dialog timer.
        s.cmd("wait 1500")
        return open(args_file).read() if os.path.exists(args_file) else ""

    if button is None:
        s.finish()
        service.stop()
        return
    shown = run_check("2124\nhttps://example.invalid/d\n")
    check("You have the latest version" in shown and "--title=Update" in shown,
          "update: 2124 is the latest version (%s)" % shown)
    shown = run_check("2130\nhttps://example.invalid/d\n")
    check("A new version is available (2.130), would you like to download it?" in shown,
          "update: 2130 asks (%s)" % shown)
    deadline = time.monotonic() + 20 * SLOWDOWN
    while time.monotonic() < deadline and not os.path.exists(desktop + ".done"):
        s.cmd("wait 100")
    check(os.path.exists(desktop) and open(desktop).read() == "https://example.invalid/d\n",
          "update: yes opens the download address")
    shown = run_check("2000\nhttps://example.invalid/d\n")
    check("You have an unreleased version" in shown, "update: 2000 is unreleased (%s)" % shown)
    refusals = {"2130\n": "VersionCheck - file is not in expected format",
                "2130\nfile:///etc/passwd\n": "VersionCheck - download address refused: file:///etc/passwd"}
    for body, refusal in refusals.items():
        shown = run_check(body, refusal)
        check(shown == "" and not os.path.exists(desktop), "update: %r shows and opens nothing" % body)
    s.finish()
    service.stop()
    log = root.read("CastineEngine_gui-harness.log") or ""
    check("VersionCheck - file is not in expected format http://127.0.0.1:%d/body/castine" % service.port in log,
          "update: the one-line answer is logged with the address")


def engine_commands(root):
    """The commands the engine heard, as "(slot,category,index,text,value,number)"."""
    log = root.read("CastineEngine_gui-harness.log") or ""
    return [l[l.index("Engine::onCTRLCommand (") + 23:] for l in log.splitlines() if "Engine::onCTRLCommand (" in l]


def dialog(s, env, answer, click):
    """Writes the fake's answer, clicks and idles until the dialog has answered; the
    fake's arguments."""
    args = env["FAKE_DIALOG_LOG"] + ".args"
    if os.path.exists(args):
        os.remove(args)
    with open(env["FAKE_DIALOG_ANSWER_FILE"], "w") as f:
        f.write(answer)
    click()
    deadline = time.monotonic() + 20 * SLOWDOWN
    while time.monotonic() < deadline and not os.path.exists(args):
        s.cmd("wait 100")
    s.cmd("wait 1500")
    return open(args).read() if os.path.exists(args) else ""


def presets_and_import():
    root, env = stage()
    s = Session(root, env)
    s.cmd("wait 100")
    s.cmd("pump")
    tree = s.cmd("tree")
    menu, rect = added_menu(tree)
    check(menu is not None and " entries=init:-2|init (template):-3|load:-4|reload:-5|save:-6|import:-11|export:-10|"
          "save as template:-9|empty:-7|-:0" in menu, "presets: the command block as the mask allows (%s)" % menu)
    if rect is None:
        s.finish()
        return

    def choose(row):
        s.click((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)
        s.cmd("wait 100")
        line, _ = added_menu(s.cmd("tree"))
        popup = re.search(r" popup=(\S+) rowheight=(\S+)", line or "")
        check(popup is not None, "presets: the list opens (%s)" % line)
        if popup:
            left, top = [float(v) for v in popup.group(1).split(",")][:2]
            s.click(left + 10, top + 1 + (row + 0.5) * float(popup.group(2)))

    folder = os.path.join(root.home, ".config", "Tessiv", "Castine", "Presets", "com.Tessiv.Castine", "User")
    bright = os.path.join(folder, "Bright.castinex")
    args = dialog(s, env, bright + "\n", lambda: choose(4))
    check("--save" in args and "--filename=%s/\n" % folder in args and os.path.isdir(folder),
          "presets: save starts in the user's own folder (User) of the type's presets, made (%s)" % args)
    deadline = time.monotonic() + 20 * SLOWDOWN
    while time.monotonic() < deadline and not os.path.exists(bright):
        s.cmd("wait 100")
    text = open(bright, errors="replace").read() if os.path.exists(bright) else ""
    check(re.search(r"<Save[ >]", text) is not None, "presets: the engine wrote Bright.castinex with root Save")
    s.cmd("wait 100")
    s.cmd("pump")
    menu, _ = added_menu(s.cmd("tree"))
    check(menu is not None and ' text="Bright" ' in menu, "presets: the menu shows Bright (%s)" % menu)
    check(menu is not None and re.search(r"\|User:-?\d+\{User:\d+\|Bright:\d+\}", menu) is not None
          and "|user:" not in menu,
          "presets: after the catalogue notice the list holds Bright in the one User folder (%s)" % menu)
    heard = engine_commands(root)
    check(any(c.startswith("0,2,149,save:castinex,%s," % bright) for c in heard),
          "presets: the engine heard save:castinex with the path (%s)" % heard[-3:])
    # Init: the product's init file, whole (the shipped product has none: a load that
    # fails names nothing).
    init = os.path.join(root.product, "init.castinex")
    with open(os.path.join(root.product, "default.castinex"), "rb") as f:
        start = f.read()
    with open(init, "wb") as f:
        f.write(start)
    choose(0)
    s.cmd("wait 200")
    heard = engine_commands(root)
    check(heard and heard[-1].startswith("0,2,149,load:*,%s," % init), "presets: init loads %s (%s)" % (init, heard[-2:]))
    menu, _ = added_menu(s.cmd("tree"))
    check(menu is not None and ' text="-" ' in menu, "presets: after init the menu shows - (%s)" % menu)

    # Import: a 52-byte SBI file goes to the engine; a cancelled dialog refreshes the slot.
    sbi = os.path.join(root.base, "voice.sbi")
    with open(sbi, "wb") as f:
        f.write(b"SBI\x1a" + b"\0" * 48)
    button = next((r for l, r in bound(s.cmd("tree"), COMMANDS) if r[0] == 290), None)
    check(button is not None, "import: the button is in the tree")
    if button is not None:
        press = lambda: s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)  # noqa: E731
        dialog(s, env, sbi + "\n", press)
        log = root.read("CastineEngine_gui-harness.log") or ""
        check(" Engine importFile:%s on slot:0" % sbi in log, "import: the engine imports the SBI file into slot 0")
        dialog(s, env, "", press)
        log = root.read("CastineEngine_gui-harness.log") or ""
        check("aborted import: 0" in log and any(c.startswith("0,9,0,refresh_slot,") for c in engine_commands(root)),
              "import: a cancelled dialog logs and refreshes slot 0")
    s.finish()


def main():
    zoom()
    update_check()
    presets_and_import()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
