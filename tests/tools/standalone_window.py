"""The standalone's main window as xdotool and xwininfo see it under xvfb-run, and its
Quit action, shared by the checks that launch the program."""
import os
import re
import subprocess
import time

TITLE = "Tessiv Klangwerk, Inc quorvella Daskell"


def wait_for(what, timeout, step=0.1):
    """what()'s first true answer, or its last answer after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        answer = what()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(step)


def xdotool(env, *args, timeout=60):
    """What xdotool printed."""
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=timeout).stdout


def program_env(env, fake_portmidi=None):
    """The environment of one launch: one instance per run, never a user's session."""
    # GTK, fontconfig and ALSA keep process-lifetime allocations LSan cannot name.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0", G_DEBUG="fatal-criticals")
    if fake_portmidi:
        env["LD_LIBRARY_PATH"] = fake_portmidi + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def path_without_dialogs(env, folder):
    """The environment with PATH replaced by one folder of links to every program on it
    but zenity and kdialog, so the program finds no dialog program even where they
    are installed."""
    os.makedirs(folder, exist_ok=True)
    for entry in env.get("PATH", "/usr/bin:/bin").split(":"):
        if not os.path.isdir(entry):
            continue
        for name in os.listdir(entry):
            link = os.path.join(folder, name)
            if name not in ("zenity", "kdialog") and not os.path.lexists(link):
                os.symlink(os.path.join(entry, name), link)
    return dict(env, PATH=folder)


def find_window(env, timeout, process=None):
    """Ids of the windows named TITLE once one shows; [] after timeout, or as soon as
    `process` has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=env, capture_output=True,
                           text=True)
        ids = p.stdout.split()
        if ids:
            return ids
        if process is not None and process.poll() is not None:
            return []
        time.sleep(0.1)
    return []


def window_info(env, wid):
    p = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True)
    return p.stdout


def window_size(env, wid):
    info = window_info(env, wid)
    width = re.search(r"Width: (\d+)", info)
    height = re.search(r"Height: (\d+)", info)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


def editor_window(env, wid):
    """(id, width, height, x, y) of the window's first child of more than one pixel (the
    editor, at its place in the window), or None."""
    p = subprocess.run(["xwininfo", "-children", "-id", wid], env=env, capture_output=True, text=True)
    for line in p.stdout.splitlines():
        found = re.match(r"\s*(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", line)
        if found and int(found.group(2)) > 1 and int(found.group(3)) > 1:
            return (found.group(1),) + tuple(int(found.group(i)) for i in range(2, 6))
    return None


def quit_with_keys(env, process, wid, timeout=60, focus_editor=False):
    """Ctrl+Q, the Quit action's key, with the pointer over the editor and the focus on
    the window, or in the editor's own window (which takes it when clicked); the exit
    status, or None when the program is still running after timeout (it is killed then)."""
    editor = editor_window(env, wid)
    # Over the editor's middle: its window, not GTK's, is the one under the pointer.
    x, y = (editor[3] + editor[1] // 2, editor[4] + editor[2] // 2) if editor else (10, 10)
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y)], env=env, timeout=timeout)
    target = editor[0] if editor and focus_editor else wid
    # A start-up message that maps as the keys go can take the focus from under them:
    # the keys go again every five seconds while the program runs.
    deadline = time.monotonic() + timeout
    while True:
        subprocess.run(["xdotool", "windowfocus", "--sync", target, "key", "ctrl+q"], env=env, timeout=timeout)
        try:
            return process.wait(max(0.1, min(5, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            if time.monotonic() >= deadline:
                break
    process.kill()
    process.wait()
    return None
