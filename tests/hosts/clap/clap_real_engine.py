#!/usr/bin/python3
"""The CLAP module on the real engine: clap_conformance's play mode renders a note
through a private copy of the staged quorvella Daskell system folder.

usage: clap_real_engine.py <clap_conformance> <stage dir> <source dir> [<sampler stage dir>]

With the sampler stage, the same module also plays the sampler test product's
"Tones" program.
"""
import json
import os
import subprocess
import sys
import tempfile

BLOCK = 512
ON_BLOCK, OFF_BLOCK = 10, 60
FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        FAILURES.append(what)


def run_play(program, root, out, *extra, key=69):
    env = root.env()
    env.pop("DISPLAY", None)
    result = subprocess.run([program, "play", "--note", str(key), "--out", out] + list(extra),
                            env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        print(result.stdout)
        print(result.stderr)
    return result


def find_log(home, name):
    for folder, _, files in os.walk(home):
        if name in files:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                return f.read()
    return None


def one_note(program, root, wavcheck):
    out = os.path.join(root.base, "t.wav")
    result = run_play(program, root, out)
    check(result.returncode == 0, "play runs the whole life cycle (rc %d)" % result.returncode)
    if result.returncode != 0:
        return
    rate, frames = wavcheck.read_wav(out)
    left = frames[:, 0]
    check(wavcheck.peak_db(frames[:ON_BLOCK * BLOCK]) < -90.0, "blocks 0-9 are silent")
    held = left[ON_BLOCK * BLOCK:OFF_BLOCK * BLOCK]
    hz = wavcheck.peak_hz(held, rate)
    check(abs(hz - 440.0) <= 1.0, "peak at 440 Hz (%.2f)" % hz)
    level = wavcheck.level_at(held, rate, 440.0)
    check(level > -40.0, "440 Hz above -40 dBFS (%.1f)" % level)

    ends = [line.split()[1:] for line in result.stdout.splitlines() if line.startswith("note_end ")]
    check(ends == [[str(OFF_BLOCK + 1), "7", "0", "0", "69"]],
          "one NOTE_END {7, key 69} in the block after the note-off: %s" % ends)

    log = find_log(root.home, "quorvella Daskell_CLAP_clap_conformance.log")
    check(log is not None, "the module's log file exists")
    for line in ("Trying to dlopen", "queried details: ", "ProductId:"):
        check(log is not None and line in log, "log holds %r" % line)
    # The module creates its engine before the host activates it at 48 kHz: reaching
    # that rate before any audio is no change to warn of.
    engine_log = find_log(root.home, "CastineEngine_clap_conformance.log")
    warned = [l for l in (engine_log or "").splitlines() if l.startswith("W:") and "sample rate" in l]
    check(engine_log is not None and not warned and "sample rate before any audio (44100 -> 48000 )" in engine_log,
          "a start at 48 kHz logs the rate as information, no warning: %s" % warned)


def two_instances(program, root):
    out = os.path.join(root.base, "two.wav")
    result = run_play(program, root, out, "--instances", "2")
    check(result.returncode == 0, "two instances play (rc %d)" % result.returncode)
    levels = {}
    for line in result.stdout.splitlines():
        if line.startswith("level "):
            _, block, peak = line.split()
            levels[int(block)] = float(peak)
    # The first instance goes at block 40; the second still holds its note until 60.
    before = max((levels.get(b, 0.0) for b in range(20, 40)), default=0.0)
    after = max((levels.get(b, 0.0) for b in range(45, 60)), default=0.0)
    check(before > 0.01, "the second instance sounds beside the first (%.4f)" % before)
    check(after > 0.01, "the second instance sounds after the first is destroyed (%.4f)" % after)


def sampler_note(program, root, wavcheck):
    """Key 60 of the sampler's Tones: the manifest's frequency, one NOTE_END."""
    with open(os.path.join(root.product, "Samples", "manifest.json")) as f:
        want = json.load(f)["tone_c4.wav"]["partials"][0][0][0]
    out = os.path.join(root.base, "tones.wav")
    # Paced like a real host: the module renders in real time, so its streamed
    # samples come from the disk thread.
    result = run_play(program, root, out, "--real-time", "1", key=60)
    check(result.returncode == 0, "sampler: play runs the whole life cycle (rc %d)" % result.returncode)
    if result.returncode != 0:
        return
    rate, frames = wavcheck.read_wav(out)
    hz = wavcheck.peak_hz(frames[(ON_BLOCK + 4) * BLOCK:OFF_BLOCK * BLOCK, 0], rate)
    check(abs(wavcheck.cents(hz, want)) <= 1.0, "sampler: key 60 at %.3f Hz, manifest %.3f" % (hz, want))
    ends = [line for line in result.stdout.splitlines() if line.startswith("note_end ")]
    check(len(ends) == 1, "sampler: one NOTE_END: %s" % ends)


def main():
    program, stage, source = sys.argv[1:4]
    sys.path.insert(0, os.path.join(source, "tests", "tools"))
    sys.path.insert(0, os.path.join(source, "tools"))
    from daskell_stage import make_root
    import wavcheck

    parent = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))
    # The plain sine program, so the spectrum's peak is the played key.
    one_note(program, make_root(stage, parent, program="Sine"), wavcheck)
    two_instances(program, make_root(stage, parent, program="Sine"))
    if len(sys.argv) > 4:
        from daskell_stage import SAMPLER_BANK_ID
        sampler_note(program, make_root(sys.argv[4], parent, plugin="none", program="Tones",
                                        bank=SAMPLER_BANK_ID, poly=64), wavcheck)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
