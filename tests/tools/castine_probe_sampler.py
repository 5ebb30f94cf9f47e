#!/usr/bin/python3
"""The sampler test product through castine-probe: loads, pitch, layers, round robin,
release and pedal, streaming and load failures, each on its own copy of
build/stage-sampler.

usage: castine_probe_sampler.py GROUP PROBE STAGE_DIR WAVCHECK [SFZ_DUMP]

Expected pitches and levels come from the samples' manifest (Samples/manifest.json,
written by tools/make-sampler-samples.py); audio is measured with tools/wavcheck.py.
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import SAMPLER_BANK_ID, make_root, run_probe  # noqa: E402
from script_checks import check, finish  # noqa: E402

GROUP, PROBE, STAGE, WAVCHECK = sys.argv[1:5]
SFZ_DUMP = sys.argv[5] if len(sys.argv) > 5 else None
_spec = importlib.util.spec_from_file_location("wavcheck", WAVCHECK)
wavcheck = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(wavcheck)

TMP = tempfile.mkdtemp(prefix="sampler-", dir=os.environ.get("TMPDIR") or None)
PROGRAMS = ["Tones", "Layers", "RoundRobin", "Release", "Pad"]


def sampler_root(program="Tones"):
    return make_root(STAGE, TMP, plugin="none", program=program, bank=SAMPLER_BANK_ID, poly=64)


def manifest(root):
    with open(os.path.join(root.product, "Samples", "manifest.json")) as f:
        return json.load(f)


def probe(root, *args, timeout=110):
    return run_probe(PROBE, root, *args, timeout=timeout)


def render(root, name, lines, seconds, rate=48000, block=256, timeout=110):
    """(run, audio[frames, 2]) of an event script rendered into a WAV."""
    path = os.path.join(root.base, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    wav = os.path.join(root.base, name + ".wav")
    r = probe(root, "render", "--product", root.product, "--sr", rate, "--max-block", block,
              "--events", path, "--seconds", seconds, "--out", wav, timeout=timeout)
    check(r.rc == 0, "%s: render exit %s" % (name, r.rc))
    if r.rc != 0 or not os.path.exists(wav):
        return r, np.zeros((int(seconds * rate), 2))
    got_rate, audio = wavcheck.read_wav(wav)
    check(got_rate == rate, "%s: WAV rate %s" % (name, got_rate))
    return r, audio


def level_at(signal, rate, hz):
    """Amplitude of the partial at exactly hz, projected over whole cycles of it."""
    n = int(int(len(signal) * hz / rate) * rate / hz)
    t = np.arange(n) / rate
    return float(2 * abs(np.dot(signal[:n], np.exp(-2j * np.pi * hz * t))) / n)


def db(ratio):
    return 20 * np.log10(max(ratio, 1e-12))


def group_load():
    """The engine starts on the product, logs the load with every sample, and every
    bank program loads by name."""
    root = sampler_root()
    r = probe(root, "create", "--product", root.product)
    check(r.rc == 0 and r["rc9"] == "0", "create exit %s rc9 %s" % (r.rc, r["rc9"]))
    log = r.log()
    check(" SFZInstrument::setFile(" in log, "the load is logged")
    check(" instrument: regions:6 * 5096 = 30576" in log, "Tones' six regions are logged")
    added = [l for l in log.splitlines() if "SourceManager add:" in l]
    check(len(added) == 4, "one SourceManager line per sample: %d" % len(added))
    args = ["vendor", "--product", root.product]
    for name in PROGRAMS:
        args += ["--do", "slot-set 0 '%s' --bank %d" % (name, SAMPLER_BANK_ID), "--do", "slot-get 0"]
    r = probe(root, *args)
    if r.rc == 1 and "castine-probe: " in r.err:
        print("SKIP: castine-probe vendor refused: %s" % r.err.splitlines()[0])
        return
    for i, name in enumerate(PROGRAMS):
        s, g = 2 * i + 1, 2 * i + 2
        check(r["%d.rc30" % s] == "0", "%s: load request rc %s" % (name, r["%d.rc30" % s]))
        check(r["%d.status" % g] == "3" and r["%d.name" % g] == name,
              "%s: slot reports %s %s" % (name, r["%d.status" % g], r["%d.name" % g]))


def expected_hz(entry, key, cents=0.0):
    f = entry["partials"][0][0][0]
    return f * 2 ** (((key - entry["root"]) * 100 + cents) / 1200)


def group_pitch():
    """Tones across its zones (tuned, transposed, 44.1 kHz) and a full pitch bend."""
    root = sampler_root()
    m = manifest(root)
    zones = [(30, "tone_a4_44k.wav", 0), (35, "tone_a4_44k.wav", 0), (36, "tone_c3.wav", 0), (54, "tone_c3.wav", 0),
             (55, "tone_c4.wav", 0), (60, "tone_c4.wav", 0), (66, "tone_c4.wav", 0), (67, "tone_c5.wav", 0),
             (83, "tone_c5.wav", 0), (84, "tone_c4.wav", 30), (89, "tone_c4.wav", 30), (90, "tone_c5.wav", -1200),
             (96, "tone_c5.wav", -1200)]
    step = 0.35
    lines = []
    for i, (key, _, _) in enumerate(zones):
        # All sound off first: no release tail of the key before under the window.
        lines += ["%.3fs cc 120 0" % (i * step), "%.3fs on %d 100" % (i * step, key), "%.3fs off %d" % (i * step + 0.3, key)]
    r, audio = render(root, "zones", lines, step * len(zones))
    for i, (key, name, cents) in enumerate(zones):
        part = wavcheck.segment(audio[:, 0], 48000, i * step + 0.05, i * step + 0.3)
        hz = wavcheck.peak_hz(part, 48000)
        want = expected_hz(m[name], key, cents)
        check(abs(wavcheck.cents(hz, want)) <= 1.0, "key %d: %.3f Hz, manifest gives %.3f" % (key, hz, want))
    r, audio = render(root, "bend", ["0 bend 16383", "0 on 60 100", "0.5s off 60"], 0.5)
    hz = wavcheck.peak_hz(wavcheck.segment(audio[:, 0], 48000, 0.1, 0.45), 48000)
    want = expected_hz(m["tone_c4.wav"], 60)
    check(abs(wavcheck.cents(hz, want) - 200.0) <= 1.0, "bend 16383: %.2f cents" % wavcheck.cents(hz, want))


def group_layers():
    """Velocity 63 plays the soft sine, 64 the loud layer with its third at -6 dB."""
    root = sampler_root("Layers")
    m = manifest(root)
    r, audio = render(root, "layers", ["0 on 60 63", "0.4s off 60", "0.6s on 60 64", "1s off 60"], 1.0)
    soft = wavcheck.segment(audio[:, 0], 48000, 0.05, 0.35)
    loud = wavcheck.segment(audio[:, 0], 48000, 0.65, 0.95)
    f = m["soft.wav"]["partials"][0][0][0]
    soft1, soft3 = level_at(soft, 48000, f), level_at(soft, 48000, 3 * f)
    loud1, loud3 = level_at(loud, 48000, f), level_at(loud, 48000, 3 * f)
    check(db(soft3 / soft1) < -40.0, "velocity 63: third at %.1f dB" % db(soft3 / soft1))
    check(abs(db(loud3 / loud1) + 6.0) <= 0.5, "velocity 64: third at %.2f dB" % db(loud3 / loud1))
    # amp_veltrack 100: gain follows the square of the velocity.
    want = db(m["loud.wav"]["partials"][0][0][1] / m["soft.wav"]["partials"][0][0][1] * (64 / 63) ** 2)
    check(abs(db(loud1 / soft1) - want) <= 0.5, "layer levels: %.2f dB, want %.2f" % (db(loud1 / soft1), want))


def group_roundrobin():
    """Six notes on one key take the three takes in turn."""
    root = sampler_root("RoundRobin")
    m = manifest(root)
    f = m["rr1.wav"]["partials"][0][0][0]
    lines = []
    for i in range(6):
        lines += ["%.2fs on 60 100" % (i * 0.3), "%.2fs off 60" % (i * 0.3 + 0.25)]
    r, audio = render(root, "rr", lines, 1.8)
    got = []
    for i in range(6):
        part = wavcheck.segment(audio[:, 0], 48000, i * 0.3 + 0.03, i * 0.3 + 0.23)
        levels = {h: level_at(part, 48000, h * f) for h in (2, 3, 4)}
        got.append(max(levels, key=levels.get))
    check(got == [2, 3, 4, 2, 3, 4], "marker partials %s" % got)


def hann_level(signal, rate, hz, centre, cycles=8):
    """(amplitude at hz, Hann weights, window start) over whole cycles of hz around
    centre (s): partials at multiples of hz and a far-off tone fall in its nulls."""
    n = int(round(cycles * rate / hz))
    start = int(round(centre * rate)) - n // 2
    w = np.hanning(n + 2)[1:-1]
    t = np.arange(n) / rate
    x = signal[start:start + n]
    return float(2 * abs(np.dot(w * x, np.exp(-2j * np.pi * hz * t))) / w.sum()), w, start


def check_release(name, audio, hz, off, seconds, shape):
    """The tone after its note-off at off (s) follows the release segment (exponential
    with curvature shape, linear for 0) within 1 dB down to -60 dB."""
    rate = 48000
    held, _, _ = hann_level(audio[:, 0], rate, hz, off - 0.05)

    def envelope(t):
        t = np.clip(t / seconds, 0.0, 1.0)
        if abs(shape) < 1e-4:
            return 1.0 - t
        return (np.exp(shape * t) - np.exp(shape)) / (1.0 - np.exp(shape))

    worst, checked = 0.0, 0
    for centre in np.arange(off + 0.02, off + seconds, 0.01):
        got, w, start = hann_level(audio[:, 0], rate, hz, centre)
        want = float(np.dot(w, envelope((start + np.arange(len(w))) / rate - off)) / w.sum())
        if want < 1e-3:
            break
        worst = max(worst, abs(db(got / held) - db(want)))
        checked += 1
    check(checked >= 10 and worst <= 1.0,
          "%s: release within %.2f dB of its curve over %d windows" % (name, worst, checked))


def group_loop():
    """Key 60 held past the end of its looped tone: steady level, no click at the seam."""
    root = sampler_root("Tones")
    r, audio = render(root, "loop", ["0 on 60 100", "4s off 60"], 4.05)
    x = audio[:, 0]
    body = [wavcheck.rms_db(wavcheck.segment(x, 48000, a, a + 0.25)) for a in (0.1, 0.6, 1.1)]
    looped = [wavcheck.rms_db(wavcheck.segment(x, 48000, a, a + 0.25)) for a in np.arange(1.5, 3.75, 0.25)]
    spread = max(abs(v - body[0]) for v in body + looped)
    check(spread <= 0.3, "looped level within %.2f dB of the body" % spread)
    second = np.abs(np.diff(x, 2))
    unlooped = float(np.max(second[int(0.05 * 48000):int(1.45 * 48000)]))
    seams = float(np.max(second[int(1.5 * 48000):int(3.95 * 48000)]))
    check(seams <= 1.05 * unlooped, "largest second difference %.5f looped, %.5f in the body" % (seams, unlooped))


def group_release():
    """The release ping starts at the note-off; the sustain pedal holds the note;
    Tones and Release follow their release curves."""
    root = sampler_root("Release")
    r, audio = render(root, "ping", ["0 on 60 100", "0.5s off 60"], 1.0)
    ping = manifest(root)["ping.wav"]["partials"][0][0][0]
    before = level_at(wavcheck.segment(audio[:, 0], 48000, 0.44, 0.5), 48000, ping)
    after = level_at(wavcheck.segment(audio[:, 0], 48000, 0.5 + 256 / 48000, 0.56), 48000, ping)
    check(before < 0.001 and after > 0.01, "ping level %.4f before, %.4f after the note-off" % (before, after))
    tone = manifest(root)["tone_c4.wav"]["partials"][0][0][0]
    check_release("Release", audio, tone, 0.5, 0.3, 0.0)
    tones = sampler_root("Tones")
    r, audio = render(tones, "tones-release", ["0 on 60 100", "0.5s off 60"], 1.1)
    check_release("Tones", audio, tone, 0.5, 0.5, -10.3616)

    r, audio = render(root, "pedal", ["0 cc 64 127", "0 on 60 100", "0.3s off 60", "0.8s cc 64 0"], 1.5)
    held = wavcheck.rms_db(wavcheck.segment(audio[:, 0], 48000, 0.1, 0.25))
    still = wavcheck.rms_db(wavcheck.segment(audio[:, 0], 48000, 0.55, 0.75))
    check(abs(held - still) <= 1.0, "the pedal holds the note: %.1f dB, then %.1f dB" % (held, still))
    # Linear 0.3 s release from 0.8 s, the ping 0.2 s: nothing sounds from 1.2 s on.
    tail = wavcheck.segment(audio[:, 0], 48000, 1.25, 1.5)
    check(not np.any(tail), "exact zeros after the voices end (peak %.3g)" % float(np.max(np.abs(tail))))


def group_streaming():
    """Pad streams its long stereo samples: left at f, right at 1.5 f, the same
    samples as a session that reads whole files."""
    root = sampler_root("Pad")
    f = manifest(root)["pad_c4.wav"]["partials"][0][0][0]
    lines = ["0 on 60 100", "1.5s off 60"]
    r, audio = render(root, "pad", lines, 1.6)
    for c, want in ((0, f), (1, 1.5 * f)):
        hz = wavcheck.peak_hz(wavcheck.segment(audio[:, c], 48000, 0.2, 1.4), 48000)
        check(abs(wavcheck.cents(hz, want)) <= 1.0, "channel %d at %.3f Hz, manifest gives %.3f" % (c, hz, want))
    whole = make_root(STAGE, TMP, plugin="none", program="Pad", bank=SAMPLER_BANK_ID, poly=64,
                      settings='  <Settings streaming="0"/>\n')
    r2, other = render(whole, "pad-whole", lines, 1.6)
    check(audio.shape == other.shape and float(np.max(np.abs(audio - other))) <= 1e-6,
          "streamed and whole-file renders agree")
    # Files read whole log their reading time; streamed ones do not.
    for run, want in ((r, 0), (r2, 3)):
        reads = [l for l in run.log().splitlines() if " time to read:" in l and "pad_" in l]
        check(len(reads) == want, "%d of Pad's files read whole, want %d" % (len(reads), want))


def group_mixer():
    """Files that leave controllers 7 and 10 free get the instrument's volume (squared
    curve, +3 dB against the pan law) and pan: 0 silences, the pan ends take one side."""
    # One held note; each step's controllers settle (50 ms smoothing) before it is measured.
    steps = [("127", [(7, 127)]), ("100", [(7, 100)]), ("64", [(7, 64)]), ("0", [(7, 0)]),
             ("pan 0", [(7, 100), (10, 0)]), ("pan 127", [(10, 127)])]
    lines = ["0 on 60 100"]
    for i, (_, ccs) in enumerate(steps):
        lines += ["%.2fs cc %d %d" % (0.5 * i, c, v) for c, v in ccs]
    lines.append("%.2fs off 60" % (0.5 * len(steps)))

    tones = sampler_root("Tones")
    sine = sampler_root("Tones")
    sine.replace("Instruments/Tones.sfz", b"<region> sample=*sine volume=-6 ampeg_release=0.01\n")
    # The recorded tone's own level drifts up to 0.3 dB between windows; the sine's does not.
    for what, root, tolerance in (("Tones", tones, 0.4), ("a generator", sine, 0.05)):
        r, audio = render(root, "mixer", lines, 0.5 * len(steps))
        level = {name: [wavcheck.rms_db(wavcheck.segment(audio[:, c], 48000, 0.5 * i + 0.15, 0.5 * i + 0.45))
                        for c in (0, 1)] for i, (name, _) in enumerate(steps)}
        full = level["127"]
        for value in (100, 64):
            got, want = level[str(value)], 40 * np.log10(value / 127)
            check(all(abs(g - f - want) <= tolerance for g, f in zip(got, full)),
                  "%s: cc 7 at %d gives %.2f/%.2f dB against 127, the curve %.2f" %
                  (what, value, got[0] - full[0], got[1] - full[1], want))
        check(max(level["0"]) < -120.0, "%s: cc 7 at 0 silences (%.1f dB)" % (what, max(level["0"])))
        centre = level["100"]
        for value, side in ((0, 0), (127, 1)):
            got = level["pan %d" % value]
            check(abs(got[side] - centre[side] - 20 * np.log10(np.sqrt(2))) <= tolerance and got[1 - side] < -120.0,
                  "%s: cc 10 at %d gives %.1f/%.1f dB, centre %.1f/%.1f" %
                  (what, value, got[0], got[1], centre[0], centre[1]))

def group_ceiling():
    """Voices add up past their own ceiling of +24 dB over full scale: the slot holds
    its output at the same ceiling and says so in one line; regions whose voices are
    held at theirs are named ten times, then counted, none missed."""
    ceiling = 10 ** (24 / 20)
    loud = "global_volume=6 master_volume=6 group_volume=6 volume=6 ampeg_release=0.01"
    one_key = "".join("<region> sample=*sine pitch_keycenter=69 %s\n" % loud for _ in range(256))
    chord = "".join("<region> sample=*sine key=%d %s\n" % (60 + i % 12, loud) for i in range(264))
    for what, text, notes in (("256 regions on one key", one_key, [69]),
                              ("a 12-key chord of 264 regions", chord, list(range(60, 72)))):
        root = make_root(STAGE, TMP, plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=512)
        root.replace("Instruments/Tones.sfz", text.encode())
        lines = ["0 on %d 127" % k for k in notes] + ["0.5s off %d" % k for k in notes]
        r, audio = render(root, "ceiling", lines, 2.0)
        peak = float(np.max(np.abs(audio)))
        check(peak <= ceiling * 1.0001, "%s: the output peaks at %.1f, past the ceiling %.2f" % (what, peak, ceiling))
        check(peak >= ceiling * 0.99, "%s: the output is held, not silenced: %.2f" % (what, peak))
        held = [l for l in r.log().splitlines() if "its output went past the ceiling of +24 dB over full scale" in l]
        check(len(held) == 1, "%s: one line for the held output, %d: %s" % (what, len(held), held[:3]))
        check(held and "instrument slot 0: " in held[0] and ", and was held to it" in held[0],
              "%s: the line names the slot: %s" % (what, held[:1]))

    # Past the slot's hold the sound still adds up: a Main send of 4 (+12 dB), two such
    # slots on one bus. What reaches the host is held at the same ceiling, told once
    # by the engine.
    for what, count in (("a Main send of 4", 1), ("two slots at a Main send of 4 each", 2)):
        root = make_root(STAGE, TMP, plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=512)
        root.replace("Instruments/Tones.sfz", one_key.encode())
        if count == 2:
            root.edit("Product.xml", '<Slot id="0" midi_mode="1" polyphony="64"/>',
                      '<Slot id="0" midi_mode="1" polyphony="64"/>\n    <Slot id="1" midi_mode="1" polyphony="64"/>')
        slot = ('  <Slot id="%d" name="Tones" bankId="%d" channel="-1" midi_mode="1" poly="512">\n'
                '    <Main id="0" value="4"/>\n  </Slot>\n')
        body = "".join(slot % (k, SAMPLER_BANK_ID) for k in range(count))
        with open(os.path.join(root.product, "default.castinex"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Save version="2124">\n%s</Save>\n' % body)
        r, audio = render(root, "sends", ["0 on 69 127", "0.5s off 69"], 2.0)
        peak = float(np.max(np.abs(audio)))
        check(peak <= ceiling * 1.0001, "%s: the host is handed %.2f, past the ceiling %.2f" % (what, peak, ceiling))
        check(peak >= ceiling * 0.99, "%s: the output is held, not silenced: %.2f" % (what, peak))
        engine = [l for l in r.log().splitlines()
                  if " Engine: its output went past the ceiling of +24 dB over full scale" in l]
        check(len(engine) == 1 and ", and was held to it" in engine[0],
              "%s: one line for the engine's held output: %s" % (what, engine[:3]))

    # Resonant filters drive each voice past its own ceiling.
    root = make_root(STAGE, TMP, plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=512)
    root.replace("Instruments/Tones.sfz", "".join(
        "<region> sample=*sine pitch_keycenter=69 fil_type=lpf_2p cutoff=440 resonance=40\n" for _ in range(128)
    ).encode())
    r, audio = render(root, "filtered", ["0 on 69 127", "0.3s off 69"], 1.0)
    log = r.log().splitlines()
    voice = [l for l in log if "voice's ceiling of +24 dB" in l]
    named = [l for l in voice if ") went past the voice's ceiling of +24 dB over full scale and was held to it" in l]
    counted = [l for l in voice if "were held to it, not named: 118 more" in l]
    check(len(voice) <= 11, "128 held regions write %d lines" % len(voice))
    check(len(named) == 10 and len(counted) == 1,
          "ten regions named (%d), the other 118 counted (%s)" % (len(named), voice[-1:]))
    check(float(np.max(np.abs(audio))) <= ceiling * 1.0001, "the filtered chord is held at the ceiling too")


def engine_regions(root):
    """Regions the engine logs for the product's Tones program, and its log."""
    r = probe(root, "create", "--product", root.product)
    check(r.rc == 0, "create exit %s" % r.rc)
    log = r.log()
    counts = [l.split(" instrument: regions:")[1].split()[0] for l in log.splitlines() if " instrument: regions:" in l]
    return (int(counts[-1]) if counts else -1), log


def group_longline():
    """One region line of 10 MB loads (opcode cleaning is linear in the line) with every
    opcode of it read."""
    root = sampler_root()
    head = b"<control> default_path=../Samples/\n<region> sample=tone_c4.wav pitch_keycenter=sample"
    # Long values keep the opcode count (and the sanitized build's time) down; the bytes decide.
    repeat = b" volume=-3.000000000000000000000000 tune=0"
    text = head + repeat * ((10 << 20) // len(repeat) + 1) + b" tune=7\n"
    root.replace("Instruments/Tones.sfz", text)
    m = manifest(root)
    r, audio = render(root, "long", ["0 on 60 100", "0.5s off 60"], 0.5, timeout=280)
    regions = [l for l in r.log().splitlines() if " instrument: regions:1 " in l]
    check(len(regions) == 1, "the 10 MB line gives its region")
    hz = wavcheck.peak_hz(wavcheck.segment(audio[:, 0], 48000, 0.1, 0.45), 48000)
    want = expected_hz(m["tone_c4.wav"], 60, 7.0)
    check(abs(wavcheck.cents(hz, want)) <= 1.0, "the line's last opcode counts: %.3f Hz, want %.3f" % (hz, want))


def dumped_regions(path):
    run = subprocess.run([SFZ_DUMP, path], capture_output=True, text=True, errors="replace")
    check(run.returncode == 0, "sfz-dump %s: exit %s" % (path, run.returncode))
    values = [l.split("=", 1)[1] for l in run.stdout.splitlines() if l.startswith("summary.regions=")]
    return int(values[0]) if values else -1, run.stdout


def group_dump():
    """sfz-dump loads samples under the engine's memory ceiling: it reports the regions
    the engine loads, for streamed samples and for a converted General MIDI piano."""
    root = sampler_root()
    rate = 48000
    t = np.arange(3 * rate) / rate
    lines = ["<control> default_path=../Samples/"]
    for i, hz in enumerate((220.0, 330.0, 440.0, 550.0)):
        name = "long%d.wav" % i
        data = (0.3 * np.sin(2 * np.pi * hz * t) * 32767).astype("<i2")
        data = np.stack([data, data], axis=1).tobytes()
        root.replace("Samples/" + name, b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " +
                     (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (2).to_bytes(2, "little") +
                     rate.to_bytes(4, "little") + (rate * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") +
                     (16).to_bytes(2, "little") + b"data" + len(data).to_bytes(4, "little") + data)
        lines.append("<region> sample=%s key=%d" % (name, 60 + i))
    root.replace("Instruments/Tones.sfz", ("\n".join(lines) + "\n").encode())
    sfz = os.path.join(root.product, "Instruments", "Tones.sfz")
    engine, log = engine_regions(root)
    dumped, out = dumped_regions(sfz)
    print("streamed samples: engine %d regions, sfz-dump %d" % (engine, dumped))
    check(engine == 4 and dumped == engine, "streamed samples: engine %d regions, sfz-dump %d" % (engine, dumped))
    check("Max Engine RAM allocation reached" not in out, "sfz-dump stays under its ceiling")

    sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2"
    polyphone = shutil.which("polyphone")
    if not polyphone or not os.path.exists(sf2):
        print("SKIP: General MIDI piano: polyphone (package polyphone) or %s (package timgm6mb-soundfont) missing"
              % sf2)
        return
    out_dir = os.path.join(TMP, "gm")
    os.makedirs(out_dir)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=TMP)
    run = subprocess.run([polyphone, "-3", "-i", sf2, "-d", out_dir], env=env, capture_output=True, timeout=300)
    piano = os.path.join(out_dir, "TimGM6mb", "Piano 1.sfz")
    check(run.returncode == 0 and os.path.exists(piano), "polyphone converts the sound font (exit %s)" % run.returncode)
    if not os.path.exists(piano):
        return
    with open(piano, "rb") as f:
        text = f.read()
    # The product's program names the converted piano's samples where polyphone wrote them.
    root.replace("Instruments/Tones.sfz", b"<control> default_path=" + os.path.dirname(piano).encode() + b"/\n" + text)
    engine, log = engine_regions(root)
    dumped, out = dumped_regions(sfz)
    print("General MIDI piano: engine %d regions, sfz-dump %d" % (engine, dumped))
    check(engine > 20 and dumped == engine, "General MIDI piano: engine %d regions, sfz-dump %d" % (engine, dumped))


def load_result(root, program):
    """(slot status after the load, engine log) of one program loaded into a fresh engine."""
    r = probe(root, "vendor", "--product", root.product, "--do",
              "slot-set 0 '%s' --bank %d" % (program, SAMPLER_BANK_ID), "--do", "slot-get 0")
    return r["2.status"], r.log()


def group_failures():
    """Broken programs fail with their messages and leave the engine answering."""
    # A missing sample: its region is dropped, the others still play.
    root = sampler_root()
    root.edit("Instruments/Tones.sfz", "sample=tone_c5.wav pitch_keycenter=sample lokey=67",
              "sample=gone.wav pitch_keycenter=sample lokey=67")
    r, audio = render(root, "missing", ["0 on 60 100", "0.3s off 60"], 0.4)
    log = r.log()
    check("Not Found:" in log and "gone.wav" in log, "a missing sample is named in the load messages")
    check(wavcheck.peak_db(audio[:, 0]) > -40.0, "the other regions play")

    # A sample cut to 100 bytes is refused as corrupted: its regions (keys 55-66
    # and 84-89) are dropped, the others play.
    root = sampler_root()
    with open(os.path.join(root.product, "Samples", "tone_c4.wav"), "rb") as f:
        head = f.read(100)
    root.replace("Samples/tone_c4.wav", head)
    r, audio = render(root, "cut", ["0 on 60 100", "0.2s off 60", "0.3s on 48 100", "0.5s off 48"], 0.6)
    log = r.log()
    check("Corrupted:" in log and "tone_c4.wav" in log, "the cut sample is listed as corrupted")
    check(not np.any(wavcheck.segment(audio[:, 0], 48000, 0.0, 0.29)), "key 60 of the cut sample is silent")
    check(wavcheck.peak_db(wavcheck.segment(audio[:, 0], 48000, 0.35, 0.5)) > -40.0, "key 48 still plays")

    # A float sample of junk bytes (values up to 1e38, infinities, NaNs) never reaches
    # the output: it is refused, named with the cause, and the other samples play.
    root = sampler_root()
    junk = np.random.default_rng(7).integers(0, 256, 4 * 48000, dtype=np.uint8).tobytes()
    root.replace("Samples/tone_c4.wav", b"RIFF" + (36 + len(junk)).to_bytes(4, "little") + b"WAVEfmt " +
                 (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (1).to_bytes(2, "little") +
                 (48000).to_bytes(4, "little") + (48000 * 4).to_bytes(4, "little") +
                 (4).to_bytes(2, "little") + (32).to_bytes(2, "little") + b"data" +
                 len(junk).to_bytes(4, "little") + junk)
    r, audio = render(root, "junk", ["0 on 60 100", "0.2s off 60", "0.3s on 48 100", "0.5s off 48"], 0.6)
    log = r.log()
    check(any("tone_c4.wav refused: sample " in line and "is beyond any recording" in line
              for line in log.splitlines()), "the junk sample is named with the cause")
    check("Corrupted:" in log and "tone_c4.wav" in log.split("Corrupted:")[1], "it is listed as corrupted")
    check(np.all(np.isfinite(audio)) and float(np.max(np.abs(audio))) <= 1.0, "the output stays bounded")
    check(not np.any(wavcheck.segment(audio[:, 0], 48000, 0.0, 0.29)), "key 60 of the junk sample is silent")
    check(wavcheck.peak_db(wavcheck.segment(audio[:, 0], 48000, 0.35, 0.5)) > -40.0, "key 48 still plays")

    # The slot's error text is the parse log, or "SFZ loading error!" when that is
    # empty; the engine logs it for the load at start-up.
    cases = [
        ("no regions", "<control> default_path=../Samples/\n",
         [" no regions in file!", "deserialize error:No sound asset loaded"]),
        ("no regions, samples named", "<control> default_path=../Samples/\n<group> sample=tone_c4.wav\n",
         [" no regions in file!", "deserialize error:SFZ loading error!"]),
        # Opening a FIFO would wait for a writer: the include is refused at once.
        ("FIFO include", '#include "pipe.sfz"\n<control> default_path=../Samples/\n<region> sample=tone_c4.wav\n',
         ["#include is a FIFO, not a regular file:"]),
        ("too many outputs", "<control> default_path=../Samples/\n<region> sample=quad.wav output=15\n",
         ["Too many output channels defined!", "_maxMixChans(34) > VEXA_MAX_IO ERROR!"]),
        ("missing file", None, []),
    ]
    for what, text, messages in cases:
        root = sampler_root()
        quad = np.zeros((4800, 4), dtype="<i2")
        body = quad.tobytes()
        root.replace("Samples/quad.wav", b"RIFF" + (36 + len(body)).to_bytes(4, "little") + b"WAVEfmt " +
                     (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (4).to_bytes(2, "little") +
                     (48000).to_bytes(4, "little") + (48000 * 8).to_bytes(4, "little") +
                     (8).to_bytes(2, "little") + (16).to_bytes(2, "little") + b"data" +
                     len(body).to_bytes(4, "little") + body)
        root.replace("Instruments/Tones.sfz", text.encode() if text is not None else None)
        if what == "FIFO include":
            os.mkfifo(os.path.join(root.product, "Instruments", "pipe.sfz"))
        status, log = load_result(root, "Tones")
        check(status != "3", "%s: the load fails (slot status %s)" % (what, status))
        for message in messages:
            check(message in log, "%s: %r logged" % (what, message))
        if what == "no regions":  # one engine without a program is enough to hear
            r, audio = render(root, "no-regions", ["0 on 60 100", "0.1s off 60"], 0.2)
            check(r["rc9"] == "0" and not np.any(audio), "%s: the engine renders zeros" % what)


def main():
    groups = {"load": group_load, "pitch": group_pitch, "layers": group_layers,
              "roundrobin": group_roundrobin, "failures": group_failures, "release": group_release, "loop": group_loop,
              "streaming": group_streaming, "mixer": group_mixer, "dump": group_dump,
              "longline": group_longline, "ceiling": group_ceiling}
    groups[GROUP]()
    finish()


if __name__ == "__main__":
    main()
