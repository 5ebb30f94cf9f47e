"""The standalone's main window as xdotool and xwininfo see it under xvfb-run, and its
Quit action, shared by the checks that launch the program."""
import re
import subprocess
import time

TITLE = "Tessiv Klangwerk, Inc quorvella Daskell"


def program_env(env, fake_portmidi=None):
    """The environment of one launch: one instance per run, never a user's session."""
    # GTK, fontconfig and ALSA keep process-lifetime allocations LSan cannot name.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0", G_DEBUG="fatal-criticals")
    if fake_portmidi:
        env["LD_LIBRARY_PATH"] = fake_portmidi + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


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


def quit_with_keys(env, process, wid, timeout=60):
    """Ctrl+Q, the Quit action's key, on the window; the exit status, or None when the
    program is still running after timeout (it is killed then)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "ctrl+q"], env=env, timeout=timeout)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
