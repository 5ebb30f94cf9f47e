#!/usr/bin/python3
"""standalone-probe client: the instrument module against the fake engine (call
order) and the staged quorvella Daskell install (sound, logs, state); standalone-probe
devices against a private PulseAudio daemon and ALSA.

usage: standalone_probe.py fake PROBE FAKE_LIBRARY SOURCE_DIR
       standalone_probe.py sound|state PROBE STAGE_DIR SOURCE_DIR
       standalone_probe.py devices PROBE - SOURCE_DIR  (real devices: private PulseAudio, ALSA)
"""
import filecmp
import json
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from daskell_stage import make_root  # noqa: E402
from script_checks import check, failures, finish, load_wavcheck  # noqa: E402,F401
from standalone_window import path_without_dialogs  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import session_chunk  # noqa: E402

GROUP, PROBE, TARGET, SOURCE = sys.argv[1:5]
wavcheck = load_wavcheck(SOURCE)

TMP = tempfile.mkdtemp(prefix="standalone-probe-", dir=os.environ.get("TMPDIR") or None)
LSAN = os.path.join(HERE, "castine-probe.lsan")
A440 = os.path.join(SOURCE, "tests", "fixtures", "events", "a440.txt")
PRODUCT = "quorvella Daskell"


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

    # Numbers the state gives go through the engine's one reader: no number gives the
    # fallback, an integer is held and never wrapped, and the state saves back held.
    with open(state, "rb") as f:
        text = session_chunk.text_of(f.read())
    hostile = text
    for pattern, value in ((rb' globalTuning="[^"]*"', b' globalTuning="nan"'), (rb' poly="[^"]*"', b' poly="99999999999"'),
                           (rb' channel="[^"]*"', b' channel="1e-320"'),
                           (rb'<Main id="0" value="[^"]*"', b'<Main id="0" value="1e308"')):
        hostile, n = re.subn(pattern, value, hostile, count=1)
        check(n == 1, "the state holds %r" % pattern)
    loud = os.path.join(root.base, "hostile.bin")
    with open(loud, "wb") as f:
        f.write(session_chunk.make(hostile))
    again = os.path.join(root.base, "again.bin")
    _, held = render(root, "hostile.wav", "--load-state", loud, "--save-state", again)
    check(held.get("load_ok") == "1", "a state of hostile values loads")
    slot = session_chunk.session(again).find("Slot")
    settings = session_chunk.session(again).find("Settings")
    # The engine sets no voice maximum of its own: the count is held to the most a session holds.
    check(slot is not None and slot.get("channel") == "0" and slot.get("poly") == "2147483647",
          "channel and poly saved held: %r" % (slot.attrib if slot is not None else None))
    check(settings is not None and settings.get("globalTuning") == "0", "the tuning saved as the fallback")
    check(slot.find("Main").get("value") == "4", "the main send saved at +12 dB")

    # A document refused whole answers failure and the render is the one before.
    for what, value in (("no name", b""), ("a missing program", b' name="NoSuchProgram" bankId="-1"')):
        document = re.sub(rb'(<Slot id="0") name="[^"]*" bankId="[^"]*"', rb"\1" + value, text, count=1)
        document = re.sub(rb' globalTuning="[^"]*"', b' globalTuning="77"', document, count=1)
        path = os.path.join(root.base, "refused-doc.bin")
        with open(path, "wb") as f:
            f.write(session_chunk.make(document))
        wav, keys = render(root, "refused-doc.wav", "--load-state", path)
        check(keys.get("load_ok") == "0", "%s: refused" % what)
        check(filecmp.cmp(plain, wav, shallow=False), "%s: the render is unchanged" % what)


def devices(env, home):
    """standalone-probe devices in its own HOME: exit code, printed lines, log text and
    standard error."""
    os.makedirs(home, exist_ok=True)
    # ALSA's plug-ins are unloaded at exit with allocations LSan cannot name; the
    # device code's own leaks are checked in-process against a scripted PortAudio.
    asan = env.get("ASAN_OPTIONS", "")
    env = dict(env, HOME=home, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    p = subprocess.run([PROBE, "devices"], env=env, capture_output=True, text=True, timeout=60)
    lines = p.stdout.splitlines()
    log = os.path.join(home, ".config", "Tessiv", PRODUCT, PRODUCT + " Standalone.log")
    return p.returncode, lines, read(log) if os.path.exists(log) else "", p.stderr


def value(lines, key):
    return next((line[len(key) + 1:] for line in lines if line.startswith(key + "=")), None)


def group_devices():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    from private_pulse import PrivatePulse, no_server_env
    dashes = "-" * 79

    with PrivatePulse(tempfile.mkdtemp(dir=TMP)) as pulse:
        rc, lines, log, _ = devices(pulse.client_env(os.environ), os.path.join(TMP, "with-pulse"))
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
    rc, lines, log, _ = devices(no_server_env(os.environ, quiet), home)
    check(rc == 0 and value(lines, "audio_count") == "1", "one ALSA device from .asoundrc: %r" % lines)
    check(any(line.startswith("audio 0 name=probe_null api=ALSA type=5 kind=2 ins=128 outs=128 ")
              and line.endswith(" factory=AudioDuplex_0") for line in lines), "probe_null: %r" % lines)

    rc, lines, log, err = devices(no_server_env(os.environ, quiet), os.path.join(TMP, "nothing"))
    check(rc == 0 and value(lines, "audio_count") == "0" and value(lines, "audio_list") == "",
          "no devices: %d %r" % (rc, lines))
    # The device libraries' own complaints about what is missing reach the log, not the terminal.
    noisy = [line for line in lines + err.splitlines() if line.startswith("ALSA lib") or "jack" in line.lower()]
    check(noisy == [], "no ALSA or JACK lines on the terminal: %r" % noisy)
    check("ALSA lib " in log and "JACK: jack server is not running" in log, "ALSA's and JACK's lines in the log")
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


    rc, out, _ = probe("--help")
    listed = [line.split()[0] for line in out[1:] if line.startswith("  ") and not line.startswith("   ")]
    check(rc == 0 and listed == ["devices", "client", "smf", "player", "record", "play", "render", "request"],
          "--help lists every command: %r" % out)


OUT_THERE = "/usr/share/yoshimi/examples/Out_There.mid"


def probe(*args, env=None):
    """(exit code, stdout lines, stderr) of one standalone-probe run."""
    p = subprocess.run([PROBE] + [str(a) for a in args], env=env or os.environ, capture_output=True, text=True,
                       timeout=100)
    return p.returncode, p.stdout.splitlines(), p.stderr


def group_smf():
    rc, lines, err = probe("smf", OUT_THERE)
    check(rc == 0, "smf exit %d: %s" % (rc, err[-500:]))
    for key, want in (("format", "0"), ("division", "384"), ("tracks", "1"), ("length", "618.479167"),
                      ("bars", "155"), ("tempo", "0.000000 120.000000"), ("timesig", "0.000000 4/4")):
        check(value(lines, key) == want, "Out_There %s=%r" % (key, value(lines, key)))
    check(sum(line.startswith("bar=") for line in lines) == 155, "155 bar lines")
    events = [line.split()[1:] for line in lines if line.startswith("ev ")]
    ons = [e for e in events if int(e[2]) & 0xF0 == 0x90]
    offs = [e for e in events if int(e[2]) & 0xF0 == 0x80]
    check(len(ons) == 862 and len(offs) == 1724, "%d note-ons, %d note-offs" % (len(ons), len(offs)))
    check(ons and ons[0][0] == "6.036458" and ons[0][2:4] == ["144", "72"], "first note-on %r" % ons[:1])
    # Every note's beat is midicsv's tick / 384 (to the printed 6 decimals), in the same order.
    csv = subprocess.run(["midicsv", OUT_THERE], capture_output=True, text=True, check=True).stdout
    ticks = [(int(f[1]), f[2]) for f in (line.split(", ") for line in csv.splitlines())
             if f[2] in ("Note_on_c", "Note_off_c")]
    notes = [e for e in events if int(e[2]) & 0xE0 == 0x80]
    check(len(ticks) == len(notes) and all(abs(float(e[0]) - t / 384.0) < 6e-7 for e, (t, _) in zip(notes, ticks)),
          "note beats match midicsv")

    # The player: the file's doubled note-offs change nothing, each note is released once.
    rc, lines, err = probe("player", OUT_THERE, "--blocks", "40000")
    check(rc == 0 and value(lines, "playing") == "0", "Out_There plays to its end: %s" % err[-300:])
    releases = [line for line in lines if line.endswith(" 176 123 0")]
    check(len(releases) == 1, "one release at the end, %d" % len(releases))
    # Every note ended before the end (the second note-off of each pair found
    # nothing to remove), so the release is the 48 controllers alone.
    last = releases[0].split()[0] + " " if releases else "-"
    check(sum(line.startswith(last) for line in lines) == 48, "the end releases no notes")
    positions = [line for line in lines if line.startswith("position=")]
    check(positions and positions[-1] == "position=1.000000", "position ends at 1")

    # Crafted files from mido.
    import mido
    path = os.path.join(TMP, "crafted.mid")
    mid = mido.MidiFile(type=1, ticks_per_beat=96)
    for n in range(3):
        t = mido.MidiTrack()
        t.append(mido.Message("note_on", channel=n, note=60 + n, velocity=64, time=96 * n))
        t.append(mido.Message("note_on", channel=n, note=60 + n, velocity=0, time=96))
        mid.tracks.append(t)
    mid.tracks[0].insert(0, mido.MetaMessage("set_tempo", tempo=500000, time=0))
    mid.tracks[0].insert(1, mido.MetaMessage("time_signature", numerator=6, denominator=8, time=0))
    mid.save(path)
    rc, lines, _ = probe("smf", path)
    check(value(lines, "tracks") == "3" and value(lines, "tempo") == "0.000000 120.000000", "crafted %r" % lines[:8])
    check(value(lines, "bar") == "0 0.000000 3.000000 6/8", "6/8 bars of 3 beats: %r" % value(lines, "bar"))
    evs = [line.split()[1:] for line in lines if line.startswith("ev ")]
    check([e[1] for e in evs] == ["0", "0", "1", "1", "2", "2"] and evs[1][2] == "128" and evs[1][4] == "0",
          "tracks 0-2, velocity 0 read as a note-off: %r" % evs)

    rc, lines, err = probe("smf", os.path.join(TMP, "missing.mid"))
    check(rc == 2 and "Cannot open MIDI file " + os.path.join(TMP, "missing.mid") + ": No such file or directory" in err, "missing file")

    # Malformed files load in part or fail with an E line, without hanging or growing.
    import resource
    fixtures = os.path.join(SOURCE, "tests", "fixtures", "midi")
    big = os.path.join(TMP, "big.mid")
    with open(os.path.join(fixtures, "no-end-of-track.mid"), "rb") as f, open(big, "wb") as out:
        out.write(f.read() + bytes(20 << 20))
    for path in [os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures))] + [big]:
        rc, lines, err = probe("smf", path)
        check(rc in (0, 2) and (rc == 0 or "\nE:" in "\n" + err), "%s: exit %d, %s" % (path, rc, err[-300:]))
        check(rc == 2 or int(value(lines, "bars") or 0) >= 1, "%s: at least one bar" % path)
    rss_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
    check(rss_mb < 100, "largest probe RSS %.1f MB" % rss_mb)


def group_player():
    import mido
    path = os.path.join(TMP, "sixteen.mid")
    mid = mido.MidiFile(type=0, ticks_per_beat=100)
    t = mido.MidiTrack()
    t.append(mido.Message("note_on", channel=0, note=60, velocity=100, time=1))
    t.append(mido.Message("note_on", channel=1, note=62, velocity=100, time=0))
    t.append(mido.Message("note_on", channel=9, note=36, velocity=100, time=0))
    t.append(mido.MetaMessage("end_of_track", time=1599))
    mid.tracks.append(t)
    mid.save(path)

    rc, lines, _ = probe("player", path, "--blocks", "3", "--stop-at", "1")
    block0 = [line for line in lines if line.startswith("block=0 ")]
    check(block0[:1] == ["block=0 offset=240 144 60 100"], "0.01 beats in lands at 240: %r" % block0)
    block1 = [line.split()[2:] for line in lines if line.startswith("block=1 ")]
    controllers = [[str(0xB0 + c), str(n), "0"] for c in range(16) for n in (64, 123, 120)]
    check(block1 == controllers + [["144", "60", "0"], ["145", "62", "0"], ["153", "36", "0"]],
          "stop releases 48 controllers and 3 notes: %r" % block1[-4:])
    check(all(line.split()[1] == "offset=0" for line in lines if line.startswith("block=1 ")), "releases at 0")
    check(not any(line.startswith("block=2 ") for line in lines), "then nothing")

    rc, lines, _ = probe("player", path, "--blocks", "3", "--seek-at", "2", "0.5")
    block2 = [line.split()[2:] for line in lines if line.startswith("block=2 ")]
    check(block2[:48] == controllers and len(block2) == 51, "seek releases first: %d events" % len(block2))
    positions = [line for line in lines if line.startswith("position=")]
    check(len(positions) == 3 and abs(float(positions[2].split("=")[1]) - (8 + 512 / 24000.0) / 16) < 1e-6,
          "seek 0.5 of 16 beats is beat 8: %r" % positions)

    rc, lines, _ = probe("player", path)
    check(value(lines, "playing") == "0" and [line for line in lines if line.startswith("position=")][-1]
          == "position=1.000000", "ends stopped at 1")


def group_record():
    out = os.path.join(TMP, "r.wav")
    rc, lines, err = probe("record", "--tone", "440", "--seconds", "2", "--out", out)
    check(rc == 0 and value(lines, "stopped") == "1", "record: %d %r %s" % (rc, lines, err[-300:]))
    rate, samples = wavcheck.read_wav(out)
    check(rate == 48000 and samples.shape == (96000, 2), "2 s of stereo at 48 kHz: %r" % (samples.shape,))
    hz = wavcheck.peak_hz(samples[:, 0], rate)
    check(abs(hz - 440.0) <= 1.0, "recorded tone at %.3f Hz" % hz)
    info = subprocess.run(["sndfile-info", out], capture_output=True, text=True).stdout
    check("arning" not in info, "sndfile-info has no warning")

    offline = os.path.join(TMP, "o.wav")
    rc, lines, _ = probe("record", "--tone", "100", "--seconds", "1", "--rate", "44100", "--block", "256",
                         "--offline", "--out", offline)
    rate, samples = wavcheck.read_wav(offline)
    check(rc == 0 and rate == 44100 and samples.shape == (44100, 2), "offline recording: %r" % (samples.shape,))

    # The message is printed only where no dialog program is found.
    rc, lines, err = probe("record", "--out", os.path.join(TMP, "no", "such", "x.wav"),
                           env=path_without_dialogs(os.environ, os.path.join(TMP, "path")))
    check(rc == 2 and "Tessiv Info:File Recording:Can not open file for writing : " in "\n".join(lines),
          "unwritable path: %r" % lines)

    # Nobody reads the FIFO: an open that waited for a reader would hang the program.
    fifo = os.path.join(TMP, "fifo.wav")
    os.mkfifo(fifo)
    rc, lines, err = probe("record", "--out", fifo, env=path_without_dialogs(os.environ, os.path.join(TMP, "path")))
    check(rc == 2 and "(it is a FIFO, not a regular file)" in "\n".join(lines), "FIFO: %r" % lines)


{"fake": group_fake, "sound": group_sound, "state": group_state, "devices": group_devices,
 "smf": group_smf, "player": group_player, "record": group_record}[GROUP]()
finish()
