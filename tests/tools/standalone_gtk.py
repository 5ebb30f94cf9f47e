#!/usr/bin/python3
"""The standalone program as a user runs it, under xvfb-run: its window found by
xdotool and measured by xwininfo, the sound taken from a private PulseAudio null
sink by parec, MIDI from the fake PortMidi (first on LD_LIBRARY_PATH).

usage: standalone_gtk.py real STANDALONE STAGE_DIR SOURCE_DIR FAKE_PORTMIDI_DIR
       standalone_gtk.py fake STANDALONE FAKE_ENGINE SOURCE_DIR FAKE_PORTMIDI_DIR

real      first launch, quit with ctrl+q, settings stored, second launch on the same devices;
          stored devices that are not there named on screen and kept
launches  ten launches in a row, each with the 560x600 Daskell editor under the menu bar,
          each quit by ctrl+q with the pointer over the editor
fake      a start without "base_dir" ends with status 1 and leaves no window
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
HERE = os.path.dirname(os.path.abspath(__file__))
GROUP, PROGRAM, TARGET, SOURCE, FAKE_PM = sys.argv[1:6]
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from daskell_stage import make_root  # noqa: E402
from script_checks import check, failures, finish, load_wavcheck  # noqa: E402,F401
from private_pulse import PrivatePulse  # noqa: E402
from standalone_window import TITLE, find_window, quit_with_keys, window_size  # noqa: E402
import standalone_window  # noqa: E402
from live_note import INPUT, TAKES, key_held, note_env, open_gate, tone_check  # noqa: E402

wavcheck = load_wavcheck(SOURCE)

TMP = tempfile.mkdtemp(prefix="standalone-gtk-", dir=os.environ.get("TMPDIR") or None)
# Waits grow with the build: a thread-sanitized one runs 5-15 times slower.
SLOWDOWN = int(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))
# Shown in a message window of the program's own, and logged as shown.
FIRST_USE = ("message shown: quorvella Daskell: This is the first time you are running this application. "
             "Please go to Preferences to set your Audio and MIDI devices.")


def program_env(env):
    # The checks read the messages the program prints when no dialog program is there.
    env = standalone_window.path_without_dialogs(env, os.path.join(TMP, "path"))
    return standalone_window.program_env(env, FAKE_PM)


def standalone_log(root):
    """The standalone's log of its last launch (each launch appends to it)."""
    log = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    with open(log, errors="replace") as f:
        text = f.read()
    start = text.rfind("KE_ENGINE_INITIALIZE")
    return text[start:] if start >= 0 else text


def editor_size(root):
    """The size the editor reported once open, from the standalone's log (last launch)."""
    log = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                found = re.findall(r"editor view size: (\d+)x(\d+)", f.read())
            if found:
                return int(found[-1][0]), int(found[-1][1])
        time.sleep(0.1)
    return None


def settings(root):
    path = os.path.join(root.home, ".config", "Tessiv", "quorvella DaskellSA", ".config")
    with open(path) as f:
        return json.load(f)


# Whether each listening launch's take was free of device stalls.
clean_takes = []


def launch(root, pulse, what, *args, listen=True, focus_editor=False):
    """Runs the program until the note has played (when listening), checks its window
    and quits it."""
    midi_log, gate = os.path.join(TMP, what + ".midi"), os.path.join(TMP, what + ".gate")
    env = note_env(program_env(pulse.client_env(root.env())), midi_log, gate)
    capture = os.path.join(TMP, what + ".raw")
    held = None
    out_path = os.path.join(TMP, what + ".out")
    with open(capture, "wb") as raw, open(out_path, "w") as out:
        recording = time.monotonic()
        parec = subprocess.Popen(["parec", "--device=probe.monitor", "--format=float32le", "--rate=48000",
                                  "--channels=2", "--raw"], env=env, stdout=raw)
        program = subprocess.Popen([PROGRAM] + list(args), env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            ids = find_window(env, 180)
            check(len(ids) == 1, "%s: one window named %r: %r" % (what, TITLE, ids))
            if ids:
                # The stub view reports 400x300; the window adds the 25-pixel menu bar.
                editor = editor_size(root)
                check(editor is not None and window_size(env, ids[0]) == (editor[0], editor[1] + 25),
                      "%s: the editor's size and the bar: %r for %r" % (what, window_size(env, ids[0]), editor))
            if listen:
                # The window is up and the editor open: the note may play now.
                open_gate(gate)
                held = key_held(midi_log, 120)
                check(held is not None, "%s: the note-on and note-off were read" % what)
                time.sleep(1.0)
            status = quit_with_keys(env, program, ids[0], focus_editor=focus_editor) if ids else None
            check(status == 0, "%s: ctrl+q ends the program with 0: %r" % (what, status))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            parec.terminate()
            parec.wait(10)
            recording = time.monotonic() - recording
    with open(out_path, errors="replace") as f:
        stdout = f.read()
    if listen:
        sink = np.fromfile(capture, dtype="<f4")
        sink = sink[:len(sink) // 2 * 2].reshape(-1, 2).astype(np.float64)
        clean_takes.append(tone_check(wavcheck, sink, 48000, what, held, lost=recording - len(sink) / 48000.0))
    return stdout


def group_real():
    root = make_root(TARGET, TMP)
    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        out = launch(root, pulse, "first")
        check("SetFileLimits before" in out, "first: SetFileLimits on stdout")
        check(FIRST_USE in standalone_log(root), "first: the first-use hint: %r" % out[-1500:])
        stored = settings(root)
        expected = {"audiodevice": "pulse", "audiodeviceapi": 20, "samplerate": 48000, "buffersize": 512,
                    "audiodevicestereopair": 0, "nbmididevice": 1, "mididevice00": INPUT + "(in)", "firstUse": 0}
        for key, value in expected.items():
            check(stored.get(key) == value, "stored %s: %r" % (key, stored.get(key)))
        check(not any(k.startswith("listing") for k in stored), "no listing marker: %r" % stored)

        out = launch(root, pulse, "second")
        check(FIRST_USE not in standalone_log(root), "second: no first-use hint")
        again = settings(root)
        check(again.get("audiodevice") == "pulse" and again.get("mididevice00") == INPUT + "(in)",
              "second: the same devices: %r" % again)
        # A loaded machine may stall the device in both: more launches, until one take is clean.
        while not any(clean_takes) and len(clean_takes) < TAKES:
            launch(root, pulse, "take %d" % (len(clean_takes) + 1))
        check(any(clean_takes), "the device stalled in each of %d takes" % len(clean_takes))
        log = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
        with open(log, errors="replace") as f:
            text = f.read()
        check("is gone from this system" not in text, "second: stored devices found")

        # A state file on the command line goes to the engine, never to GTK.
        state = os.path.join(TMP, "x.castine")
        with open(state, "wb") as f:
            f.write(b"not a chunk the engine takes")
        out = launch(root, pulse, "argument", state, listen=False)
        check("CRITICAL" not in out and "can not open files" not in out, "argument: no GLib critical: %r"
              % out[-1500:])

        # Stored devices that are not plugged in: named on screen, and kept by the quit
        # for the start when they are back (the fallbacks are no choice of the musician's).
        path = os.path.join(root.home, ".config", "Tessiv", "quorvella DaskellSA", ".config")
        stored = dict(settings(root), audiodevice="USB Interface", audiodeviceapi=20, mididevice00="Keyboard(in)")
        with open(path, "w") as f:
            json.dump(stored, f)
        launch(root, pulse, "missing devices", listen=False)
        log = standalone_log(root)
        for device in ("The audio device USB Interface is not here now", "The MIDI input Keyboard(in) is not here now"):
            check(re.search(r"message shown: quorvella Daskell: .*" + re.escape(device), log),
                  "missing devices: %r on screen" % device)
        kept = settings(root)
        check(kept.get("audiodevice") == "USB Interface" and kept.get("mididevice00") == "Keyboard(in)",
              "missing devices: the stored choice is kept: %r" % kept)


# Settings files the JSON reader throws on as out of range, not as syntax errors.
OUT_OF_RANGE = [b'{"firstUse": 1e400}', b'{"firstUse": -1e400}', b'{"a": {"b": [1, 1e999]}}']


def group_launches():
    root = make_root(TARGET, TMP)
    path = os.path.join(root.home, ".config", "Tessiv", "quorvella DaskellSA", ".config")
    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        for n in range(10):
            bad = OUT_OF_RANGE[n] if n < len(OUT_OF_RANGE) else None
            if bad:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(bad)
            # The pointer is over the editor; every other launch the editor has the focus too.
            out = launch(root, pulse, "launch %d" % (n + 1), listen=False, focus_editor=n % 2 == 1)
            check(editor_size(root) == (560, 600), "launch %d: the Daskell editor is 560x600 (%r)"
                  % (n + 1, editor_size(root)))
            if bad:
                aside = [name for name in os.listdir(os.path.dirname(path)) if name.startswith(".config.unreadable-")]
                kept = [name for name in aside if open(os.path.join(os.path.dirname(path), name), "rb").read() == bad]
                check(len(kept) == 1, "launch %d: %r is kept aside: %r" % (n + 1, bad, aside))
                check("The settings file %s could not be read (it holds a number out of range)" % path
                      in standalone_log(root), "launch %d: the start names the file: %r" % (n + 1, out[-1500:]))
        # A valid file at the size the core store would still read: over the settings'
        # bound, it is kept aside whole, and the quit writes a new small file beside it.
        for name in os.listdir(os.path.dirname(path)):
            if name.startswith(".config.unreadable-"):
                os.remove(os.path.join(os.path.dirname(path), name))
        big = json.dumps({"firstUse": 0, "samplerate": 96000, "pad": ""}, sort_keys=True)
        big = json.dumps({"firstUse": 0, "samplerate": 96000, "pad": "p" * (16777116 - len(big))},
                         sort_keys=True).encode()
        with open(path, "wb") as f:
            f.write(big)
        out = launch(root, pulse, "large settings", listen=False)
        aside = [name for name in os.listdir(os.path.dirname(path)) if name.startswith(".config.unreadable-")]
        kept = [name for name in aside if open(os.path.join(os.path.dirname(path), name), "rb").read() == big]
        check(len(big) == 16777116 and len(kept) == 1, "large settings: kept aside whole: %r" % aside)
        check("could not be read (it is larger than 1048576 bytes)" in standalone_log(root),
              "large settings: the start names the file: %r" % out[-1500:])
        now = settings(root)
        check(os.path.getsize(path) < 4096 and now.get("samplerate") == 48000 and "pad" not in now,
              "large settings: new settings beside it: %r" % now)


def group_fake():
    base = tempfile.mkdtemp(dir=TMP)
    system, home = os.path.join(base, "system"), os.path.join(base, "home")
    os.makedirs(os.path.join(system, "Tessiv", "quorvella Daskell"))
    os.makedirs(home)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": TARGET}, f)  # the engine, but no "base_dir" for the product
    env = program_env(dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=base))
    start = time.monotonic()
    p = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30 * SLOWDOWN)
    took = time.monotonic() - start
    check(p.returncode == 1, "exit status 1: %d %s" % (p.returncode, p.stdout[-1000:] + p.stderr[-1000:]))
    check(took < 20 * SLOWDOWN, "ends within %d s: %.1f" % (20 * SLOWDOWN, took))
    check(find_window(env, 0.5) == [], "no window left")
    log = os.path.join(home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    with open(log, errors="replace") as f:
        check("Can't get base_dir from registry" in f.read(), "the log names the missing key")
    check(not os.path.exists(os.path.join(home, ".config", "Tessiv", "quorvella DaskellSA", ".config"))
          or "audiodevice" not in open(os.path.join(home, ".config", "Tessiv", "quorvella DaskellSA",
                                                    ".config")).read(), "no settings stored")


{"real": group_real, "launches": group_launches, "fake": group_fake}[GROUP]()
finish()
