#!/usr/bin/python3
"""A host's reset starts the sound afresh, and silence holds it still: through
castine-probe, the CLAP module and the VST3 bundle, a render after earlier notes on
other keys (one held through the reset, one still in its release, one long over),
the reset and K silent blocks is byte for byte a fresh instance's render of the same
events, for every K; so is a fresh instance's render after K silent blocks alone.
Without the reset the held note is heard: the renders differ.

usage: reset_renders.py probe|clap|vst3 PROGRAM DASKELL_STAGE [SAMPLER_STAGE]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import LSAN, SAMPLER_BANK_ID, make_root  # noqa: E402
from script_checks import check, failures, finish  # noqa: E402

KIND, PROGRAM, STAGE = sys.argv[1:4]
SAMPLER = sys.argv[4] if len(sys.argv) > 4 else None
TMP = tempfile.mkdtemp(prefix="reset-", dir=os.environ.get("TMPDIR") or None)
SILENT = (0, 1, 7, 333, 1000)
BLOCK = 512
RATE = 48000

A4_CHORD_RELEASE = ["0 on 69 100", "0.3s off 69",
                    "0.4s on 60 100", "0.4s on 64 90", "0.4s on 67 80",
                    "0.8s off 60", "0.8s off 64", "0.8s off 67",
                    "0.9s on 45 120", "1.0s off 45"]  # then a long release
DRUMS = ["0 on 36 110", "0.15s on 38 100", "0.3s on 42 90", "0.45s on 46 90", "0.6s on 36 127",
         "0.6s on 42 60", "0.2s off 36", "0.35s off 38", "0.5s off 42", "0.7s off 46"]
TONES = ["0 on 60 100", "0.1s on 67 80", "0.5s off 60", "0.6s off 67"]

# Before the reset: a note long over, one held through it, others released just before;
# the pedal down and every channel's bend away from the centre (the first one full up,
# as a script that ends bent leaves it).
MELODIC_BEFORE = ["0 on 50 100", "0.05s off 50", "0.3s on 74 90", "0.5s on 69 70",
                  "0.9s on 57 110", "1.0s cc 64 127", "1.1s off 57", "1.1s off 69"] + \
    ["1.15s bend %d %d" % (16383 if channel == 1 else 3000, channel) for channel in range(1, 17)]
DRUMS_BEFORE = ["0 on 40 100", "0.1s off 40", "0.3s on 49 100", "0.9s on 38 80", "1.1s off 38"]
TONES_BEFORE = ["0 on 62 100", "0.3s on 65 90", "0.5s off 62"]
BEFORE_BLOCKS = (12 * RATE // 10 + BLOCK - 1) // BLOCK  # 1.2 s

# (name, stage, make_root options, script, script before the reset, seconds)
CASES = [
    ("Daskell A4, chord, long release", STAGE, dict(program="User"), A4_CHORD_RELEASE, MELODIC_BEFORE, 2.5),
    ("Daskell drums", STAGE, dict(program="Drum Kit"), DRUMS, DRUMS_BEFORE, 1.2),
]
if SAMPLER:
    # The hosts render in real time: the samples are read whole, so that no render
    # depends on when the disk thread delivers.
    settings = "" if KIND == "probe" else '<Settings streaming="0"/>'
    CASES.append(("sampler Tones", SAMPLER, dict(plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=64,
                                                 settings=settings), TONES, TONES_BEFORE, 1.2))


def write_script(root, name, script):
    path = os.path.join(root.base, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(script) + "\n")
    return path


def render(root, name, seconds, label, extra):
    """The rendered WAV's bytes, or None (with the failure printed)."""
    events = os.path.join(root.base, name + ".txt")
    wav = os.path.join(root.base, "%s-%s.wav" % (name, label))
    if KIND == "probe":
        command = [PROGRAM, "render", "--product", root.product, "--sr", str(RATE), "--max-block", str(BLOCK),
                   "--events", events, "--seconds", str(seconds), "--out", wav] + extra
    else:
        command = [PROGRAM, "play", "--events", events, "--seconds", str(seconds), "--out", wav] + extra
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    env.pop("DISPLAY", None)
    p = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600, cwd=root.base)
    if p.returncode != 0 or not os.path.exists(wav):
        print(p.stdout[-3000:])
        print(p.stderr[-3000:])
        return None
    with open(wav, "rb") as f:
        return f.read()


def exports_ending_bent(root, tag, script, seconds):
    """Exports in a row of a script that ends bent, processing switched off and on
    between them as a host does: each starts as the first did."""
    name = tag + "-bent"
    write_script(root, name, script + ["%gs bend 16383" % (seconds - 0.2)])
    data = render(root, name, seconds, "exports", ["--exports", "3"])
    if not check(data is not None and (len(data) - 44) % 3 == 0, "%s: three exports of a script that ends bent" % tag):
        return
    size = (len(data) - 44) // 3
    parts = [data[44 + k * size:44 + (k + 1) * size] for k in range(3)]
    for k in (1, 2):
        check(parts[k] == parts[0], "%s: export %d of a script that ends bent starts as the first" % (tag, k + 1))


def main():
    for name, stage, options, script, before, seconds in CASES:
        root = make_root(stage, TMP, **options)
        tag = name.split()[0].lower()
        write_script(root, tag, script)
        before_path = write_script(root, tag + "-before", before)
        played_before = ["--pre-roll", str(BEFORE_BLOCKS), "--pre-events", before_path]
        reference = render(root, tag, seconds, "fresh", [])
        check(reference is not None and len(reference) > 44, "%s: the fresh render" % name)
        if reference is None:
            continue
        check(any(reference[44:]), "%s: the render sounds" % name)
        for k in SILENT:
            got = render(root, tag, seconds, "reset-%d" % k,
                         played_before + ["--reset-after-pre-roll", "--silent-after-reset", str(k)])
            check(got == reference, "%s: notes before, reset and %d silent blocks render the fresh bytes" % (name, k))
        got = render(root, tag, seconds, "silent", ["--pre-roll", "333"])
        check(got == reference, "%s: 333 silent blocks on a fresh instance render the fresh bytes" % name)
        # Without the reset the held note goes on: the test sees the difference.
        got = render(root, tag, seconds, "no-reset", played_before)
        check(got is not None and got != reference, "%s: without the reset the held note is heard" % name)
        if KIND == "vst3" and stage == STAGE:
            exports_ending_bent(root, tag, script, seconds)
    # The renders are kept only when a check failed, to be looked at.
    if not failures:
        shutil.rmtree(TMP, ignore_errors=True)
    finish()


main()
