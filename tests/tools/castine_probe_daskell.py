#!/usr/bin/python3
"""The staged quorvella Daskell product through castine-probe: first sound, pitch,
programs, release and pedal, voice stealing, load failures, repeatability and the OPK chip.

usage: castine_probe_daskell.py GROUP PROBE STAGE_DIR WAVCHECK

Every run gets its own system folder and HOME made from the staged install
(daskell_stage.py); audio is measured with tools/wavcheck.py.
"""
import importlib.util
import os
import shutil
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root, run_probe  # noqa: E402

GROUP, PROBE, STAGE, WAVCHECK = sys.argv[1:5]
_spec = importlib.util.spec_from_file_location("wavcheck", WAVCHECK)
wavcheck = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(wavcheck)

TMP = tempfile.mkdtemp(prefix="daskell-", dir=os.environ.get("TMPDIR") or None)
INSTRUMENTS = ["Violin", "Guitar", "Piano", "Flute", "Clarinet", "Oboe", "Trumpet", "Organ", "Horn",
               "Synthesizer", "Harpsichord", "Vibraphone", "Synthesizer Bass", "Acoustic Bass",
               "Electric Guitar"]
PROGRAMS = ["User"] + INSTRUMENTS + ["Sine", "Drum Kit"]
# The host number of "L01 Instrument" in every program.
INSTRUMENT = 26
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def probe(root, *args):
    return run_probe(PROBE, root, *args)


def vendor(root, actions):
    """The probe's vendor requests on one engine; None when this probe cannot run them."""
    args = ["vendor", "--product", root.product]
    for action in actions:
        args += ["--do", action]
    r = probe(root, *args)
    if r.rc == 1 and "castine-probe: " in r.err:
        print("SKIP: castine-probe vendor refused %r: %s" % (actions[0], r.err.splitlines()[0]))
        return None
    check(r.rc == 0, "vendor requests exit %s" % r.rc)
    return r


def script(root, name, lines):
    path = os.path.join(root.base, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def render(root, name, lines, seconds, rate=48000, block=256, extra=()):
    """(run, rate, audio[frames, 2]) of an event script rendered into a WAV."""
    wav = os.path.join(root.base, name + ".wav")
    r = probe(root, "render", "--product", root.product, "--sr", rate, "--max-block", block,
              "--events", script(root, name, lines), "--seconds", seconds, "--out", wav, *extra)
    check(r.rc == 0, "%s: render exit %s" % (name, r.rc))
    if r.rc != 0 or not os.path.exists(wav):
        return r, rate, np.zeros((1, 2))
    got_rate, audio = wavcheck.read_wav(wav)
    return r, got_rate, audio


def window_db(signal, rate, start, length=0.01):
    return wavcheck.rms_db(wavcheck.segment(signal, rate, start, start + length))


def group_cache():
    """The first engine start describes the plug-in in the per-user cache and asks
    for the custom-data blocks it declared."""
    root = make_root(STAGE, TMP)
    r = probe(root, "create", "--product", root.product)
    check(r.rc == 0 and r["rc9"] == "0", "create exit %s rc9 %s" % (r.rc, r["rc9"]))
    cache = root.read("plugins.cache") or ""
    lines = [l for l in cache.splitlines() if l.startswith("com.Tessiv.Emulator.OPLL:")]
    if not check(len(lines) == 1, "one OPLL line in plugins.cache: %r" % cache[:400]):
        return
    f = lines[0].split(":")
    check(len(f) >= 89, "cache line fields: %d" % len(f))
    if len(f) < 89:
        return
    check(f[3] == "2", "category %s" % f[3])
    pairs = sorted((int(f[4 + 2 * i]), int(f[5 + 2 * i])) for i in range(40) if f[4 + 2 * i] != "0")
    want = sorted([(35607, 1), (61715, 3), (22362, 15), (50789, 4), (32391, 2), (12497, 1), (12499, 1)])
    check(pairs == want, "chunk types %s" % pairs)
    check(f[85] == "2123", "version %s" % f[85])
    ios = int(f[87])
    check(ios == 1 and f[88:90] == ["0", "4"], "I/O configurations %s" % f[87:88 + 2 * ios])
    log = r.log()
    requests = [l for l in log.splitlines() if "requesting " in l and " chunkTypes of type 0x" in l]
    check(len(requests) == 7, "%d chunk-type requests logged" % len(requests))


def group_sound():
    """A4 on "Sine" at three engine rates; four keys against equal temperament, read
    from the tuning file the start opens."""
    root = make_root(STAGE, TMP, program="Sine")
    for rate in (44100, 48000, 96000):
        r, got, audio = render(root, "a4-%d" % rate, ["0 on 69 100", "1.5s off 69"], 1.6, rate=rate)
        check(got == rate, "WAV rate %s for %s" % (got, rate))
        for c in range(2):
            part = wavcheck.segment(audio[:, c], got, 0.2, 1.4)
            hz = wavcheck.peak_hz(part, got)
            level = wavcheck.peak_db(part)
            check(abs(wavcheck.cents(hz, 440.0)) <= 2.0, "%d Hz ch%d: A4 at %.3f Hz" % (rate, c, hz))
            check(level > -40.0, "%d Hz ch%d: level %.1f dBFS" % (rate, c, level))

    keys = (45, 57, 60, 81)
    lines = []
    for i, key in enumerate(keys):
        lines += ["%.2fs on %d 100" % (0.4 * i, key), "%.2fs off %d" % (0.4 * i + 0.35, key)]
    r, rate, audio = render(root, "keys", lines, 1.6)
    for i, key in enumerate(keys):
        part = wavcheck.segment(audio[:, 0], rate, 0.4 * i + 0.08, 0.4 * i + 0.33)
        hz = wavcheck.peak_hz(part, rate, lo=40.0)
        off = wavcheck.cents(hz, wavcheck.key_hz(key))
        check(abs(off) <= 4.0, "key %d at %.3f Hz (%.2f cents)" % (key, hz, off))
    # The equal temperament every start opens ships with the product: no warning.
    log = r.log()
    check("Scala open()" not in log, "start logs no missing tuning file: %r"
          % [l for l in log.splitlines() if "Scala" in l])
    check("/Tunings/01 - equal.scl center:60" in log, "the shipped tuning file is read at the start")


def group_programs():
    """Each bank program reaches the chip: note 60 differs between every two of
    them, the drum kit plays key 36, and the shipped product starts with "User"."""
    renders = {}
    for name in PROGRAMS:
        root = make_root(STAGE, TMP, program=name)
        r, rate, audio = render(root, "note60", ["0 on 60 100", "0.3s off 60"], 0.4)
        check("Missing element" not in r.log(), "%s: graph complete" % name)
        renders[name] = audio
    for i, a in enumerate(PROGRAMS):
        for b in PROGRAMS[i + 1:]:
            x, y = renders[a], renders[b]
            check(x.shape != y.shape or not np.array_equal(x, y), "%s and %s render note 60 alike" % (a, b))
    for name in INSTRUMENTS + ["User", "Sine"]:
        check(wavcheck.peak_db(renders[name][:, 0]) > -40.0, "%s sounds on note 60" % name)

    root = make_root(STAGE, TMP, program="Drum Kit")
    r, rate, audio = render(root, "kick", ["0 on 36 127", "0.2s off 36"], 0.4)
    check(wavcheck.peak_db(audio[:, 0]) > -40.0, "drum kit key 36: %.1f dBFS" % wavcheck.peak_db(audio[:, 0]))

    shipped = make_root(STAGE, TMP)
    r, rate, audio = render(shipped, "note60", ["0 on 60 100", "0.3s off 60"], 0.4)
    check(np.array_equal(audio, renders["User"]), "the shipped default session plays \"User\"")
    r = vendor(shipped, ["slot-get 0"])
    if r is not None:
        check(r["1.status"] == "3" and r["1.name"] == "User" and r["1.bank"] == str(BANK_ID),
              "a fresh engine has \"User\" in slot 0: %s %s %s" % (r["1.status"], r["1.name"], r["1.bank"]))


def group_loads():
    """Every bank program loads by name through the slot request and is reported back."""
    shipped = make_root(STAGE, TMP)
    actions = []
    for name in PROGRAMS:
        actions += ["slot-set 0 '%s' --bank %d" % (name, BANK_ID), "slot-get 0"]
    r = vendor(shipped, actions)
    if r is None:
        return
    for i, name in enumerate(PROGRAMS):
        s, g = 2 * i + 1, 2 * i + 2
        check(r["%d.rc30" % s] == "0", "%s: load request rc %s" % (name, r["%d.rc30" % s]))
        check(r["%d.status" % g] == "3" and r["%d.name" % g] == name,
              "%s: slot reports %s %s" % (name, r["%d.status" % g], r["%d.name" % g]))


def group_release():
    """A released note falls at once; the sustain pedal holds it until lifted."""
    root = make_root(STAGE, TMP, program="Sine")
    cases = [
        ("release", ["0 on 69 100", "1.0s off 69"], 1.2, 1.0),
        ("pedal", ["0 on 69 100", "0.5s cc 64 127", "1.0s off 69", "1.5s cc 64 0"], 1.7, 1.5),
    ]
    for name, lines, seconds, end in cases:
        r, rate, audio = render(root, name, lines, seconds)
        signal = audio[:, 0]
        reference = window_db(signal, rate, 0.5, 0.1)
        check(reference > -40.0, "%s: level %.1f dBFS at 0.5 s" % (name, reference))
        held = [window_db(signal, rate, t) for t in np.arange(0.5, end - 0.01 + 1e-9, 0.01)]
        worst = max(abs(h - reference) for h in held)
        check(worst <= 1.0, "%s: held within %.2f dB until %.2f s" % (name, worst, end))
        after = [window_db(signal, rate, t) for t in np.arange(end + 0.05, seconds - 0.01 + 1e-9, 0.01)]
        check(max(after) <= reference - 40.0,
              "%s: %.1f dB below the held level 50 ms after %.2f s" % (name, reference - max(after), end))


def ends_past_the_room():
    """(name, with the note's end, without it): calls over the event room at frame
    24576 (512 frames) whose end must be heard, as event-script lines."""
    c = 24576
    pedalled = ["0 on 60 100", "100 cc 64 127", "4800 off 60"]
    scenes = []
    for n in (100, 3000, 10000):
        # The damper falls to 1, touches 0 once and rises to 40.
        half = n // 2
        ends, never = list(pedalled), list(pedalled)
        for i in range(n):
            if i < half:
                value = 127 - 126 * i // (half - 1)
            elif i == half:
                value = 0
            else:
                value = 1 + 39 * (i - half - 1) // (n - half - 2)
            at = c + i * 500 // n
            ends.append("%d cc 64 %d" % (at, value))
            never.append("%d cc 64 %d" % (at, value or 1))
        scenes.append(("half pedal, %d points" % n, ends, never))
    # Key 60 held from before; 2,048 notes that start and end in the call on other
    # channels, each note-off behind its note-on, then key 60's note-off. The notes
    # are all played: above key 60, so that the lowest key keeps its voice.
    never = ["0 on 60 100"]
    for i in range(2048):
        at, channel = c + i // 5, 2 + i // 256
        never += ["%d on %d 90 %d" % (at, 61 + i % 67, channel), "%d off %d 0 %d" % (at, 61 + i % 67, channel)]
    scenes.append(("a sounding note's note-off behind 2048 pairs", never + ["%d off 60" % (c + 500)], never))
    for n in (2049, 3001):
        # Every point a change, the last a lift; then a key is played and let go.
        changes = ["%d cc 64 %d" % (c + i * 500 // n, 127 if i % 2 else 0) for i in range(n)]
        key = ["%d on 60 100" % (c + 4800), "%d off 60" % (c + 9600)]
        scenes.append(("%d sustain changes ending up" % n, changes + key, changes[:-1] + key))
    never = pedalled + ["%d cc 66 %d" % (c + i // 6, 0 if i % 2 else 127) for i in range(3000)]
    scenes.append(("3000 sostenuto changes, then a sustain lift", never + ["%d cc 64 0" % (c + 501)], never))
    never = ["%d on 60 100" % c] + ["%d cc 64 %d" % (c + 1 + i // 6, 0 if i % 2 else 127) for i in range(3000)]
    scenes.append(("a note-on, 3000 sustain changes and its note-off", never + ["%d off 60" % (c + 502)], never))
    scenes += more_past_the_room(c)
    return scenes


def script_line(frame, status, d1, d2):
    """An event-script line of a MIDI channel message."""
    kind = {0x80: "off", 0x90: "on", 0xA0: "poly", 0xB0: "cc"}[status & 0xF0]
    return "%d %s %d %d %d" % (frame, kind, d1, d2, (status & 0x0F) + 1)


def more_past_the_room(c):
    """Re-struck keys, pedals lifted and pressed in one call, a note under the pedal,
    more streams than the thinner follows, a damper touching 0 once: as the host
    tests' scenes (tests/hosts/common/EndsPastTheRoom.h)."""
    def silent_offs(n):
        # Note-offs of silent keys on the other channels (never key 60 of channel 1).
        out = []
        for i in range(n):
            channel, key = (1 + i // 128) % 16, i % 128
            out.append((c + i // 8, 0x80 | channel, 127 if channel == 0 and key == 60 else key, 0))
        return out

    scenes = []
    never = [(0, 0x90, 60, 100), (c, 0x90, 60, 100)]
    ends = never + [(c, 0x80, 60, 0)]
    for i in range(1101):
        pair = [(c + 1 + i // 3, 0x91 + i // 128, 61 + i % 67, 90), (c + 1 + i // 3, 0x81 + i // 128, 61 + i % 67, 0)]
        ends += pair
        never += pair
    ends.append((c + 400, 0xB1, 1, 0))
    never.append((c + 400, 0xB1, 1, 0))
    scenes.append(("a sounding key struck again in a call of 2205 events", ends, never))
    for what, number, down, press in (("sustain lifted and pressed again behind 2047 note-offs", 64, 127, 127),
                                      ("half pedal 40, 0, 1 behind 2047 note-offs", 64, 40, 1),
                                      ("sostenuto lifted and pressed again behind 2047 note-offs", 66, 127, 127)):
        never = [(0, 0x90, 60, 100), (100, 0xB0, number, down), (4800, 0x80, 60, 0)] + silent_offs(2047)
        scenes.append((what, never + [(c + 300, 0xB0, number, 0), (c + 301, 0xB0, number, press)], never))
    never = [(100, 0xB0, 64, 127)] + silent_offs(2047) + [(c + 300, 0x90, 60, 100), (c + 301, 0x80, 60, 0)]
    scenes.append(("a note played and let go under the pedal behind 2047 note-offs",
                   never + [(c + 4800, 0xB0, 64, 0)], never))
    streams = [(c + i // 16, 0xA0 | (i // 128), i % 128, 0) for i in range(2048)]
    made = 0
    for number in range(1, 120):
        if number in (6, 7, 10, 11, 32, 38) or 64 <= number <= 69 or 96 <= number <= 101:
            continue
        for channel in range(16):
            if made < 1100:
                streams.append((c + 128 + made // 16, 0xB0 | channel, number, 0))
                made += 1
    never = [(0, 0x90, 60, 100)] + streams
    for i in range(2049):
        never += [(c + 200 + i // 8, 0x91 + i % 15, 61 + i % 67, 90), (c + 200 + i // 8, 0x81 + i % 15, 61 + i % 67, 0)]
    scenes.append(("a held note's note-off behind 3148 streams and 2049 pairs", never + [(c + 500, 0x80, 60, 0)], never))
    never = [(0, 0x90, 60, 100), (100, 0xB0, 64, 127), (4800, 0x80, 60, 0)] + streams
    never += [(c + 400 + i // 30, 0xB0, 66, 0 if i % 2 else 127) for i in range(2100)]
    scenes.append(("2100 sostenuto changes behind 3148 streams, then a sustain lift",
                   never + [(c + 501, 0xB0, 64, 0)], never))
    base = [(0, 0x90, 60, 100), (100, 0xB0, 64, 127), (4800, 0x80, 60, 0)] + silent_offs(2046)
    ends, never = list(base), list(base)
    for i in range(37000):
        value, at = 1 + (i * 7) % 127, c + 256 + i * 250 // 37000
        ends.append((at, 0xB0, 64, 0 if i == 18500 else value))
        never.append((at, 0xB0, 64, value))
    scenes.append(("a damper touching 0 once among 37000 points", ends, never))
    return [(name, [script_line(*e) for e in ends], [script_line(*e) for e in never]) for name, ends, never in scenes]


def group_pastroom():
    """Past the event room nothing played is dropped: half-pedal lifts, a sounding
    note's note-off behind 2,048 pairs, pedals ending up behind thousands of changes,
    a note among 3,000 pedal values, and the scenes of more_past_the_room."""
    root = make_root(STAGE, TMP, program="Sine")
    for k, (name, ends, never) in enumerate(ends_past_the_room()):
        levels = []
        for form, lines in (("never", never), ("ends", ends)):
            # The list form carries more events than a block's record.
            _, rate, audio = render(root, "scene%d-%s" % (k, form), lines, 1.5, block=512, extra=["--list-events"])
            levels.append(wavcheck.rms_db(wavcheck.segment(audio[:, 0], rate, 1.0, 1.5)))
        check(levels[0] > -60.0, "%s: the held note sounds (%.1f dBFS)" % (name, levels[0]))
        check(levels[1] < levels[0] - 20.0, "%s: the note hangs (%.1f dBFS, %.1f held)" % (name, levels[1], levels[0]))


def chord(keys, spacing=0.05):
    return ["%.3fs on %d 100" % (i * spacing, k) for i, k in enumerate(keys)]


def sounding(audio, rate, keys, start):
    part = wavcheck.segment(audio[:, 0], rate, start, start + 0.3)
    return {k: wavcheck.level_at(part, rate, wavcheck.key_hz(k)) for k in keys}


def check_steal(name, levels, gone):
    kept = [levels[k] for k in levels if k != gone]
    check(min(kept) > -50.0, "%s: every kept key sounds: %s" % (name, levels))
    check(levels[gone] < min(kept) - 30.0, "%s: key %d stolen: %s" % (name, gone, levels))


def group_polyphony():
    """Nine voices: the tenth key takes the oldest voice that is not the lowest."""
    root = make_root(STAGE, TMP, program="Sine")
    keys = list(range(60, 77, 2)) + [78]
    r, rate, audio = render(root, "ten", chord(keys), 0.9)
    check_steal("nine voices", sounding(audio, rate, keys, 0.55), 62)

    # The product's slot polyphony reaches the synthesizer.
    four = make_root(STAGE, TMP, program="Sine")
    four.edit("Product.xml", 'polyphony="9"', 'polyphony="4"')
    four.edit("default.castinex", 'poly="9"', 'poly="4"')
    keys = [60, 64, 67, 72, 76]
    r, rate, audio = render(four, "five", chord(keys), 0.7)
    check_steal("four voices", sounding(audio, rate, keys, 0.35), 64)


def failure_cases(cases):
    """A product whose synthesizer cannot be built opens, stays silent, answers and
    closes cleanly, and the log says why."""
    for name, options, edit, message in cases:
        root = make_root(STAGE, TMP, **options)
        if edit:
            root.edit("bank.xml", *edit)
        wav = os.path.join(root.base, "silence.wav")
        r = probe(root, "render", "--product", root.product, "--max-block", 256, "--seconds", 0.3,
                  "--events", script(root, "note", ["0 on 69 100", "0.2s off 69"]), "--out", wav,
                  "--get-param", INSTRUMENT)
        if not check(r.rc == 0 and r["rc9"] == "0", "%s: opens and closes (exit %s, rc9 %s)" % (name, r.rc, r["rc9"])):
            continue
        check(r["ch0_first_nonzero"] == "-1" and r["ch1_first_nonzero"] == "-1",
              "%s: exact silence (%s, %s)" % (name, r["ch0_first_nonzero"], r["ch1_first_nonzero"]))
        log = r.log()
        line = next((l for l in log.splitlines() if message in l), None)
        check(line is not None, "%s: log names the problem (%s)" % (name, message))
        if message.startswith("Missing") and line is not None:
            element = edit[1][1:] if edit else "com.Tessiv.Emulator.OPLL"
            check(element in line, "%s: %r names the element" % (name, line))
        # The render above went through opening, settings, resume, processing,
        # parameter value and name, and destroy; these ask for state and latency.
        for opcode, extra in ((18, ["--ptr", "buf:8", "--ptrb", "buf:8"]), (38, ["--ptr", "buf:64"])):
            a = probe(root, "raw", opcode, "--engine", "--product", root.product, *extra)
            check(a.rc == 0 and a["rc"] is not None, "%s: opcode %d answered (exit %s)" % (name, opcode, a.rc))
        v = vendor(root, ["slot-get 0"])
        check(v is None or v["1.rc30"] is not None, "%s: slot request answered" % name)


def group_failures():
    failure_cases([
        ("no plug-in", dict(plugin="missing"), None, "Missing element in graph:"),
        ("unknown element", {}, ("*com.Tessiv.Emulator.OPLL", "*com.Tessiv.Emulator.OPLX"),
         "Missing element in graph:"),
        ("two outputs", {}, ('<Property name="aout" value="4"/>', '<Property name="aout" value="2"/>'),
         "GraphBase::addElement IOconfig error:com.Tessiv.Emulator.OPLL 2 2"),
    ])


def group_cutlibrary():
    failure_cases([("cut plug-in", dict(plugin=4096), None, "Missing element in graph:")])


def group_repeat():
    """One script rendered twice gives the same samples."""
    root = make_root(STAGE, TMP)
    lines = ["0 on 60 100", "0.1s on 64 90", "0.2s cc 64 127", "0.3s off 60", "0.35s off 64", "0.5s cc 64 0"]
    first = render(root, "first", lines, 0.7)[2]
    second = render(root, "second", lines, 0.7)[2]
    check(wavcheck.peak_db(first[:, 0]) > -40.0, "the script sounds")
    check(first.shape == second.shape and np.array_equal(first, second), "two renders are bit-identical")


def group_chunk():
    """The host's saved state carries a changed parameter into a new engine."""
    root = make_root(STAGE, TMP)
    chunk = os.path.join(root.base, "state.bin")
    r = probe(root, "render", "--product", root.product, "--seconds", 0.05, "--save-chunk", chunk,
              "--events", script(root, "set", ["0 param %d 5" % INSTRUMENT]))
    check(r.rc == 0 and r["rc18"] == "0" and int(r["chunk_size"] or 0) > 0,
          "state saved after L01 Instrument = 5 (exit %s, rc18 %s)" % (r.rc, r["rc18"]))

    notes = ["0 on 60 100", "0.2s on 67 90", "0.4s off 60", "0.45s off 67"]
    wav = os.path.join(root.base, "restored.wav")
    r = probe(root, "render", "--product", root.product, "--sr", 48000, "--max-block", 256, "--seconds", 0.6,
              "--chunk", chunk, "--out", wav,
              "--events", script(root, "notes", notes))
    check(r.rc == 0, "render from the saved state exit %s" % r.rc)
    restored = wavcheck.read_wav(wav)[1] if os.path.exists(wav) else np.zeros((1, 2))
    direct = render(root, "direct", ["0 param %d 5" % INSTRUMENT] + notes, 0.6)[2]
    shipped = render(root, "shipped", notes, 0.6)[2]
    check(wavcheck.peak_db(direct[:, 0]) > -40.0, "instrument 5 sounds")
    check(restored.shape == direct.shape and np.array_equal(restored, direct),
          "the restored engine renders like one given L01 Instrument = 5")
    check(not np.array_equal(direct, shipped), "L01 Instrument = 5 changes the sound")


def with_params(root, program, params):
    """The product copy's bank gives `program` these plug-in values (number, value)."""
    with open(root.bank(), encoding="utf-8") as f:
        text = f.read()
    start = text.index('<Program name="%s"' % program)
    at = text.index("<HostParams", start)
    lines = "".join('<Param id="%d" value="%g"/>\n    ' % p for p in params)
    root.replace("bank.xml", (text[:at] + lines + text[at:]).encode("utf-8"))


def sounding_seconds(signal, rate):
    """How long the signal stays within 40 dB of its peak."""
    loud = np.nonzero(np.abs(signal) > np.abs(signal).max() * 0.01)[0]
    return (loud[-1] - loud[0]) / rate if len(loud) else 0.0


# Host numbers of the carrier's "Semitones" (Car Coarse Tune), "Closed hit" and "Open hit".
CAR_SEMITONES, CLOSED_HIT, OPEN_HIT = 108, 34, 36


def group_opk():
    """Layer 1 put on the OPK by a bank entry (811 = 6) plays the OPK: another sound
    than the OPLL's, in tune, and following the operators' tuning, set in the entry
    or by the host; the OPK drums (832 = 6) all sound and the open hi-hat rings
    longer than the closed one."""
    note = ["0 on 69 100", "0.5s off 69"]
    plain = render(make_root(STAGE, TMP, program="Sine"), "opll", note, 0.6)[2]
    cases = [  # (plug-in values of the entry, events, key, expected Hz)
        ([], note, 69, 440.0),
        ([(923, 12)], note, 69, 880.0),
        ([(920, 12), (923, 12)], note, 69, 880.0),
        ([(924, 100)], note, 69, 440.0 * 2 ** (1 / 12)),
        ([(922, 1), (925, 1)], ["0 on 81 100", "0.5s off 81"], 81, 261.6256),
        ([], ["0 param %d 12" % CAR_SEMITONES, "0.01s on 69 100", "0.5s off 69"], 69, 880.0),
    ]
    for values, events, key, want in cases:
        root = make_root(STAGE, TMP, program="Sine")
        with_params(root, "Sine", [(811, 6)] + values)
        name = "opk-%d" % cases.index((values, events, key, want))
        audio = render(root, name, events, 0.6)[2]
        hz = wavcheck.peak_hz(wavcheck.segment(audio[:, 0], 48000, 0.1, 0.45), 48000, lo=40.0)
        check(abs(wavcheck.cents(hz, want)) <= 5.0, "%s %s: key %d at %.2f Hz, not %.2f" % (name, values, key, hz, want))
        if not values and len(events) == 2:
            check(audio.shape != plain.shape or not np.array_equal(audio, plain), "the OPK renders like the OPLL")

    user_opll = render(make_root(STAGE, TMP), "user-opll", note, 0.6)[2]
    root = make_root(STAGE, TMP)
    with_params(root, "User", [(811, 6)])
    user_opk = render(root, "user-opk", note, 0.6)[2]
    check(wavcheck.peak_db(user_opk[:, 0]) > -40.0 and not np.array_equal(user_opk, user_opll),
          "\"User\" with 811 = 6 in its entry sounds on the OPK")

    def drums(name, events):
        root = make_root(STAGE, TMP, program="Drum Kit")
        root.edit("bank.xml", '<Param id="832" value="0"', '<Param id="832" value="6"')
        return render(root, name, events, 1.0)[2][:, 0]

    for key in (36, 38, 42, 47, 51):
        level = wavcheck.peak_db(drums("drum-%d" % key, ["0 on %d 110" % key, "0.3s off %d" % key]))
        check(level > -30.0, "OPK drum key %d: %.1f dBFS" % (key, level))
    closed = drums("closed-hit", ["0 param %d 1" % CLOSED_HIT, "0.5s param %d 0" % CLOSED_HIT])
    opened = drums("open-hit", ["0 param %d 1" % OPEN_HIT, "0.5s param %d 0" % OPEN_HIT])
    short, ring = sounding_seconds(closed, 48000), sounding_seconds(opened, 48000)
    check(wavcheck.peak_db(closed) > -30.0 and wavcheck.peak_db(opened) > -30.0 and ring > 3 * short,
          "open hit rings %.3f s, closed %.3f s" % (ring, short))


{"cache": group_cache, "sound": group_sound, "programs": group_programs, "loads": group_loads,
 "release": group_release, "polyphony": group_polyphony, "failures": group_failures,
 "cutlibrary": group_cutlibrary, "repeat": group_repeat, "chunk": group_chunk, "opk": group_opk,
 "pastroom": group_pastroom}[GROUP]()
if failures:
    print("%d check(s) failed; files kept in %s" % (len(failures), TMP))
    sys.exit(1)
shutil.rmtree(TMP, ignore_errors=True)
print("all checks passed")
