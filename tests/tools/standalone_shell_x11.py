#!/usr/bin/python3
"""The standalone's window as a user meets it, in one start under xvfb-run with no
window manager, the fake PortMidi's input ticked and no dialog program on PATH:

- a resize by another client is put back, and nothing blank shows beside the editor;
- the editor's MIDI input menu names the input the preferences have ticked, and
  "None" once it is unticked there;
- File > Open shows a message window saying why no file dialog shows;
- Ctrl+Q with the pointer over the editor quits.

Screenshots of each step are left in the test's folder.

usage: standalone_shell_x11.py STANDALONE STAGE_DIR SOURCE_DIR FAKE_PORTMIDI_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
PROGRAM, STAGE, SOURCE, FAKE_PM = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from daskell_stage import make_root  # noqa: E402
from private_pulse import no_server_env  # noqa: E402
from script_checks import check, finish  # noqa: E402
from standalone_window import wait_for as shared_wait_for, xdotool as shared_xdotool  # noqa: E402
from standalone_window import (TITLE, editor_window, find_window, path_without_dialogs, program_env,  # noqa: E402
                               quit_with_keys, window_info, window_size)

TMP = tempfile.mkdtemp(prefix="standalone-shell-", dir=os.environ.get("TMPDIR") or None)
SLOWDOWN = int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))
TIMEOUT = 60 * SLOWDOWN
# A first launch ticks the input whose name holds the product's.
INPUT = "quorvella Daskell MIDI 1"
MESSAGE = "^quorvella Daskell$"
# What a first start without a sound server says, one message after the other.
START_MESSAGES = ("^init: Audio Engine Start Error$", MESSAGE)
PREFERENCES = "^Audio/MIDI Preferences$"


def wait_for(what, timeout=TIMEOUT):
    return shared_wait_for(what, timeout, 0.1)


def xdotool(env, *args):
    return shared_xdotool(env, *args, timeout=TIMEOUT)


def visible(env, name):
    return xdotool(env, "search", "--onlyvisible", "--name", name).split()


def screenshot(env, name):
    path = os.path.join(TMP, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=env, capture_output=True, timeout=TIMEOUT)
    return path


def pixels(path, x, y, width, height):
    """The region's distinct colours, as ImageMagick counts them."""
    p = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-unique-colors",
                        "txt:-"], capture_output=True, text=True)
    return [line.split()[2] for line in p.stdout.splitlines()[1:] if len(line.split()) > 2]


def menu_device(tree):
    """What the editor's MIDI input menu shows, from the view tree."""
    try:
        with open(tree, errors="replace") as f:
            for line in f:
                if "KV01OptionMenuMIDIDevice" in line and " inputs device=" in line:
                    return line.split(' inputs device="', 1)[1].split('"', 1)[0]
    except OSError:
        pass
    return None


def position(env, wid):
    info = window_info(env, wid)
    x = [line for line in info.splitlines() if "Absolute upper-left X" in line]
    y = [line for line in info.splitlines() if "Absolute upper-left Y" in line]
    return (int(x[0].split()[-1]), int(y[0].split()[-1])) if x and y else (0, 0)


def check_resize(env, wid):
    width, height = window_size(env, wid)
    # A request well beyond the window on both sides.
    big_w, big_h = width + 340, height + 280
    xdotool(env, "windowsize", wid, str(big_w), str(big_h))
    back = wait_for(lambda: window_size(env, wid) == (width, height) and editor_window(env, wid))
    check(back and window_size(env, wid) == (width, height), "the window keeps its size: %r" % (window_size(env, wid),))
    editor = editor_window(env, wid)
    check(editor is not None and editor[1:] == (width, height - 25, 0, 25),
          "the editor fills the window below the bar: %r in %dx%d" % (editor, width, height))
    # Beside and below the window only the root shows, where a larger window would be.
    shot = screenshot(env, "resized")
    x, y = position(env, wid)
    right = pixels(shot, x + width, y, big_w - width, big_h)
    below = pixels(shot, x, y + height, big_w, big_h - height)
    check(right == ["#000000"] and below == ["#000000"], "nothing drawn beside the window: %r %r" % (right, below))


def dismiss_start_messages(env):
    """Closes the start-up messages by their OK, one at a time as they come; their titles."""
    seen, closing = [], set()
    for _ in range(8):
        shown = wait_for(lambda: [(t, w) for t in START_MESSAGES for w in visible(env, t)], 20)
        if not shown:
            break
        title, window = shown[0]
        # A message still open after its OK (the key came before it could take it, on a
        # loaded machine) gets the key again; it is not a message of its own.
        if window not in closing:
            closing.add(window)
            seen.append(title)
            check(len(shown) == 1, "one start-up message at a time: %r" % shown)
        xdotool(env, "key", "--window", window, "Return")
        wait_for(lambda: window not in visible(env, title))
    return seen


def open_preferences_and_untick(env, wid):
    """Application > Preferences by the keyboard; the first MIDI input unticked there."""
    xdotool(env, "mousemove", "--window", wid, "300", "10")
    xdotool(env, "windowfocus", "--sync", wid, "key", "F10", "Down", "Down", "Return")
    dialog = wait_for(lambda: visible(env, PREFERENCES))
    check(dialog, "the Preferences window shows")
    if not dialog:
        return
    screenshot(env, "preferences")
    # The first button is MIDI Devices: its menu, its first input, then the dialog goes.
    xdotool(env, "windowfocus", "--sync", dialog[0], "key", "space", "Home", "space", "Escape")
    xdotool(env, "key", "--window", dialog[0], "Escape")
    check(wait_for(lambda: not visible(env, PREFERENCES)), "Escape closes the Preferences window")


def main():
    root = make_root(STAGE, TMP)
    tree = os.path.join(TMP, "tree.txt")
    env = path_without_dialogs(no_server_env(root.env(), root.base), os.path.join(TMP, "path"))
    env = program_env(dict(env, FAKE_PORTMIDI_INPUTS=INPUT + ";Other input", TESSIV_GUI_TREE_FILE=tree), FAKE_PM)
    with open(os.path.join(TMP, "out.txt"), "w") as out:
        process = subprocess.Popen([PROGRAM], env=env, stdout=out, stderr=subprocess.STDOUT, cwd=root.base)
        try:
            ids = find_window(env, 180 * SLOWDOWN, process)
            check(len(ids) == 1, "one window named %r: %r" % (TITLE, ids))
            if len(ids) != 1:
                return
            wid = ids[0]
            check(wait_for(lambda: menu_device(tree) == INPUT),
                  "the editor's input menu names the ticked input: %r" % menu_device(tree))
            # They stay until closed, and the later waits for the earlier.
            seen = dismiss_start_messages(env)
            check(seen == list(START_MESSAGES), "the start-up messages, in turn: %r" % seen)
            check_resize(env, wid)

            xdotool(env, "mousemove", "--window", wid, "300", "10")
            xdotool(env, "windowfocus", "--sync", wid, "key", "F10", "Right", "Down", "Return")
            message = wait_for(lambda: visible(env, MESSAGE))
            check(len(message) == 1, "File > Open shows one message window: %r" % message)
            if message:
                screenshot(env, "no-dialog-program")
                xdotool(env, "key", "--window", message[0], "Return")
                check(wait_for(lambda: not visible(env, MESSAGE)), "its OK closes it")

            open_preferences_and_untick(env, wid)
            check(wait_for(lambda: menu_device(tree) == "None"),
                  "unticked in the preferences, the input menu shows None: %r" % menu_device(tree))
            screenshot(env, "unticked")

            status = quit_with_keys(env, process, wid, TIMEOUT)
            check(status == 0, "ctrl+q over the editor ends the program with 0: %r" % status)
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()


main()
finish()
