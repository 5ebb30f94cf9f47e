#!/usr/bin/python3
"""standalone-probe play, render and request: the standalone's main job through its
engine requests, with the staged quorvella Daskell install (or the fake engine).

usage: standalone_engine.py render|nodevices|play PROBE STAGE_DIR SOURCE_DIR FAKE_PORTMIDI_DIR
       standalone_engine.py fake PROBE FAKE_ENGINE SOURCE_DIR FAKE_PORTMIDI_DIR

render     Out_There.mid to a WAV: first onset, pitch, bit-identical reruns; a
           generated four-beat file ends through the recorder's auto-stop
nodevices  no sound server and no .asoundrc: requests, render and a missing device
play       a fake MIDI input plays a note into a private PulseAudio null sink and a WAV,
           once the recording has begun; the probe is stopped after the note-off is read
fake       the fake engine receives the file player's release controllers once
"""
import filecmp
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
HERE = os.path.dirname(os.path.abspath(__file__))
GROUP, PROBE, TARGET, SOURCE, FAKE_PM = sys.argv[1:6]
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from daskell_stage import make_root  # noqa: E402
from script_checks import check, failures, finish, load_wavcheck  # noqa: E402,F401
from private_pulse import PrivatePulse, no_server_env  # noqa: E402
from live_note import INPUT, TAKES, envelope, key_held, note_env, tone_check  # noqa: E402

wavcheck = load_wavcheck(SOURCE)

TMP = tempfile.mkdtemp(prefix="standalone-engine-", dir=os.environ.get("TMPDIR") or None)
OUT_THERE = "/usr/share/yoshimi/examples/Out_There.mid"


def probe_env(env):
    # ALSA unloads its plug-ins at exit with allocations LSan cannot name.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    env["LD_LIBRARY_PATH"] = FAKE_PM + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env


def answers(what, p, expect):
    keys = dict(line.split("=", 1) for line in p.stdout.splitlines() if "=" in line)
    check(p.returncode == expect, "%s: exit %d: %s" % (what, p.returncode, p.stderr[-1500:]))
    return keys


def run(env, *args, expect=0, timeout=100):
    p = subprocess.run([PROBE] + [str(a) for a in args], env=probe_env(env), capture_output=True, text=True,
                       timeout=timeout)
    return answers(args[0], p, expect), p


def smf(path, notes, tempo_us=500000, tpq=480):
    """A format-0 file of (start tick, length ticks, key) notes on channel 1."""
    events = []
    for start, length, key in notes:
        events.append((start, bytes([0x90, key, 100])))
        events.append((start + length, bytes([0x80, key, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] == 0x90))
    track, now = bytearray(b"\x00\xFF\x51\x03" + tempo_us.to_bytes(3, "big")), 0
    for tick, data in events:
        delta, now = tick - now, tick
        var = [delta & 0x7F]
        while delta > 0x7F:
            delta >>= 7
            var.insert(0, (delta & 0x7F) | 0x80)
        track += bytes(var) + data
    track += b"\x00\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq) + b"MTrk" + struct.pack(">I", len(track)) + track)
    return path


def onsets(signal, rate, floor_db=-50.0, rise_db=12.0):
    """Times where the envelope jumps by rise_db within 10 ms to above floor_db."""
    env, step = envelope(signal, rate)
    found = []
    for i in range(2, len(env)):
        if env[i] > floor_db and env[i] - env[i - 2] >= rise_db:
            t = (i - 1) * step
            if not found or t - found[-1] > 0.1:
                found.append(t)
    return found


def first_sound(signal, rate, db=-60.0):
    """Time of the first sample above db dBFS, or None."""
    level = 10.0 ** (db / 20.0)
    hits = np.nonzero(np.abs(signal).max(axis=1) > level)[0]
    return hits[0] / float(rate) if len(hits) else None


def read(path):
    rate, samples = wavcheck.read_wav(path)
    return rate, samples


def render_group(root):
    env = no_server_env(root.env(), TMP)
    songs = []
    for n in range(2):
        wav = os.path.join(TMP, "song%d.wav" % n)
        keys, _ = run(env, "render", "--mid", OUT_THERE, "--seconds", 8, "--record", wav)
        check(keys.get("rc300") == "0" and keys.get("rc330") == "3", "render requests: %r" % keys)
        songs.append(wav)
    rate, song = read(songs[0])
    check(rate == 44100 and song.shape[1] == 2, "44.1 kHz stereo: %d %r" % (rate, song.shape))
    check(len(song) >= 8 * rate, "at least 8 s: %.3f" % (len(song) / float(rate)))
    onset = first_sound(song, rate)
    check(onset is not None and abs(onset - 3.018) <= 0.02, "first onset at 3.018 s: %r" % onset)
    part = wavcheck.segment(song[:, 0], rate, 3.1, 3.6)
    hz = wavcheck.peak_hz(part, rate)
    check(abs(hz - 523.25) <= 3.0, "key 72 between 3.1 and 3.6 s: %.2f Hz" % hz)
    check(filecmp.cmp(songs[0], songs[1], shallow=False), "two renders are bit-identical")

    beats = smf(os.path.join(TMP, "beats.mid"), [(i * 480, 360, 69) for i in range(4)])
    wav = os.path.join(TMP, "beats.wav")
    keys, _ = run(env, "render", "--mid", beats, "--record", wav)
    rate, audio = read(wav)
    seconds = len(audio) / float(rate)
    check(abs(seconds - 3.0) <= 2 * 512.0 / rate, "auto-stop after the file's end: %.4f s" % seconds)
    found = onsets(audio, rate)
    check(len(found) == 4 and all(abs(t - e) <= 0.02 for t, e in zip(found, (0.0, 0.5, 1.0, 1.5))),
          "onsets of the four beats: %r" % found)


def nodevices_group(root):
    env = no_server_env(root.env(), TMP)
    keys, _ = run(env, "request", 261)
    check(keys.get("rc261") == "0", "261 without devices: %r" % keys)
    keys, p = run(env, "play", "--audio", "nosuch", "--seconds", 0, expect=2)
    check("no audio device named \"nosuch\"" in p.stderr, "clear line for a missing device: %r" % p.stderr[-300:])
    check(keys.get("rc262") == "0", "shut down after the missing device: %r" % keys)
    beats = smf(os.path.join(TMP, "one.mid"), [(0, 240, 69)])
    wav = os.path.join(TMP, "one.wav")
    keys, _ = run(env, "render", "--mid", beats, "--record", wav)
    rate, audio = read(wav)
    check(len(audio) > rate and np.abs(audio).max() > 0.01, "render without devices sounds: %r" % (audio.shape,))


def play_group(root):
    for take in range(1, TAKES + 1):
        if play_take(root, take):
            return
    check(False, "live play: the device stalled in each of %d takes" % TAKES)


def play_take(root, take):
    """One live note through the null sink; False when the take shows the device stalling."""
    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        # The recorder makes its file just before recording begins: the note waits for it.
        wav = os.path.join(TMP, "live%d.wav" % take)
        midi_log = os.path.join(TMP, "live%d.midi" % take)
        env = note_env(pulse.client_env(root.env()), midi_log, wav)
        capture = os.path.join(TMP, "sink%d.raw" % take)
        outputs = os.path.join(TMP, "play%d.out" % take), os.path.join(TMP, "play%d.err" % take)
        with open(capture, "wb") as out, open(outputs[0], "w") as stdout, open(outputs[1], "w") as stderr:
            recording = time.monotonic()
            parec = subprocess.Popen(["parec", "--device=probe.monitor", "--format=float32le", "--rate=48000",
                                      "--channels=2", "--raw"], env=env, stdout=out)
            probe = subprocess.Popen([PROBE, "play", "--audio", "pulse", "--midi", INPUT + "(in)", "--record", wav,
                                      "--seconds", "600"], env=probe_env(env), stdout=stdout, stderr=stderr)
            try:
                held = key_held(midi_log, 300)
                check(held is not None, "the note-on and note-off were read")
                # Room for the release and the blocks still on their way to the recorder.
                time.sleep(1.0)
                probe.send_signal(signal.SIGINT)
                probe.wait(300)
            finally:
                if probe.poll() is None:
                    probe.kill()
                    probe.wait()
                parec.terminate()
                parec.wait(10)
                recording = time.monotonic() - recording
        texts = [open(path, errors="replace").read() for path in outputs]
        keys = answers("play", subprocess.CompletedProcess(probe.args, probe.returncode, *texts), 0)
        print("play:", keys)
        check(keys.get("rc300") == "0" and keys.get("rate") == "48000", "live start: %r" % keys)
        check(float(keys.get("latency_ms", 0)) > 0, "latency while playing: %r" % keys.get("latency_ms"))
        check(float(keys.get("level_l", 0)) > 0.01 and keys.get("clipped") == "0", "meters: %r" % keys)
        rate, audio = read(wav)
        check(rate == 48000 and audio.shape[1] == 2, "48 kHz stereo: %d %r" % (rate, audio.shape))
        recorded = tone_check(wavcheck, audio, rate, "live.wav", held, strict_silence=True)
        sink = np.fromfile(capture, dtype="<f4")
        sink = sink[:len(sink) // 2 * 2].reshape(-1, 2).astype(np.float64)
        heard = tone_check(wavcheck, sink, 48000, "null sink capture", held, lost=recording - len(sink) / 48000.0)
        return recorded and heard


def fake_group():
    base = tempfile.mkdtemp(dir=TMP)
    system, home = os.path.join(base, "system"), os.path.join(base, "home")
    product = os.path.join(system, "Tessiv", "quorvella Daskell")
    os.makedirs(product)
    os.makedirs(home)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": TARGET}, f)
    with open(os.path.join(product, ".config"), "w") as f:
        json.dump({"base_dir": product}, f)
    calls = os.path.join(base, "calls.log")
    env = no_server_env(dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, FAKE_CASTINE_LOG=calls), base)
    beats = smf(os.path.join(base, "two.mid"), [(0, 240, 60), (480, 240, 64)])
    keys, _ = run(env, "render", "--mid", beats, "--record", os.path.join(base, "two.wav"))
    check(keys.get("rc330") == "3", "fake engine added: %r" % keys)
    with open(calls) as f:
        events = [line for line in f if line.startswith("ev ")]
    controllers = [line for line in events if " raw=B" in line]
    check(len(controllers) == 48, "release controllers arrive once: %d" % len(controllers))


def main():
    if GROUP == "fake":
        fake_group()
    else:
        root = make_root(TARGET, TMP)
        {"render": render_group, "nodevices": nodevices_group, "play": play_group}[GROUP](root)
    finish()


main()
