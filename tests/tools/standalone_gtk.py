#!/usr/bin/python3
"""The standalone program as a user runs it, under xvfb-run: its window found by
xdotool and measured by xwininfo, the sound taken from a private PulseAudio null
sink by parec, MIDI from the fake PortMidi (first on LD_LIBRARY_PATH).

usage: standalone_gtk.py real STANDALONE STAGE_DIR SOURCE_DIR FAKE_PORTMIDI_DIR
       standalone_gtk.py fake STANDALONE FAKE_ENGINE SOURCE_DIR FAKE_PORTMIDI_DIR

real  first launch, quit with ctrl+q, settings stored, second launch on the same devices
fake  a start without "base_dir" ends with status 1 and leaves no window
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

wavcheck = load_wavcheck(SOURCE)

TMP = tempfile.mkdtemp(prefix="standalone-gtk-", dir=os.environ.get("TMPDIR") or None)
INPUT = "quorvella Daskell MIDI 1"
TITLE = "Tessiv Klangwerk, Inc quorvella Daskell"
FIRST_USE = ("Tessiv Info:quorvella Daskell:This is the first time you are running this application. "
             "Please go to Preferences to set your Audio and MIDI devices.")


def program_env(env):
    # GTK, fontconfig and ALSA keep process-lifetime allocations LSan cannot name.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0", G_DEBUG="fatal-criticals")
    env["LD_LIBRARY_PATH"] = FAKE_PM + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # one instance per test, never a user's session
    return env


def find_window(env, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        p = subprocess.run(["xdotool", "search", "--name", TITLE], env=env, capture_output=True, text=True)
        ids = p.stdout.split()
        if ids:
            return ids
        time.sleep(0.1)
    return []


def window_size(env, wid):
    p = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True)
    width = re.search(r"Width: (\d+)", p.stdout)
    height = re.search(r"Height: (\d+)", p.stdout)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


def editor_size(root):
    """The size the editor reported once open, from the standalone's log (last launch)."""
    log = os.path.join(root.home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                found = re.findall(r"editor view size: (\d+)x(\d+)", f.read())
            if found:
                return int(found[-1][0]), int(found[-1][1])
        time.sleep(0.1)
    return None


def key_held(midi_log, timeout):
    """Seconds between the first note-on and note-off the fake inputs handed out,
    once the note-off has been read; None when it is not read within timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        times = {}
        if os.path.exists(midi_log):
            with open(midi_log) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) == 2:
                        times.setdefault(fields[1], float(fields[0]))
        if "0x90" in times and "0x80" in times:
            return times["0x80"] - times["0x90"]
        time.sleep(0.1)
    return None


def quit_with_keys(env, process, wid):
    subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "ctrl+q"], env=env, timeout=10)
    try:
        return process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def settings(root):
    path = os.path.join(root.home, ".config", "Tessiv", "quorvella DaskellSA", ".config")
    with open(path) as f:
        return json.load(f)


def envelope(signal, rate, ms=10.0):
    n = max(1, int(rate * ms / 1000.0))
    frames = len(signal) // n
    mono = np.abs(signal[:frames * n]).max(axis=1)
    rms = np.sqrt(np.mean(mono.reshape(frames, n) ** 2, axis=1))
    return 20.0 * np.log10(np.maximum(rms, 1e-12)), n / float(rate)


def tone_check(audio, rate, what, held):
    env, step = envelope(audio, rate)
    loud = np.nonzero(env > -40.0)[0]
    if not check(len(loud) > 0, "%s: a tone above -40 dBFS" % what):
        return
    start, end = loud[0] * step, (loud[-1] + 1) * step
    check(abs((end - start) - held) <= 0.1, "%s: tone lasts as long as the key was held (%.3f s): %.3f"
          % (what, held, end - start))
    hz = wavcheck.peak_hz(wavcheck.segment(audio[:, 0], rate, start + 0.1, end - 0.1), rate)
    check(abs(hz - 440.0) <= 1.0, "%s: 440 Hz: %.2f" % (what, hz))
    print("%s: tone from %.3f to %.3f s at %.2f Hz" % (what, start, end, hz))


def launch(root, pulse, what, *args, listen=True):
    """Runs the program until the note has played (when listening), checks its window
    and quits it."""
    env = program_env(pulse.client_env(root.env()))
    env.update(FAKE_PORTMIDI_INPUTS=INPUT, FAKE_PORTMIDI_SCRIPT="3000 0x90 69 100;4500 0x80 69 0")
    capture = os.path.join(TMP, what + ".raw")
    midi_log = os.path.join(TMP, what + ".midi")
    env["FAKE_PORTMIDI_LOG"] = midi_log
    held = None
    out_path = os.path.join(TMP, what + ".out")
    with open(capture, "wb") as raw, open(out_path, "w") as out:
        parec = subprocess.Popen(["parec", "--device=probe.monitor", "--format=float32le", "--rate=48000",
                                  "--channels=2", "--raw"], env=env, stdout=raw)
        program = subprocess.Popen([PROGRAM] + list(args), env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            ids = find_window(env, 60)
            check(len(ids) == 1, "%s: one window named %r: %r" % (what, TITLE, ids))
            if ids:
                # The stub view reports 400x300; the window adds the 25-pixel menu bar.
                editor = editor_size(root)
                check(editor is not None and window_size(env, ids[0]) == (editor[0], editor[1] + 25),
                      "%s: the editor's size and the bar: %r for %r" % (what, window_size(env, ids[0]), editor))
            if listen:
                # The note is scripted from 3.0 to 4.5 s after the input opens; a loaded
                # machine opens it late, so wait for the note-off to be read.
                held = key_held(midi_log, 60)
                check(held is not None, "%s: the note-on and note-off were read" % what)
                time.sleep(1.0)
            status = quit_with_keys(env, program, ids[0]) if ids else None
            check(status == 0, "%s: ctrl+q ends the program with 0 within 5 s: %r" % (what, status))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            parec.terminate()
            parec.wait(10)
    with open(out_path, errors="replace") as f:
        stdout = f.read()
    if listen:
        sink = np.fromfile(capture, dtype="<f4")
        sink = sink[:len(sink) // 2 * 2].reshape(-1, 2).astype(np.float64)
        tone_check(sink, 48000, what, held if held is not None else 1.5)
    return stdout


def group_real():
    root = make_root(TARGET, TMP)
    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        out = launch(root, pulse, "first")
        check("SetFileLimits before" in out, "first: SetFileLimits on stdout")
        check(FIRST_USE in out, "first: the first-use hint: %r" % out[-1500:])
        stored = settings(root)
        expected = {"audiodevice": "pulse", "audiodeviceapi": 20, "samplerate": 48000, "buffersize": 512,
                    "audiodevicestereopair": 0, "nbmididevice": 1, "mididevice00": INPUT + "(in)", "firstUse": 0}
        for key, value in expected.items():
            check(stored.get(key) == value, "stored %s: %r" % (key, stored.get(key)))
        check(not any(k.startswith("listing") for k in stored), "no listing marker: %r" % stored)

        out = launch(root, pulse, "second")
        check(FIRST_USE not in out, "second: no first-use hint")
        again = settings(root)
        check(again.get("audiodevice") == "pulse" and again.get("mididevice00") == INPUT + "(in)",
              "second: the same devices: %r" % again)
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


def group_fake():
    base = tempfile.mkdtemp(dir=TMP)
    system, home = os.path.join(base, "system"), os.path.join(base, "home")
    os.makedirs(os.path.join(system, "Tessiv", "quorvella Daskell"))
    os.makedirs(home)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": TARGET}, f)  # the engine, but no "base_dir" for the product
    env = program_env(dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=base))
    start = time.monotonic()
    p = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30)
    took = time.monotonic() - start
    check(p.returncode == 1, "exit status 1: %d %s" % (p.returncode, p.stdout[-1000:] + p.stderr[-1000:]))
    check(took < 10, "ends within 10 s: %.1f" % took)
    check(find_window(env, 0.5) == [], "no window left")
    log = os.path.join(home, ".config", "Tessiv", "quorvella Daskell", "quorvella Daskell Standalone.log")
    with open(log, errors="replace") as f:
        check("Can't get base_dir from registry" in f.read(), "the log names the missing key")
    check(not os.path.exists(os.path.join(home, ".config", "Tessiv", "quorvella DaskellSA", ".config"))
          or "audiodevice" not in open(os.path.join(home, ".config", "Tessiv", "quorvella DaskellSA",
                                                    ".config")).read(), "no settings stored")


{"real": group_real, "fake": group_fake}[GROUP]()
finish()
