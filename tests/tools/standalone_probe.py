#!/usr/bin/python3
"""standalone-probe client: the instrument module against the fake engine (call
order) and the staged quorvella Daskell install (sound, logs, state); standalone-probe
devices against a private PulseAudio daemon and ALSA.

usage: standalone_probe.py fake PROBE FAKE_LIBRARY SOURCE_DIR
       standalone_probe.py sound|state PROBE STAGE_DIR SOURCE_DIR
       standalone_probe.py devices PROBE - SOURCE_DIR  (real devices: private PulseAudio, ALSA)
"""
import filecmp
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from daskell_stage import make_root  # noqa: E402

GROUP, PROBE, TARGET, SOURCE = sys.argv[1:5]
_spec = importlib.util.spec_from_file_location("wavcheck", os.path.join(SOURCE, "tools", "wavcheck.py"))
wavcheck = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(wavcheck)

TMP = tempfile.mkdtemp(prefix="standalone-probe-", dir=os.environ.get("TMPDIR") or None)
LSAN = os.path.join(HERE, "castine-probe.lsan")
A440 = os.path.join(SOURCE, "tests", "fixtures", "events", "a440.txt")
PRODUCT = "quorvella Daskell"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run(env, *args):
    env = dict(env, LSAN_OPTIONS="suppressions=" + LSAN)
    p = subprocess.run([PROBE, "client"] + [str(a) for a in args], env=env, capture_output=True, text=True,
                       timeout=100)
    keys = dict(line.split("=", 1) for line in p.stdout.splitlines() if "=" in line)
    check(p.returncode == 0, "exit %d: %s" % (p.returncode, p.stderr[-2000:]))
    return keys


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def fake_root():
    base = tempfile.mkdtemp(dir=TMP)
    system, home = os.path.join(base, "system"), os.path.join(base, "home")
    product = os.path.join(system, "Tessiv", PRODUCT)
    os.makedirs(product)
    os.makedirs(home)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": TARGET}, f)
    with open(os.path.join(product, ".config"), "w") as f:
        json.dump({"base_dir": product}, f)
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=base,
               FAKE_CASTINE_LOG=os.path.join(base, "calls.log"))
    return env, product


def group_fake():
    env, product = fake_root()
    keys = run(env, "--seconds", "0.1")
    calls = read(env["FAKE_CASTINE_LOG"]).splitlines()
    expected = ["8 index=0",
                "9 ins=0 outs=2 kind=0xFA90 version=2124 folder=%s marker=0x0 extra=(null)" % product,
                "11 rate=48000 block=512", "13 offline=0 latency=0"]
    expected += ["15 frames=512 events=0 time=0"] * 10 + ["12", "10 engine=1"]
    check(calls == expected, "call order: %r" % calls)
    check(not any(c.startswith("30/") or c.startswith("32") for c in calls), "no vendor query, no callback")
    check(keys.get("init") == "1" and keys.get("blocks") == "10", "init and blocks: %r" % keys)
    check(keys.get("resident_after_destroy") == "1", "the library stays loaded")

    os.remove(env["FAKE_CASTINE_LOG"])
    run(env, "--seconds", "0.01", "--offline")
    check("13 offline=1 latency=0" in read(env["FAKE_CASTINE_LOG"]).splitlines(), "offline resume")


def render(root, name, *extra):
    out = os.path.join(root.base, name)
    keys = run(root.env(), "--events", A440, "--out", out, *extra)
    return out, keys


def group_sound():
    root = make_root(TARGET, TMP, program="Sine")
    wav, keys = render(root, "a.wav")
    check(keys.get("init") == "1", "init: %r" % keys)
    rate, samples = wavcheck.read_wav(wav)
    tone = samples[int(0.3 * rate):int(0.7 * rate)]
    for c in range(2):
        hz = wavcheck.peak_hz(tone[:, c], rate)
        level = wavcheck.peak_db(tone[:, c])
        check(abs(hz - 440.0) <= 1.0, "ch%d at %.3f Hz" % (c, hz))
        check(level > -40.0, "ch%d level %.1f dBFS" % (c, level))
        check(wavcheck.peak_db(samples[:12000, c]) < -90.0, "ch%d silent before the note" % c)
    log = read(keys["log"])
    for text in ("SMPLModule::init()", "Trying to dlopen: *", "libCastine.so*", "fetched Version:"):
        check(text in log, "standalone log holds %r" % text)
    engine_logs = "".join(read(os.path.join(root.user_folder(), n)) for n in os.listdir(root.user_folder())
                          if n.endswith(".log"))
    check("Castine Standalone v2.124 Engine I/O : (0,2)" in engine_logs, "engine log names the standalone host")
    again, _ = render(root, "b.wav")
    check(filecmp.cmp(wav, again, shallow=False), "two renders are bit-identical")


def group_state():
    root = make_root(TARGET, TMP, program="Sine")
    plain, _ = render(root, "plain.wav")
    state = os.path.join(root.base, "state.bin")
    _, saved = render(root, "saved.wav", "--save-state", state)
    check(int(saved.get("chunk_bytes", "0")) > 0 and os.path.getsize(state) == int(saved["chunk_bytes"]),
          "state saved: %r" % saved)
    _, loaded = render(root, "loaded.wav", "--load-state", state)
    check(loaded.get("load_ok") == "1", "saved state loads back")
    short = os.path.join(root.base, "short.bin")
    with open(short, "wb") as f:
        f.write(b"abc")
    refused_wav, refused = render(root, "refused.wav", "--load-state", short)
    check(refused.get("load_ok") == "0", "a 3-byte state is refused")
    check(filecmp.cmp(plain, refused_wav, shallow=False), "a refused state leaves the render unchanged")


def devices(env, home):
    """standalone-probe devices in its own HOME: exit code, printed lines, log text."""
    os.makedirs(home, exist_ok=True)
    # ALSA's plug-ins are unloaded at exit with allocations LSan cannot name; the
    # device code's own leaks are checked in-process against a scripted PortAudio.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, HOME=home, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    p = subprocess.run([PROBE, "devices"], env=env, capture_output=True, text=True, timeout=60)
    lines = p.stdout.splitlines()
    log = os.path.join(home, ".config", "Tessiv", PRODUCT, PRODUCT + " Standalone.log")
    return p.returncode, lines, read(log) if os.path.exists(log) else ""


def value(lines, key):
    return next((line[len(key) + 1:] for line in lines if line.startswith(key + "=")), None)


def group_devices():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    from private_pulse import PrivatePulse, no_server_env
    dashes = "-" * 79

    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        rc, lines, log = devices(pulse.client_env(os.environ), os.path.join(TMP, "with-pulse"))
    check(rc == 0, "exit with the daemon: %d" % rc)
    audio = [line for line in lines if line.startswith("audio ")]
    check(len(audio) == 2 and audio[0].startswith("audio 0 name=pulse api=ALSA type=5 kind=2 ins=32 outs=32 "
                                                  "rate=44100 valid=1 usable=1")
          and audio[0].endswith(" factory=AudioDuplex_0"), "the pulse device: %r" % audio)
    check(len(audio) == 2 and audio[1].startswith("audio 1 name=default api=ALSA type=5 kind=2")
          and audio[1].endswith(" factory=AudioDuplex_1"), "the default device: %r" % audio)
    check(value(lines, "audio_count") == "2" and value(lines, "audio_list") == "0,1", "audio lists: %r" % lines)
    check("Using PortAudio V19.6.0-devel" in log and "Found 2 :" in log, "PortAudio's version and count logged")

    quiet = tempfile.mkdtemp(dir=TMP)
    home = os.path.join(TMP, "asoundrc")
    os.makedirs(home)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.probe_null {\n    type null\n    hint { show on }\n}\n")
    rc, lines, log = devices(no_server_env(os.environ, quiet), home)
    check(rc == 0 and value(lines, "audio_count") == "1", "one ALSA device from .asoundrc: %r" % lines)
    check(any(line.startswith("audio 0 name=probe_null api=ALSA type=5 kind=2 ins=128 outs=128 ")
              and line.endswith(" factory=AudioDuplex_0") for line in lines), "probe_null: %r" % lines)

    rc, lines, log = devices(no_server_env(os.environ, quiet), os.path.join(TMP, "nothing"))
    check(rc == 0 and value(lines, "audio_count") == "0" and value(lines, "audio_list") == "",
          "no devices: %d %r" % (rc, lines))
    logged = [line.split(":", 4)[-1] for line in log.splitlines() if line.count(":") >= 4]
    found = logged.index("Found 0 :") if "Found 0 :" in logged else -1
    check(found >= 0 and logged[found + 1:found + 2] == [dashes], "Found 0 and a dash line")
    midi = [line for line in lines if line.startswith("midi ")]
    check(value(lines, "midi_count") == str(len(midi)), "midi_count matches the MIDI lines: %r" % lines)
    if not os.path.exists("/dev/snd/seq"):
        # The MIDI service logs its own start in between.
        heading = logged.index("Now enumerating MIDI Devices...") if "Now enumerating MIDI Devices..." in logged else -1
        after = logged[heading + 1:] if heading >= 0 else []
        section = after[:after.index(dashes)] if dashes in after else None
        check(value(lines, "midi_count") == "0" and section is not None
              and not any(line.startswith("MIDI_") for line in section),
              "no ALSA sequencer: no MIDI ports, heading and a dash line")


{"fake": group_fake, "sound": group_sound, "state": group_state, "devices": group_devices}[GROUP]()
if failures:
    sys.exit(1)
print("ok")
