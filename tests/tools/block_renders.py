#!/usr/bin/python3
"""The sound is a function of the notes alone: one script rendered in blocks of any
size, or in blocks cut at random frames, gives the bytes of its 256-frame render, and
the CLAP module and the VST3 bundle give the same bytes.

Through both host modules: A4 played again on its key, pitch bend and the sustain
pedal as raw MIDI, a chord with releases and the "Drum Kit" program with re-hits and
a closed hi-hat choking the open one; the sampler's round robin and release triggers
(through the CLAP module also without note ids). Ten exports in a row of one VST3
session give one result. Through castine-probe (blocks of the same sizes, as a host hands them to the
engine): a chip-music file on the media chip, and the reverb and the echo on an aux
send behind the probe's sine.

usage: block_renders.py PROBE CLAP VST3 DASKELL_STAGE SAMPLER_STAGE SOURCE FIXTURES LIBCASTINE SINE_SO HALLMERE_SO
       BEATECHO_SO
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import LSAN, SAMPLER_BANK_ID, SLOWDOWN, make_root  # noqa: E402
from script_checks import check, failures, finish  # noqa: E402

PROBE, CLAP, VST3, STAGE, SAMPLER, SOURCE, FIXTURES, LIBRARY, SINE, HALLMERE, BEATECHO = sys.argv[1:12]
sys.path.insert(0, os.path.join(SOURCE, "tests", "plugins", "effects"))
from effect_checks import system_folder  # noqa: E402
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

BOTH = ("clap", "vst3")
# The sampler releases by note id: through the CLAP module also without ids, as the
# VST3 bundle's raw MIDI arrives.
SAMPLER_KINDS = ("clap", "vst3", "clap without ids")
# (name, stage, make_root options, script, seconds, host modules).
HOST_CASES = [
    ("A4 again", STAGE, dict(program="User"), A4_AGAIN, 1.0, BOTH),
    ("bend and pedal", STAGE, dict(program="User"), RAW_MIDI, 1.0, BOTH),
    ("chord", STAGE, dict(program="User"), CHORD, 0.9, BOTH),
    ("drums", STAGE, dict(program="Drum Kit"), DRUMS, 0.9, BOTH),
    # The hosts render as fast as they can: the samples are read whole, so that no
    # render depends on when the disk thread delivers.
    ("round robin", SAMPLER, dict(plugin="none", program="RoundRobin", bank=SAMPLER_BANK_ID, poly=16,
                                  settings='<Settings streaming="0"/>'), ROUND_ROBIN, 0.8, SAMPLER_KINDS),
    ("release triggers", SAMPLER, dict(plugin="none", program="Release", bank=SAMPLER_BANK_ID, poly=16,
                                       settings='<Settings streaming="0"/>'), RELEASE, 0.8, SAMPLER_KINDS),
]


def run(command, env, name, label):
    p = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600 * SLOWDOWN)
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


def compare(name, label, got, reference):
    if got is None or reference is None:
        check(False, "%s, %s: no render" % (name, label))
        return
    frame = first_difference(got, reference)
    check(frame < 0, "%s, %s: differs from the %s-frame render from frame %d" % (name, label, REFERENCE, frame))


def blocks_args(blocks):
    if blocks.startswith("random:"):
        return ["--block", "512", "--split", blocks.split(":")[1]]
    return ["--block", blocks]


def host_render(program, root, events, seconds, blocks, label, extra=()):
    wav = os.path.join(root.base, label + ".wav")
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    env.pop("DISPLAY", None)
    command = [program, "play", "--events", events, "--seconds", str(seconds), "--out", wav] + blocks_args(blocks)
    run(command + list(extra), env, os.path.basename(root.base), label)
    return read_samples(wav)


def host_cases():
    for name, stage, options, script, seconds, kinds in HOST_CASES:
        root = make_root(stage, TMP, **options)
        events = os.path.join(root.base, "events.txt")
        with open(events, "w") as f:
            f.write("\n".join(script) + "\n")
        renders = {}
        for kind in kinds:
            program = VST3 if kind == "vst3" else CLAP
            extra = ["--note-ids", "0"] if kind == "clap without ids" else []
            tag = kind.replace(" ", "-")
            reference = host_render(program, root, events, seconds, REFERENCE, tag + "-" + REFERENCE, extra)
            check(reference is not None and any(reference), "%s, %s: the render sounds" % (name, kind))
            renders[kind] = reference
            for blocks in SIZES + SPLITS:
                got = host_render(program, root, events, seconds, blocks, "%s-%s" % (tag, blocks.replace(":", "")),
                                  extra)
                compare(name, "%s blocks of %s" % (kind, blocks), got, reference)
            short = host_render(program, root, events, SHORT_SECONDS, REFERENCE, tag + "-short", extra)
            for blocks in SHORT_SIZES:
                got = host_render(program, root, events, SHORT_SECONDS, blocks, "%s-short-%s" % (tag, blocks), extra)
                compare(name, "%s blocks of %s over the opening" % (kind, blocks), got, short)
        for kind in kinds[1:]:
            compare(name, "%s against the CLAP module" % kind, renders.get(kind), renders.get("clap"))


def exports():
    """Ten exports in a row of one VST3 session, processing switched off and on between
    them as a host does, at 256 and 1024 frames: one result, whatever still rang."""
    name, stage, options, script, seconds, _ = HOST_CASES[2]
    root = make_root(stage, TMP, **options)
    events = os.path.join(root.base, "events.txt")
    with open(events, "w") as f:
        f.write("\n".join(script) + "\n")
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
    # Two keys of a YM2413 user instrument, one played again while the other rings.
    lines = ["format vgm", "header ym2413=3579545", 'gd3 track="A" game="Blocks"']
    lines += ["w ym2413 0x%02x 0x%02x" % r for r in ((0x00, 0x21), (0x01, 0x21), (0x02, 0x3F), (0x03, 0x00),
                                                      (0x04, 0xF0), (0x05, 0xF0), (0x06, 0x0F), (0x07, 0x0F),
                                                      (0x30, 0x00), (0x31, 0x00))]
    lines += ["w ym2413 0x10 0x20", "w ym2413 0x20 0x19", "wait 4410", "w ym2413 0x11 0x60", "w ym2413 0x21 0x1a",
              "wait 4410", "w ym2413 0x20 0x09", "wait 2205", "w ym2413 0x20 0x19", "wait 6615",
              "w ym2413 0x20 0x09", "w ym2413 0x21 0x0a", "wait 44100", "end"]  # ends after the render
    return chipmusic.build("\n".join(lines) + "\n")


def probe_cases():
    root = make_root(STAGE, TMP)
    song = os.path.join(root.base, "blocks.vgm")
    with open(song, "wb") as f:
        f.write(chip_music())
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    # (name, environment, folder, product, arguments, cuts at random too)
    cases = [("chip-music file", env, root.base, root.product, ["--seconds", "0.8", "--import", song], True)]
    for name, effect, product, cuts in (("reverb on a send", HALLMERE, "probe-reverb", True),
                                        ("echo on a send", BEATECHO, "probe-echo", True)):
        base, effect_env = system_folder((SINE, effect), LIBRARY)
        effect_env["LSAN_OPTIONS"] = "suppressions=" + LSAN
        events = os.path.join(base, "notes.txt")
        with open(events, "w") as f:
            f.write("4801 on 69 127\n9999 off 69\n14003 on 76 100\n19001 off 76\n")
        cases.append((name, effect_env, base, os.path.join(FIXTURES, "products", product),
                      ["--seconds", "0.8", "--events", events], cuts))
    for name, env, cwd, product, extra, cuts in cases:
        reference = probe_render(env, cwd, product, REFERENCE, "reference", extra)
        check(reference is not None and any(reference), "%s: the render sounds" % name)
        for blocks in SHORT_SIZES + SIZES + (SPLITS if cuts else ()):
            got = probe_render(env, cwd, product, blocks, "blocks-" + blocks.replace(":", ""), extra)
            compare(name, "blocks of %s" % blocks, got, reference)


def main():
    host_cases()
    exports()
    probe_cases()
    if not failures:
        shutil.rmtree(TMP, ignore_errors=True)
    finish()


main()
