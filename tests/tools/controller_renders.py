#!/usr/bin/python3
"""Controllers sound the same through every host: the pitch wheel, the sustain pedal
and all-sound-off, and a key played again after its release, rendered by
castine-probe from raw MIDI bytes, by the CLAP module (notes as note events with ids,
the rest as MIDI events; and everything as MIDI events) and by the VST3 bundle
(notes as note events, controllers as the parameters its MIDI mapping names). Every
host render is the probe's, sample for sample; the probe's render is checked by ear:
the bend raises A4 to about 494 Hz, a note released under the pedal sounds until the
pedal is lifted, all-sound-off silences a held note.

usage: controller_renders.py PROBE CLAP_CONFORMANCE VST3_CONFORMANCE DASKELL_STAGE SOURCE
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import LSAN, make_root  # noqa: E402
from script_checks import check, failures, finish, load_wavcheck  # noqa: E402

PROBE, CLAP, VST3, STAGE, SOURCE = sys.argv[1:6]
wavcheck = load_wavcheck(SOURCE)
TMP = tempfile.mkdtemp(prefix="controllers-", dir=os.environ.get("TMPDIR") or None)
RATE = 48000
BLOCK = 512

BEND = ["0 on 69 100", "0.25s bend 16383", "1.5s off 69"]
PEDAL = ["0 cc 64 127", "0 on 69 100", "0.3s off 69", "1.2s cc 64 0"]
NO_PEDAL = ["0 on 69 100", "0.3s off 69"]
SOUND_OFF = ["0 on 69 100", "0.5s cc 120 0", "1.5s off 69"]
REKEYED = ["0 on 69 100", "0.5s off 69", "0.6s on 69 100", "1.5s off 69"]

# The hosts and how each sends the script.
HOSTS = [
    ("CLAP", CLAP, []),
    ("CLAP, notes as MIDI", CLAP, ["--midi-notes", "1"]),
    ("CLAP, note-offs with ids", CLAP, ["--note-ids", "2"]),
    ("VST3", VST3, []),
]


def render(root, name, script, seconds, program=None, extra=()):
    """The left channel of the render, or None (with the failure printed)."""
    events = os.path.join(root.base, name + ".txt")
    with open(events, "w") as f:
        f.write("\n".join(script) + "\n")
    wav = os.path.join(root.base, "%s-%d.wav" % (name, len(os.listdir(root.base))))
    if program is None:
        command = [PROBE, "render", "--product", root.product, "--sr", str(RATE), "--max-block", str(BLOCK),
                   "--events", events, "--seconds", str(seconds), "--out", wav]
    else:
        command = [program, "play", "--events", events, "--seconds", str(seconds), "--out", wav] + list(extra)
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    env.pop("DISPLAY", None)
    p = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600, cwd=root.base)
    if p.returncode != 0 or not os.path.exists(wav):
        print(" ".join(command))
        print(p.stdout[-3000:])
        print(p.stderr[-3000:])
        return None
    return wavcheck.read_wav(wav)[1]


def window(frames, start, end):
    return frames[int(start * RATE):int(end * RATE), 0]


def same_as_probe(root, name, script, seconds, reference):
    """Every host's render starts with the probe's samples (the hosts round up to whole blocks)."""
    for label, program, extra in HOSTS:
        got = render(root, name, script, seconds, program, extra)
        ok = got is not None and len(got) >= len(reference) and (got[:len(reference)] == reference).all()
        check(ok, "%s: %s renders what castine-probe renders" % (name, label))


def main():
    root = make_root(STAGE, TMP, program="Sine")

    bend = render(root, "bend", BEND, 2.0)
    if check(bend is not None, "bend: the probe renders"):
        before = wavcheck.peak_hz(window(bend, 0.05, 0.24), RATE)
        after = wavcheck.peak_hz(window(bend, 0.4, 1.4), RATE)
        check(abs(before - 440.0) < 1.0, "bend: A4 at 440 Hz before the bend (%.1f)" % before)
        check(abs(after - 494.0) < 2.0, "bend: A4 at about 494 Hz under the full bend (%.1f)" % after)
        same_as_probe(root, "bend", BEND, 2.0, bend)

    pedal = render(root, "pedal", PEDAL, 2.0)
    plain = render(root, "no-pedal", NO_PEDAL, 2.0)
    if check(pedal is not None and plain is not None, "pedal: the probe renders"):
        held = wavcheck.peak_db(window(pedal, 0.5, 1.15))
        unheld = wavcheck.peak_db(window(plain, 0.5, 1.15))
        lifted = wavcheck.peak_db(window(pedal, 1.4, 2.0))
        check(held > -30.0, "pedal: the released note sounds while the pedal is down (%.1f dB)" % held)
        check(unheld < -80.0, "pedal: without the pedal it has ended by then (%.1f dB)" % unheld)
        check(lifted < -80.0, "pedal: lifting the pedal ends it (%.1f dB)" % lifted)
        same_as_probe(root, "pedal", PEDAL, 2.0, pedal)

    off = render(root, "sound-off", SOUND_OFF, 2.0)
    if check(off is not None, "all-sound-off: the probe renders"):
        sounding = wavcheck.peak_db(window(off, 0.1, 0.45))
        after = wavcheck.peak_db(window(off, 0.6, 1.5))
        check(sounding > -30.0, "all-sound-off: the note sounds before (%.1f dB)" % sounding)
        check(after < -80.0, "all-sound-off: silence after, the key still held (%.1f dB)" % after)
        same_as_probe(root, "sound-off", SOUND_OFF, 2.0, off)

    # A long release, so that the second note meets the first one's tail.
    piano = make_root(STAGE, TMP, program="Piano")
    again = render(piano, "rekeyed", REKEYED, 2.5)
    if check(again is not None, "re-keyed: the probe renders"):
        check(wavcheck.peak_db(window(again, 0.62, 0.7)) > -30.0, "re-keyed: the second note sounds")
        same_as_probe(piano, "rekeyed", REKEYED, 2.5, again)

    # The renders are kept only when a check failed, to be looked at.
    if not failures:
        shutil.rmtree(TMP, ignore_errors=True)
    finish()


main()
