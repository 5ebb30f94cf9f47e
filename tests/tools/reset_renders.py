#!/usr/bin/python3
"""A host's reset starts the sound afresh: renders after --pre-roll BLOCKS empty
blocks and --reset-after-pre-roll are byte for byte the render without pre-roll,
through castine-probe, the CLAP module and the VST3 bundle. Without the reset the
chips run free through the pre-roll, so some pre-rolled render differs.

usage: reset_renders.py probe|clap|vst3 PROGRAM DASKELL_STAGE [SAMPLER_STAGE]
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import LSAN, SAMPLER_BANK_ID, make_root  # noqa: E402
from script_checks import check, finish  # noqa: E402

KIND, PROGRAM, STAGE = sys.argv[1:4]
SAMPLER = sys.argv[4] if len(sys.argv) > 4 else None
TMP = tempfile.mkdtemp(prefix="reset-", dir=os.environ.get("TMPDIR") or None)
PRE_ROLLS = (0, 1, 7, 1000)

A4_CHORD_RELEASE = ["0 on 69 100", "0.3s off 69",
                    "0.4s on 60 100", "0.4s on 64 90", "0.4s on 67 80",
                    "0.8s off 60", "0.8s off 64", "0.8s off 67",
                    "0.9s on 45 120", "1.0s off 45"]  # then a long release
DRUMS = ["0 on 36 110", "0.15s on 38 100", "0.3s on 42 90", "0.45s on 46 90", "0.6s on 36 127",
         "0.6s on 42 60", "0.2s off 36", "0.35s off 38", "0.5s off 42", "0.7s off 46"]
TONES = ["0 on 60 100", "0.1s on 67 80", "0.5s off 60", "0.6s off 67"]

# (name, stage, make_root options, script, seconds)
CASES = [
    ("Daskell A4, chord, long release", STAGE, dict(program="User"), A4_CHORD_RELEASE, 2.5),
    ("Daskell drums", STAGE, dict(program="Drum Kit"), DRUMS, 1.2),
]
if SAMPLER:
    # The hosts render in real time: the samples are read whole, so that no render
    # depends on when the disk thread delivers.
    settings = "" if KIND == "probe" else '<Settings streaming="0"/>'
    CASES.append(("sampler Tones", SAMPLER, dict(plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=64,
                                                 settings=settings), TONES, 1.2))


def render(root, name, script, seconds, pre_roll, reset):
    """The rendered WAV's bytes, or None (with the failure printed)."""
    events = os.path.join(root.base, name + ".txt")
    with open(events, "w") as f:
        f.write("\n".join(script) + "\n")
    wav = os.path.join(root.base, "%s-%d-%d.wav" % (name, pre_roll, reset))
    extra = ["--pre-roll", str(pre_roll)] + (["--reset-after-pre-roll"] if reset else [])
    if KIND == "probe":
        command = [PROGRAM, "render", "--product", root.product, "--sr", "48000", "--max-block", "512",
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


def main():
    for name, stage, options, script, seconds in CASES:
        root = make_root(stage, TMP, **options)
        tag = name.split()[0].lower()
        reference = render(root, tag, script, seconds, 0, False)
        check(reference is not None and len(reference) > 44, "%s: the render without pre-roll" % name)
        if reference is None:
            continue
        check(any(reference[44:]), "%s: the render sounds" % name)
        for pre_roll in PRE_ROLLS:
            got = render(root, tag, script, seconds, pre_roll, True)
            check(got == reference, "%s: pre-roll %d and reset render the same bytes" % (name, pre_roll))
        # Without the reset the running state goes on: the test sees the difference.
        free = [render(root, tag, script, seconds, pre_roll, False) for pre_roll in (7, 1000)]
        differs = any(f is not None and f != reference for f in free)
        print("%s: without reset the pre-rolled renders %s" % (name, "differ" if differs else "match"))
        if stage == STAGE:
            check(differs, "%s: without reset some pre-rolled render differs" % name)
    finish()


main()
