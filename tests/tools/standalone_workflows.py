#!/usr/bin/python3
"""The standalone's work flows as a musician meets them, under xvfb-run with no window
manager, each in a start of its own (the real zenity but for the opens, whose
file the fixtures' fake dialog program answers):
- save:   Save as "noext" while noext.castine exists asks first; No keeps the old file
          byte for byte, Yes replaces it with the session;
- quit:   an edit, then Ctrl+Q asks; Cancel keeps the program running, "Quit without
          saving" ends it with 0;
- zoom:   while the audio plays (a private PulseAudio sink), the zoom at 200 %, a page
          change and a knob turned three steps up and three back are no unsaved change:
          Ctrl+Q ends the program at once; an edit after them still asks;
- early:  the sink suspended, a knob turned three steps up and three back before the
          audio ran, then the sink resumed: the audio runs the instrument (it sets its
          own values, its chip rate) and Ctrl+Q asks nothing;
- chooser: a file chooser still open (the fake dialog program, sleeping) when the
          program quits, by Ctrl+Q and by "Quit without saving", is ended with it;
- open:   File > Open of a damaged session and of one whose program the bank lacks show
          a message naming the file and why, which stays; the session is kept (what
          Save as default then writes still names the earlier program); after an edit
          File > Open asks as the quit does: Cancel starts no chooser, "Open without
          saving" does;
- signal: TERM (after an edit, a chooser open and the quit question over it: the
          chooser is ended as the question shows and its answer never lands) and HUP
          (a chooser open) end the program with 0 as a quit does: no dialog process is
          left and the settings hold what the quit stores;
- device: the sound server ending while the program plays is reported on screen;
- second: with a session bus a second start ends at once and brings the first one's
          window to the front; with the first one stopped (SIGSTOP) a start runs on its
          own and says why (not in a ThreadSanitizer build: GLib's bus thread).
Screenshots of each step are left in the test's folder.

usage: standalone_workflows.py STANDALONE STAGE_DIR SOURCE_DIR [GROUP...]
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # keep the source tree free of caches
PROGRAM, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from daskell_stage import make_root  # noqa: E402
from private_pulse import PrivatePulse, no_server_env  # noqa: E402
from script_checks import check, finish  # noqa: E402
from standalone_window import wait_for as shared_wait_for, xdotool as shared_xdotool  # noqa: E402
from standalone_window import TITLE, editor_window, find_window, program_env  # noqa: E402

TMP = tempfile.mkdtemp(prefix="standalone-workflows-", dir=os.environ.get("TMPDIR") or None)
SLOWDOWN = int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))
TIMEOUT = 60 * SLOWDOWN
SAVE_TITLE = "Save castine file"
OPEN_TITLE = "Load castine file"
MESSAGE = "quorvella Daskell"
START_MESSAGES = ("init: Audio Engine Start Error", MESSAGE)


def wait_for(what, timeout=TIMEOUT):
    return shared_wait_for(what, timeout, 0.2)


def xdotool(env, *args):
    return shared_xdotool(env, *args, timeout=TIMEOUT)


def visible(env, title):
    """Visible windows whose title is exactly `title`."""
    return xdotool(env, "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()


def screenshot(env, name):
    subprocess.run(["import", "-window", "root", os.path.join(TMP, name + ".png")], env=env, capture_output=True,
                   timeout=TIMEOUT)


def standalone_log(root):
    path = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def session_text(data):
    """The session text of a state file's chunk."""
    if data[:4] != b"CEXK":
        return ""
    return zlib.decompress(data[8:]).rstrip(b"\0").decode("utf-8", "replace")


def session_chunk(text):
    raw = text.encode() + b"\0"
    return b"CEXK" + struct.pack("<I", len(raw)) + zlib.compress(raw)


class Program:
    """One start of the program on a fresh root, its window found."""

    def __init__(self, name, env=None, root=None):
        self.root = root or make_root(STAGE, TMP)
        base = env if env is not None else no_server_env(self.root.env(), self.root.base)
        self.env = program_env(base)
        self.name = name
        self.out = open(os.path.join(self.root.base, name + ".out"), "w")
        self.process = subprocess.Popen([PROGRAM], env=self.env, stdout=self.out, stderr=subprocess.STDOUT,
                                        cwd=self.root.base)
        ids = find_window(self.env, 180 * SLOWDOWN, self.process)
        self.window = ids[0] if ids else None
        check(self.window is not None, "%s: the window shows" % name)
        if self.window:
            wait_for(lambda: editor_window(self.env, self.window))

    def dismiss_messages(self, titles=START_MESSAGES):
        """Closes messages by their OK, one at a time as they come; their texts are logged."""
        for _ in range(4):
            shown = wait_for(lambda: [w for t in titles for w in visible(self.env, t)], 15 * SLOWDOWN)
            if not shown:
                return
            xdotool(self.env, "windowfocus", "--sync", shown[0], "key", "Return")
            wait_for(lambda: shown[0] not in [w for t in titles for w in visible(self.env, t)], 10 * SLOWDOWN)

    def menu(self, *keys):
        xdotool(self.env, "mousemove", "--window", self.window, "300", "10")
        xdotool(self.env, "windowfocus", "--sync", self.window, "key", "F10", *keys)

    def choose_file(self, title, path):
        """Types the path into the file dialog and accepts it; False when none showed."""
        dialog = wait_for(lambda: visible(self.env, title))
        if not dialog:
            return None
        time.sleep(1.0)  # the chooser takes its keys once it has drawn its name field
        xdotool(self.env, "windowfocus", "--sync", dialog[0])
        # The save dialog's name field has the focus; the open dialog's location field
        # opens with Ctrl+L.
        xdotool(self.env, "key", "ctrl+a" if title == SAVE_TITLE else "ctrl+l")
        xdotool(self.env, "type", "--delay", "15", path)
        # The name field's completion takes a Return that comes at once.
        for _ in range(3):
            time.sleep(1.0)
            xdotool(self.env, "windowfocus", "--sync", dialog[0], "key", "Return")
            if wait_for(lambda: dialog[0] not in visible(self.env, title), 5 * SLOWDOWN):
                break
        return dialog[0]

    def quit(self, keys=("ctrl+q",)):
        xdotool(self.env, "windowfocus", "--sync", self.window, "key", *keys)

    def ended(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        # A file dialog still open would outlive the program on the display.
        for title in (SAVE_TITLE, OPEN_TITLE):
            for window in visible(self.env, title):
                xdotool(self.env, "key", "--window", window, "Escape")
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.out.close()


def group_save():
    program = Program("save")
    try:
        program.dismiss_messages()
        songs = os.path.join(program.root.base, "songs")
        os.makedirs(songs)
        old = os.path.join(songs, "noext.castine")
        with open(old, "wb") as f:
            f.write(b"the old session, kept byte for byte")
        for answer, keep in (("Escape", True), ("Return", False)):
            program.menu("Right", "Down", "Down", "Return")
            chooser = program.choose_file(SAVE_TITLE, os.path.join(songs, "noext"))
            check(chooser, "save: the Save as dialog shows")
            if not chooser:
                return
            question = wait_for(lambda: [w for w in visible(program.env, SAVE_TITLE) if w != chooser])
            check(len(question) == 1, "save: typing noext over noext.castine asks: %r" % question)
            if not question:
                return
            screenshot(program.env, "save-question")
            xdotool(program.env, "windowfocus", "--sync", question[0], "key", answer)
            wait_for(lambda: not visible(program.env, SAVE_TITLE))
            if keep:
                time.sleep(1.0)
                data = read_bytes(old)
                check(data == b"the old session, kept byte for byte", "save: No keeps the old file: %r" % data[:40])
            else:
                # A loaded machine writes the session some time after the question closed.
                check(wait_for(lambda: '<Slot id="0"' in session_text(read_bytes(old))),
                      "save: Yes replaces it with the session")
        check(not os.path.exists(os.path.join(songs, "noext")), "save: no file of the typed name")
    finally:
        program.stop()


def group_quit():
    program = Program("quit")
    try:
        program.dismiss_messages()
        editor = editor_window(program.env, program.window)
        # The modulator's Level knob: three wheel steps up.
        xdotool(program.env, "mousemove", "--window", editor[0], "47", "90")
        for _ in range(3):
            xdotool(program.env, "click", "4")
            time.sleep(0.2)
        time.sleep(1.0)
        program.quit()
        question = wait_for(lambda: visible(program.env, MESSAGE))
        check(len(question) == 1, "quit: an edit then Ctrl+Q asks: %r" % question)
        screenshot(program.env, "quit-question")
        check("quit: asking whether to save" in standalone_log(program.root), "quit: the log says it asked")
        if question:
            xdotool(program.env, "windowfocus", "--sync", question[0], "key", "Escape")
            check(wait_for(lambda: not visible(program.env, MESSAGE)), "quit: Escape closes the question")
            check(program.ended(3) is None, "quit: Cancel keeps the program running")
            program.quit()
            question = wait_for(lambda: visible(program.env, MESSAGE))
            if question:
                xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+q")
        check(program.ended() == 0, "quit: Quit without saving ends the program with 0")
    finally:
        program.stop()


def choose_zoom(program, rows_down):
    """Opens the strip's Zoom menu by the pointer (editor coordinates at 100 %) and takes
    the row rows_down below 100 % by the keys."""
    editor = editor_window(program.env, program.window)
    scale = editor[1] / 560.0
    xdotool(program.env, "mousemove", "--window", editor[0], str(int(68 * scale)), str(int(551 * scale)))
    xdotool(program.env, "click", "1")
    time.sleep(1.0)
    xdotool(program.env, "key", *(["Up"] * 3 + ["Down"] * rows_down + ["Return"]))
    return wait_for(lambda: editor_window(program.env, program.window)[1] != editor[1], 10 * SLOWDOWN)


def turn_knob(program, steps):
    """The modulator's Level knob by the wheel: steps up (positive) or down."""
    editor = editor_window(program.env, program.window)
    scale = editor[1] / 560.0
    xdotool(program.env, "mousemove", "--window", editor[0], str(int(47 * scale)), str(int(90 * scale)))
    for _ in range(abs(steps)):
        xdotool(program.env, "click", "4" if steps > 0 else "5")
        time.sleep(0.2)


def group_zoom():
    root = make_root(STAGE, TMP)
    pulse = PrivatePulse(tempfile.mkdtemp(dir=root.base))
    pulse.start()
    program = Program("zoom", env=pulse.client_env(root.env()), root=root)
    try:
        program.dismiss_messages()
        check(wait_for(lambda: "in its first callback" in standalone_log(root)), "zoom: the audio plays")
        # The instrument sets its own values once it runs; a musician is slower than this.
        time.sleep(4.0)
        check(choose_zoom(program, 3), "zoom: 200 % by the menu resizes the editor")
        editor = editor_window(program.env, program.window)
        check(editor and editor[1:3] == (1120, 1200), "zoom: the editor is 1120x1200: %r" % (editor,))
        screenshot(program.env, "zoom-200")
        # The Voice page's tab, then back to Programs.
        xdotool(program.env, "mousemove", "--window", editor[0], str(240 * 2), str(330 * 2))
        xdotool(program.env, "click", "1")
        time.sleep(0.5)
        xdotool(program.env, "mousemove", "--window", editor[0], str(47 * 2), str(330 * 2))
        xdotool(program.env, "click", "1")
        turn_knob(program, 3)
        time.sleep(0.5)
        turn_knob(program, -3)
        time.sleep(1.0)
        program.quit()
        ended = program.ended(20 * SLOWDOWN)
        check(ended == 0, "zoom: Ctrl+Q after zoom, page and knob undone asks nothing: %r %r" %
              (ended, visible(program.env, MESSAGE)))
        check("quit: asking whether to save" not in standalone_log(root), "zoom: the log says no question")
        screenshot(program.env, "zoom-quit")
    finally:
        program.stop()
    # An edit after the zoom is one.
    program = Program("zoom-edit", env=pulse.client_env(root.env()), root=root)
    try:
        program.dismiss_messages()
        time.sleep(4.0)
        check(choose_zoom(program, 1), "zoom-edit: 125 % by the menu resizes the editor")
        turn_knob(program, 3)
        time.sleep(1.0)
        program.quit()
        question = wait_for(lambda: visible(program.env, MESSAGE))
        check(len(question) == 1, "zoom-edit: an edit after the zoom asks: %r" % question)
        if question:
            xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+q")
        check(program.ended() == 0, "zoom-edit: Quit without saving ends the program with 0")
    finally:
        program.stop()
        pulse.stop()


def pactl(pulse, *args):
    return subprocess.run(["pactl"] + list(args), env=pulse.client_env(os.environ), check=True,
                          capture_output=True, text=True, timeout=TIMEOUT).stdout


def sink_state(pulse):
    """The probe sink's state: RUNNING once it takes a stream's sound, else SUSPENDED or IDLE."""
    for line in pactl(pulse, "list", "sinks", "short").splitlines():
        fields = line.split()
        if len(fields) > 1 and fields[1] == "probe":
            return fields[-1]
    return ""


def group_early():
    root = make_root(STAGE, TMP)
    pulse = PrivatePulse(tempfile.mkdtemp(dir=root.base))
    pulse.start()
    pactl(pulse, "suspend-sink", "probe", "1")
    program = Program("early", env=pulse.client_env(root.env()), root=root)
    try:
        program.dismiss_messages()
        # The stream fills its buffer and then waits: the instrument has not run yet.
        check(sink_state(pulse) == "SUSPENDED", "early: the sink is suspended: %s" % sink_state(pulse))
        turn_knob(program, 3)
        turn_knob(program, -3)
        pactl(pulse, "suspend-sink", "probe", "0")
        check(wait_for(lambda: sink_state(pulse) == "RUNNING"), "early: the sink runs the stream once resumed")
        program.quit()
        ended = program.ended(20 * SLOWDOWN)
        check(ended == 0, "early: an edit undone before the audio ran asks nothing: %r %r" %
              (ended, visible(program.env, MESSAGE)))
        check("quit: asking whether to save" not in standalone_log(root), "early: the log says no question")
    finally:
        program.stop()
        pulse.stop()


def dialog_children(log):
    """Processes started with the fake dialog program's log (its environment names it)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("FAKE_DIALOG_LOG=" + log).encode() + b"\0" in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def group_chooser():
    for way in ("ctrl+q", "discard"):
        root = make_root(STAGE, TMP)
        env = fake_dialog_env(root)
        env["FAKE_DIALOG_SLEEP"] = "600"
        with open(os.path.join(root.base, "answer"), "w") as f:
            f.write("")
        program = Program("chooser-" + way, env=env, root=root)
        log = env["FAKE_DIALOG_LOG"]
        try:
            program.dismiss_messages()
            if way == "discard":
                turn_knob(program, 3)
                time.sleep(1.0)
            def choosers():
                return [pid for pid in dialog_children(log) if pid != program.process.pid]
            for _ in range(3):
                program.menu("Right", "Down", "Return")  # File > Open
                if way == "discard":  # the edit asks first: "Open without saving"
                    question = wait_for(lambda: visible(program.env, MESSAGE), 10 * SLOWDOWN)
                    if question:
                        xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+o")
                if wait_for(choosers, 10 * SLOWDOWN):
                    break
            check(choosers(), "chooser %s: File > Open starts the dialog program" % way)
            program.quit()
            if way == "discard":
                question = wait_for(lambda: visible(program.env, MESSAGE))
                check(len(question) == 1, "chooser %s: the edit asks: %r" % (way, question))
                if question:
                    xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+q")
            check(program.ended() == 0, "chooser %s: the program ends with 0" % way)
            left = wait_for(lambda: not dialog_children(log), 10 * SLOWDOWN)
            check(left, "chooser %s: no dialog process is left: %r" % (way, dialog_children(log)))
        finally:
            program.stop()
            for pid in dialog_children(log):
                os.kill(pid, 9)


def settings_of(root):
    path = os.path.join(root.home, ".config", "Tessiv", "quorvella DaskellSA", ".config")
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def group_signal():
    for sig in (signal.SIGTERM, signal.SIGHUP):
        name = "signal-" + sig.name[3:].lower()
        root = make_root(STAGE, TMP)
        env = fake_dialog_env(root)
        damaged = os.path.join(root.base, "damaged.castine")
        with open(damaged, "wb") as f:
            f.write(b"CEXK\x10\0\0\0not a zlib stream")
        with open(os.path.join(root.base, "answer"), "w") as f:
            f.write(damaged)
        # It answers once it ends: under the quit question, were it let.
        env["FAKE_DIALOG_SLEEP"] = str(8 * SLOWDOWN) if sig == signal.SIGTERM else "600"
        program = Program(name, env=env, root=root)
        log = env["FAKE_DIALOG_LOG"]

        def choosers():
            return [pid for pid in dialog_children(log) if pid != program.process.pid]
        try:
            program.dismiss_messages()
            if sig == signal.SIGTERM:
                turn_knob(program, 3)
                time.sleep(1.0)
            for _ in range(3):
                program.menu("Right", "Down", "Return")  # File > Open
                if sig == signal.SIGTERM:  # the edit: "Open without saving"
                    question = wait_for(lambda: visible(program.env, MESSAGE), 10 * SLOWDOWN)
                    if question:
                        xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+o")
                if wait_for(lambda: choosers(), 10 * SLOWDOWN):
                    break
            check(choosers(), "%s: File > Open starts the dialog program" % name)
            if sig == signal.SIGTERM:
                program.quit()
                question = wait_for(lambda: visible(program.env, MESSAGE))
                check(len(question) == 1, "%s: the edit asks at the quit: %r" % (name, question))
                check(wait_for(lambda: not choosers(), 10 * SLOWDOWN),
                      "%s: the chooser is ended as the question shows" % name)
                time.sleep(10.0 * SLOWDOWN)
                check("Cannot open " + damaged not in standalone_log(root),
                      "%s: no chooser answer lands under the question" % name)
            program.process.send_signal(sig)
            check(program.ended() == 0, "%s: the program ends with 0 as a quit does" % name)
            check(wait_for(lambda: not choosers(), 10 * SLOWDOWN),
                  "%s: no dialog process is left: %r" % (name, choosers()))
            stored = settings_of(root)
            check("samplerate" in stored and "nbmididevice" in stored,
                  "%s: the settings hold what the quit stores: %r" % (name, stored))
        finally:
            program.stop()
            for pid in dialog_children(log):
                os.kill(pid, 9)


def fake_dialog_env(root):
    """The program's environment with the fixtures' fake dialog program as zenity: it
    answers what root.base/answer holds. Opens that fail need no real chooser, whose
    keys a loaded machine takes late; Save as is tried with the real one."""
    bin_dir = os.path.join(root.base, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    os.symlink(os.path.join(SOURCE, "tests", "fixtures", "dialogs", "fake-dialog"), os.path.join(bin_dir, "zenity"))
    env = no_server_env(root.env(), root.base)
    env.update(PATH=bin_dir + ":" + env["PATH"], FAKE_DIALOG_LOG=os.path.join(root.base, "dialog"),
               FAKE_DIALOG_ANSWER_FILE=os.path.join(root.base, "answer"))
    return env


def group_open():
    root = make_root(STAGE, TMP)
    program = Program("open", env=fake_dialog_env(root), root=root)
    try:
        program.dismiss_messages()
        base = program.root.base
        damaged = os.path.join(base, "damaged.castine")
        with open(damaged, "wb") as f:
            f.write(b"CEXK\x10\0\0\0not a zlib stream")
        # The session as it is, with its program renamed to one no bank holds.
        program.menu("Right", "Down", "Down", "Down", "Return")  # Save as default
        default = os.path.join(program.root.home, ".config", "Tessiv", "quorvella Daskell", "default.castine")
        check(wait_for(lambda: os.path.exists(default)), "open: Save as default writes the session")
        with open(default, "rb") as f:
            text = session_text(f.read())
        before = re.search(r'<Slot id="0" name="([^"]*)"', text)
        check(before, "open: the session names its program")
        missing = os.path.join(base, "missing.castine")
        with open(missing, "wb") as f:
            f.write(session_chunk(re.sub(r'(<Slot id="0" name=")[^"]*"', r'\1NoSuchProgram"', text, 1)))
        os.unlink(default)
        bank = re.search(r'<Slot id="0" name="[^"]*" bankId="(-?\d+)"', text)
        named = ' of bank %s' % bank.group(1) if bank and bank.group(1) != "-1" else ""
        # A session cut short, opened after the refused one: its own cause, not the last one's.
        cut = os.path.join(base, "cut.castine")
        with open(missing, "rb") as f, open(cut, "wb") as g:
            g.write(f.read()[:20])
        cases = ((damaged, "it is damaged, or not a session of this instrument"),
                 (missing, 'its program "NoSuchProgram"%s is not in this instrument' % named),
                 (cut, "it is damaged, or not a session of this instrument"))
        asked = os.path.join(base, "dialog.args")
        for path, cause in cases:
            name = os.path.basename(path)
            with open(os.path.join(base, "answer"), "w") as f:
                f.write(path)
            if os.path.exists(asked):
                os.unlink(asked)
            # The menu takes its keys late on a loaded machine: again until the dialog
            # program is asked.
            for _ in range(3):
                program.menu("Right", "Down", "Return")
                if wait_for(lambda: os.path.exists(asked), 10 * SLOWDOWN):
                    break
            check(os.path.exists(asked), "open %s: File > Open asks the dialog program" % name)
            message = wait_for(lambda: visible(program.env, MESSAGE), 60 * SLOWDOWN)
            check(len(message) == 1, "open %s: a message shows: %r" % (name, message))
            screenshot(program.env, "open-" + name)
            line = "message shown: quorvella Daskell: Cannot open %s: %s" % (path, cause)
            check(line in standalone_log(program.root), "open %s: it names the file and why" % name)
            time.sleep(2.0)
            check(visible(program.env, MESSAGE) == message, "open %s: the message stays" % name)
            if message:
                xdotool(program.env, "windowfocus", "--sync", message[0], "key", "Return")
                wait_for(lambda: not visible(program.env, MESSAGE))
        program.menu("Right", "Down", "Down", "Down", "Return")
        check(wait_for(lambda: os.path.exists(default)), "open: Save as default after the refused opens")
        with open(default, "rb") as f:
            after = re.search(r'<Slot id="0" name="([^"]*)"', session_text(f.read()))
        check(before and after and after.group(1) == before.group(1),
              "open: the earlier program is kept: %r" % (after.group(1) if after else None))
        # An edit: File > Open asks first, as the quit does.
        turn_knob(program, 3)
        time.sleep(1.0)
        if os.path.exists(asked):
            os.unlink(asked)
        for answer, opens in (("Escape", False), ("alt+o", True)):
            question = []
            for _ in range(3):
                program.menu("Right", "Down", "Return")
                question = wait_for(lambda: visible(program.env, MESSAGE), 10 * SLOWDOWN)
                if question:
                    break
            check(len(question) == 1, "open %s: after an edit File > Open asks: %r" % (answer, question))
            if not question:
                break
            screenshot(program.env, "open-question")
            xdotool(program.env, "windowfocus", "--sync", question[0], "key", answer)
            if opens:
                check(wait_for(lambda: os.path.exists(asked)), "open: Open without saving starts the chooser")
                message = wait_for(lambda: visible(program.env, MESSAGE), 60 * SLOWDOWN)
                if message:  # the damaged file again: refused, the edit kept
                    xdotool(program.env, "windowfocus", "--sync", message[0], "key", "Return")
                    wait_for(lambda: not visible(program.env, MESSAGE))
            else:
                wait_for(lambda: not visible(program.env, MESSAGE))
                time.sleep(2.0)
                check(not os.path.exists(asked), "open: Cancel starts no chooser")
        check("open: asking whether to save" in standalone_log(program.root),
              "open: the log says it asked")
        program.quit()
        question = wait_for(lambda: visible(program.env, MESSAGE))
        check(len(question) == 1, "open: the edit is still unsaved at the quit: %r" % question)
        if question:
            xdotool(program.env, "windowfocus", "--sync", question[0], "key", "alt+q")
        check(program.ended() == 0, "open: Quit without saving ends it with 0")
    finally:
        program.stop()


def group_device():
    root = make_root(STAGE, TMP)
    pulse = PrivatePulse(tempfile.mkdtemp(dir=root.base))
    pulse.start()
    program = Program("device", env=pulse.client_env(root.env()), root=root)
    try:
        check(wait_for(lambda: "in its first callback" in standalone_log(root)), "device: the audio plays")
        pulse.stop()
        line = "message shown: quorvella Daskell: The audio device pulse stopped playing"
        check(wait_for(lambda: line in standalone_log(root)), "device: the lost device is reported")
        program.dismiss_messages((MESSAGE,))
        screenshot(program.env, "device-lost")
    finally:
        program.stop()
        pulse.stop()


def all_logs(root):
    """Every log of the folder: a start sets the earlier log aside, which the running
    program goes on writing."""
    folder = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell")
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.startswith("quorvella Daskell Standalone"):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    return text


def thread_sanitized(program):
    """Whether the program links ThreadSanitizer's runtime."""
    return "libtsan" in subprocess.run(["ldd", program], capture_output=True, text=True).stdout


def group_second():
    check(shutil.which("dbus-daemon"), "second: dbus-daemon is installed (tools/debian-packages.txt)")
    if not shutil.which("dbus-daemon"):
        return
    if thread_sanitized(PROGRAM):
        # GDBus's worker thread hands every message to the main thread through GLib's
        # own futex locks, which the sanitizer cannot see: each start on a bus reports
        # GLib's blocks freed there. The start itself is single-threaded code of ours.
        print("skipped second: GDBus's worker thread under ThreadSanitizer")
        return
    root = make_root(STAGE, TMP)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           text=True)
    first = None
    try:
        address = bus.stdout.readline().strip()
        # program_env leaves any bus out: this one is put back, for both starts.
        env = dict(program_env(no_server_env(root.env(), root.base)), DBUS_SESSION_BUS_ADDRESS=address)
        first = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                 cwd=root.base)
        check(find_window(env, 180 * SLOWDOWN, first), "second: the first start shows its window")
        mark = "activated: bringing the window to the front"
        shown = all_logs(root).count(mark)
        second = subprocess.run([PROGRAM], env=env, capture_output=True, timeout=TIMEOUT, cwd=root.base)
        check(second.returncode == 0, "second: the second start ends with 0: %r %s" %
              (second.returncode, (second.stdout + second.stderr)[-2000:].decode(errors="replace") if second.returncode else ""))
        check(wait_for(lambda: all_logs(root).count(mark) > shown),
              "second: the first start brings its window to the front")
        check(len(find_window(env, 5)) == 1, "second: still one window")

        # A first start that is stopped cannot answer: the next start runs on its own
        # and says why, instead of waiting for D-Bus's 25 s and ending with nothing.
        windows = set(find_window(env, 5))
        first.send_signal(signal.SIGSTOP)
        third = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                 cwd=root.base)
        try:
            own = wait_for(lambda: third.poll() is None and set(find_window(env, 0.1)) - windows)
            check(own, "frozen: the next start shows a window of its own (status %r)" % third.poll())
            said = "message shown: quorvella Daskell: Another quorvella Daskell is running but did not answer"
            check(wait_for(lambda: said in all_logs(root)), "frozen: the start says why it runs on its own")
            # Its message window, over the stopped one's windows (no window manager here).
            shown = wait_for(lambda: xdotool(env, "search", "--onlyvisible", "--pid", str(third.pid), "--name",
                                             "^%s$" % re.escape(MESSAGE)).split())
            check(shown, "frozen: the message is on screen")
            for wid in shown:
                xdotool(env, "windowraise", wid)
            time.sleep(1.0)  # for the shot: the raised window draws itself again
            screenshot(env, "second-frozen")
            check("Failed to register" not in all_logs(root), "frozen: no failed registration")
        finally:
            third.kill()
            third.wait()
            first.send_signal(signal.SIGCONT)
    finally:
        if first is not None:
            first.kill()
            first.wait()
        bus.kill()
        bus.wait()


GROUPS = (group_save, group_quit, group_zoom, group_early, group_chooser, group_signal, group_open, group_device,
          group_second)
chosen = sys.argv[4:]
for group in GROUPS:
    if not chosen or group.__name__[len("group_"):] in chosen:
        group()
finish()
