#!/usr/bin/python3
"""The sound is a function of the notes alone: one script rendered in blocks of any
size, or in blocks cut at random frames, gives the bytes of its 256-frame render, and
the CLAP module and the VST3 bundle give the same bytes.

Through both host modules: A4 played again on its key, pitch bend and the sustain
pedal as raw MIDI, a bend ramp and a pedal lifted and pressed again inside one call
(through the VST3 bundle several points of its proxy parameters to a call), a chord with releases and the "Drum Kit" program with re-hits and
a closed hi-hat choking the open one; a chip-music file on the media chip, imported
by castine-probe and restored from its saved session as a host restores a project,
whose song ends and starts again several times (the same bytes as castine-probe's);
the sampler's round robin and release triggers (through the CLAP module also without
note ids), and a note released under the sustain pedal with release triggers when
the pedal goes up (through the CLAP module also with its notes as MIDI). Ten exports
in a row of one VST3 session give one result. Through castine-probe (blocks of the
same sizes, as a host hands them to the engine): the chip-music file, and the
convolution, the reverb and the echo on an aux send.

With --every-size (the whole check, by hand: about six minutes in a sanitized tree)
every host row renders its whole script at every block size, 1 and 7 included, and
at every random cut, and each row prints what it ran, how long it took and the first
differing frame with the largest difference when one differs. Without it (the CI
check) the blocks of 1 and 7 frames render over a short opening only and the
sustain pedal's row at a few sizes.

usage: block_renders.py [--every-size] PROBE CLAP VST3 DASKELL_STAGE SAMPLER_STAGE SOURCE FIXTURES LIBCASTINE
       SINE_SO HALLMERE_SO BEATECHO_SO
"""
import importlib.util
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import LSAN, SAMPLER_BANK_ID, SLOWDOWN, make_root  # noqa: E402
from script_checks import check, failures, finish  # noqa: E402

EVERY_SIZE = "--every-size" in sys.argv[1:]
if EVERY_SIZE:
    sys.argv.remove("--every-size")
PROBE, CLAP, VST3, STAGE, SAMPLER_STAGE, SOURCE, FIXTURES, LIBRARY, SINE, HALLMERE, BEATECHO = sys.argv[1:12]
for folder in ("effects", os.path.join("effects", "impulsar"), os.path.join("effects", "kestrovan")):
    sys.path.insert(0, os.path.join(SOURCE, "tests", "plugins", folder))
from effect_checks import system_folder  # noqa: E402
from impulsar_setup import product as convolution_product  # noqa: E402
from make_ir import make_ir, write_wav  # noqa: E402
TMP = tempfile.mkdtemp(prefix="blocks-", dir=os.environ.get("TMPDIR") or None)
RATE = 48000
REFERENCE = "256"
SIZES = ("32", "64", "100", "128", "512", "1024", "4096")
SPLITS = ("random:3", "random:11")  # 1..512 frames per block, cut at random from the seed
# Small blocks cost a host call each: over a short opening only, against the
# 256-frame render of the same length.
SHORT_SECONDS = 0.06
SHORT_SIZES = ("7", "1")

A4_AGAIN = ["0 on 69 100", "0.3s off 69", "0.45s on 69 100", "0.7s off 69"]
RAW_MIDI = ["0 on 69 100", "0.1s bend 16383", "0.2s cc 64 127", "0.3s off 69", "0.35s on 72 90",
            "0.4s off 72", "0.6s bend 8192", "0.65s cc 64 0"]
CHORD = ["0 on 60 100", "0 on 64 90", "0 on 67 80", "0.3s off 64", "0.35s off 60", "0.5s off 67"]
DRUMS = ["0 on 36 110", "0.1s off 36", "0.2s on 46 90", "0.3s on 36 120", "0.33s on 42 80", "0.4s off 36",
         "0.45s on 38 100", "0.5s on 46 70", "0.55s off 38", "0.6s on 42 100"]
ROUND_ROBIN = ["0 on 60 100", "0.15s off 60", "0.2s on 60 100", "0.35s off 60", "0.4s on 60 100", "0.55s off 60"]
RELEASE = ["0 on 60 100", "0.2s off 60", "0.25s on 64 100", "0.45s off 64"]
# Both keys let go under the pedal; the pedal going up releases them.
PEDAL = ["0 on 60 100", "0.05s cc 64 127", "0.15s off 60", "0.2s on 64 100", "0.3s off 64", "0.45s cc 64 0"]

# A swing of the bend every 1 ms over 0.4 s on a held A4, and a key let go under the
# pedal, lifted and pressed again 300 frames later inside one 512-frame call: the
# VST3 bundle gets them as points of its proxy parameters, several to a call.
BEND_RAMP = ["0 on 69 100"] + ["%d bend %d" % (4800 + 48 * k, 8192 + int(7000 * math.sin(k / 20.0)))
                               for k in range(400)] + ["0.6s bend 8192", "0.65s off 69"]
PEDAL_LIFT = ["0 on 60 100", "100 cc 64 127", "4800 off 60", "24600 cc 64 0", "24900 cc 64 127", "0.7s on 64 90",
              "0.8s off 64"]

BOTH = ("clap", "vst3")
# Arguments of the CLAP module's kinds beside its default (notes as note events with ids).
KIND_ARGS = {"clap without ids": ["--note-ids", "0"], "clap notes as MIDI": ["--midi-notes", "1"]}
SAMPLER_OPTIONS = dict(plugin="none", bank=SAMPLER_BANK_ID, poly=16, settings='<Settings streaming="0"/>')
# name, stage, make_root options, script, seconds, host modules (the first is the one
# the others must equal); optional: the block sizes (SIZES + SPLITS), the sizes over
# the opening (SHORT_SIZES), and whether the slot plays the chip-music file.
HOST_CASES = [
    dict(name="A4 again", stage=STAGE, options=dict(program="User"), script=A4_AGAIN, seconds=1.0, kinds=BOTH),
    dict(name="bend and pedal", stage=STAGE, options=dict(program="User"), script=RAW_MIDI, seconds=1.0, kinds=BOTH),
    dict(name="bend ramp", stage=STAGE, options=dict(program="User"), script=BEND_RAMP, seconds=0.8, kinds=BOTH,
         sizes=("512", "1024", "random:3"), short=()),
    dict(name="pedal lift inside a call", stage=STAGE, options=dict(program="User"), script=PEDAL_LIFT, seconds=1.0,
         kinds=BOTH, sizes=("512", "1024", "random:11"), short=()),
    dict(name="chord", stage=STAGE, options=dict(program="User"), script=CHORD, seconds=0.9, kinds=BOTH),
    dict(name="drums", stage=STAGE, options=dict(program="Drum Kit"), script=DRUMS, seconds=0.9, kinds=BOTH),
    # Every song end waits for the chip's next quantum; the opening holds the first one.
    dict(name="chip-music file", stage=STAGE, options={}, script=[], seconds=0.3, kinds=BOTH, song=True),
    # The hosts render as fast as they can: the samples are read whole, so that no
    # render depends on when the disk thread delivers. The sampler releases by note
    # id: through the CLAP module also without ids, as the VST3 bundle's raw MIDI arrives.
    dict(name="round robin", stage=SAMPLER_STAGE, options=dict(SAMPLER_OPTIONS, program="RoundRobin"), script=ROUND_ROBIN,
         seconds=0.8, kinds=("clap", "vst3", "clap without ids")),
    dict(name="release triggers", stage=SAMPLER_STAGE, options=dict(SAMPLER_OPTIONS, program="Release"), script=RELEASE,
         seconds=0.8, kinds=("clap", "vst3", "clap without ids")),
    # The CLAP module gives each of its note events an id (the key when the host has
    # none): the pedal holds those notes as it holds the VST3 bundle's raw MIDI ones.
    # The block sizes of the rows above, a few: the pedal's events fall at other
    # places in them.
    dict(name="sustain pedal", stage=SAMPLER_STAGE, options=dict(SAMPLER_OPTIONS, program="Release"), script=PEDAL,
         seconds=0.8, kinds=("clap notes as MIDI", "vst3", "clap"), sizes=("7", "100", "1024", "random:3"), short=()),
]


def run(command, env, name, label):
    # A whole script in blocks of one frame is a host call per frame.
    p = subprocess.run(command, env=env, capture_output=True, text=True,
                       timeout=(7200 if EVERY_SIZE else 600) * SLOWDOWN)
    if p.returncode != 0:
        print(p.stdout[-2000:])
        print(p.stderr[-3000:])
    check(p.returncode == 0, "%s, %s: exit %d" % (name, label, p.returncode))


def read_samples(path):
    """The WAV's sample bytes, or None."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"data")
    return data[at + 8:] if at >= 0 else None


def first_difference(a, b):
    """The first differing stereo frame of two float renders, or -1."""
    if a == b:
        return -1
    for i in range(0, min(len(a), len(b)), 8):
        if a[i:i + 8] != b[i:i + 8]:
            return i // 8
    return min(len(a), len(b)) // 8


def largest_difference(a, b):
    n = min(len(a), len(b)) // 4
    return float(np.max(np.abs(np.frombuffer(a[:4 * n], "<f4") - np.frombuffer(b[:4 * n], "<f4")), initial=0.0))


def compare(name, label, got, reference):
    if got is None or reference is None:
        return check(False, "%s, %s: no render" % (name, label))
    frame = first_difference(got, reference)
    return check(frame < 0, "%s, %s: differs from the %s-frame render from frame %d (largest difference %g)"
                 % (name, label, REFERENCE, frame, largest_difference(got, reference) if frame >= 0 else 0.0))


def blocks_args(blocks):
    if blocks.startswith("random:"):
        return ["--block", "512", "--split", blocks.split(":")[1]]
    return ["--block", blocks]


def host_env(root):
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    env.pop("DISPLAY", None)
    return env


def host_render(program, root, events, seconds, blocks, label, extra=()):
    wav = os.path.join(root.base, label + ".wav")
    command = [program, "play", "--events", events, "--seconds", str(seconds), "--out", wav] + blocks_args(blocks)
    run(command + list(extra), host_env(root), os.path.basename(root.base), label)
    return read_samples(wav)


def host_renders(program, root, events, runs, extra, tag):
    """The renders (label, seconds, blocks) of one script, a fresh instance each, in
    one process of the host program: {label: sample bytes or None}."""
    lines, wavs = [], {}
    for label, seconds, blocks in runs:
        wavs[label] = os.path.join(root.base, "%s-%s.wav" % (tag, label.replace(":", "")))
        args = ["--events", events, "--seconds", str(seconds), "--out", wavs[label]] + blocks_args(blocks)
        lines.append("\t".join(args + list(extra)))
    batch = os.path.join(root.base, tag + ".runs")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    run([program, "play-many", batch], host_env(root), os.path.basename(root.base), tag)
    return {label: read_samples(wav) for label, wav in wavs.items()}


def write_script(root, script):
    events = os.path.join(root.base, "events.txt")
    with open(events, "w") as f:
        f.write("\n".join(script) + "\n")
    return events


def imported_song(root, seconds):
    """The chip-music file imported by castine-probe: (the arguments that restore the
    session it saves, as a host restores a project; castine-probe's render)."""
    song = os.path.join(root.base, "blocks.vgm")
    with open(song, "wb") as f:
        f.write(chip_music())
    chunk = os.path.join(root.base, "imported.chunk")
    probe = probe_render(root.env(LSAN_OPTIONS="suppressions=" + LSAN), root.base, root.product, REFERENCE, "imported",
                         ["--seconds", str(seconds), "--import", song, "--save-chunk", chunk])
    return ["--state", chunk], probe


def host_cases():
    for case in HOST_CASES:
        name, seconds, kinds = case["name"], case["seconds"], case["kinds"]
        root = make_root(case["stage"], TMP, **case["options"])
        events = write_script(root, case["script"])
        state, probe = imported_song(root, seconds) if case.get("song") else ([], None)
        renders, started, differing = {}, time.monotonic(), []
        for kind in kinds:
            program = VST3 if kind == "vst3" else CLAP
            sizes, shorts = case.get("sizes", SIZES + SPLITS), case.get("short", SHORT_SIZES)
            if EVERY_SIZE:
                sizes, shorts = SHORT_SIZES + SIZES + SPLITS, ()
            runs = [(blocks, seconds, blocks) for blocks in (REFERENCE,) + sizes]
            runs += [("short-" + blocks, SHORT_SECONDS, blocks) for blocks in ((REFERENCE,) + shorts if shorts else ())]
            got = host_renders(program, root, events, runs, KIND_ARGS.get(kind, []) + state, kind.replace(" ", "-"))
            reference = renders[kind] = got[REFERENCE]
            check(reference is not None and any(reference), "%s, %s: the render sounds" % (name, kind))
            for blocks in sizes:
                if not compare(name, "%s blocks of %s" % (kind, blocks), got[blocks], reference):
                    differing.append("%s %s" % (kind, blocks))
            for blocks in shorts:
                compare(name, "%s blocks of %s over the opening" % (kind, blocks), got["short-" + blocks],
                        got["short-" + REFERENCE])
        for kind in kinds[1:]:
            if not compare(name, "%s against %s" % (kind, kinds[0]), renders.get(kind), renders.get(kinds[0])):
                differing.append("%s against %s" % (kind, kinds[0]))
        if EVERY_SIZE:
            print("%s: %s at %s, %g s of script: %s (%.0f s)" % (
                name, ", ".join(kinds), " ".join((REFERENCE,) + sizes), seconds,
                "differs: " + "; ".join(differing) if differing else "bit-identical, " + " = ".join(kinds),
                time.monotonic() - started), flush=True)
        # The hosts render whole 512-frame blocks: their opening is the probe's render.
        if probe is not None and renders.get(kinds[0]) is not None:
            compare(name, "%s against castine-probe" % kinds[0], renders[kinds[0]][:len(probe)], probe)


def exports():
    """Ten exports in a row of one VST3 session, processing switched off and on between
    them as a host does, at 256 and 1024 frames: one result, whatever still rang."""
    case = HOST_CASES[2]
    name, seconds = case["name"], case["seconds"]
    root = make_root(case["stage"], TMP, **case["options"])
    events = write_script(root, case["script"])
    firsts = []
    for blocks in ("256", "1024"):
        data = host_render(VST3, root, events, seconds, blocks, "exports-" + blocks, ["--exports", "10"])
        if not check(data is not None and len(data) % 80 == 0, "%s: ten exports at %s frames" % (name, blocks)):
            continue
        size = len(data) // 10
        parts = [data[k * size:(k + 1) * size] for k in range(10)]
        check(any(parts[0]), "%s: the exports sound" % name)
        for k in range(1, 10):
            compare(name, "export %d of 10 at %s frames" % (k + 1, blocks), parts[k], parts[0])
        firsts.append(parts[0])
    if len(firsts) == 2:
        compare(name, "the exports at 1024 frames against those at 256", firsts[1], firsts[0])


def probe_render(env, cwd, product, blocks, label, extra):
    wav = os.path.join(cwd, label + ".wav")
    command = [PROBE, "render", "--product", product, "--sr", str(RATE), "--max-block", "4096", "--block", blocks,
               "--out", wav] + list(extra)
    run(command, env, product, label)
    return read_samples(wav)


def chip_music():
    spec = importlib.util.spec_from_file_location("chipmusic", os.path.join(SOURCE, "tools", "chipmusic.py"))
    chipmusic = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(chipmusic)
    # Two keys of a YM2413 user instrument, the first let go while the second rings;
    # the song ends after 40 ms, still sounding, and the player starts it again.
    lines = ["format vgm", "header ym2413=3579545", 'gd3 track="A" game="Blocks"']
    lines += ["w ym2413 0x%02x 0x%02x" % r for r in ((0x00, 0x21), (0x01, 0x21), (0x02, 0x3F), (0x03, 0x00),
                                                      (0x04, 0xF0), (0x05, 0xF0), (0x06, 0x0F), (0x07, 0x0F),
                                                      (0x30, 0x00), (0x31, 0x00))]
    lines += ["w ym2413 0x10 0x20", "w ym2413 0x20 0x19", "wait 441", "w ym2413 0x11 0x60", "w ym2413 0x21 0x1a",
              "wait 882", "w ym2413 0x20 0x09", "wait 441", "end"]
    return chipmusic.build("\n".join(lines) + "\n")


def convolution_case():
    """Impulsar's Simple convolution on the first aux bus over a response of 0.5 s made
    here; a noise burst and a click in the host inputs from 0.1 s, after the slot's
    send has faded in."""
    root = convolution_product(STAGE, TMP, "Simple", os.path.join(TMP, "ir.wav") + "|0|1")
    write_wav(os.path.join(TMP, "ir.wav"), make_ir(24000, RATE, 1, 480), RATE)
    signal = np.zeros((2, int(0.6 * RATE)), dtype=np.float32)
    burst = np.random.default_rng(5).standard_normal((2, 2400)) * 0.3
    signal[:, 4800:7200] = burst * np.linspace(1.0, 0.0, 2400)
    signal[:, 14400] = 0.8
    source = os.path.join(root.base, "x.wav")
    write_wav(source, signal, RATE)
    return ("convolution on a send", root.env(LSAN_OPTIONS="suppressions=" + LSAN), root.base, root.product,
            ["--seconds", "0.6", "--ins", "2", "--in", source])


def probe_cases():
    root = make_root(STAGE, TMP)
    song = os.path.join(root.base, "blocks.vgm")
    with open(song, "wb") as f:
        f.write(chip_music())
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    # (name, environment, folder, product, arguments)
    cases = [("chip-music file", env, root.base, root.product, ["--seconds", "0.3", "--import", song]),
             convolution_case()]
    for name, effect, product in (("reverb on a send", HALLMERE, "probe-reverb"),
                                  ("echo on a send", BEATECHO, "probe-echo")):
        base, effect_env = system_folder((SINE, effect), LIBRARY)
        effect_env["LSAN_OPTIONS"] = "suppressions=" + LSAN
        events = os.path.join(base, "notes.txt")
        with open(events, "w") as f:
            f.write("4801 on 69 127\n9999 off 69\n14003 on 76 100\n19001 off 76\n")
        cases.append((name, effect_env, base, os.path.join(FIXTURES, "products", product),
                      ["--seconds", "0.8", "--events", events]))
    for name, env, cwd, product, extra in cases:
        started, differing = time.monotonic(), []
        reference = probe_render(env, cwd, product, REFERENCE, "reference", extra)
        check(reference is not None and any(reference), "%s: the render sounds" % name)
        for blocks in SHORT_SIZES + SIZES + SPLITS:
            got = probe_render(env, cwd, product, blocks, "blocks-" + blocks.replace(":", ""), extra)
            if not compare(name, "blocks of %s" % blocks, got, reference):
                differing.append(blocks)
        if EVERY_SIZE:
            print("%s: castine-probe at %s: %s (%.0f s)" % (
                name, " ".join((REFERENCE,) + SHORT_SIZES + SIZES + SPLITS),
                "differs: " + " ".join(differing) if differing else "bit-identical", time.monotonic() - started),
                flush=True)


def main():
    host_cases()
    exports()
    probe_cases()
    if not failures:
        shutil.rmtree(TMP, ignore_errors=True)
    finish()


main()
