#!/usr/bin/python3
"""A value the modulation matrix gives a Voice destination is still heard after the
host suspends and resumes the engine: with a row from CC 2 to Voice Transpose, CC 2
moved before a reset transposes A4 after it as it does without the reset, and as
far from CC 2 at rest.

usage: daskell_voice_targets.py PROBE DASKELL_STAGE SOURCE WAVCHECK
"""
import importlib.util
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root, run_probe  # noqa: E402
from script_checks import check, finish  # noqa: E402

PROBE, STAGE, SOURCE, WAVCHECK = sys.argv[1:5]
TMP = tempfile.mkdtemp(prefix="voice-targets-", dir=os.environ.get("TMPDIR") or None)
spec = importlib.util.spec_from_file_location("wavcheck", WAVCHECK)
wavcheck = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wavcheck)
LINK = "SOURCE=CC2;DESTINATION=Voice Transpose;MATH=OFFSET;AMOUNT=0.1"


def write(name, text):
    path = os.path.join(TMP, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def linked_session(path):
    with open(os.path.join(SOURCE, "tests", "fixtures", "state", "chunks", "daskell-user.castine"), "rb") as f:
        text = zlib.decompress(f.read()[8:]).decode("utf-8").rstrip("\0")
    text = text.replace('htype="30D3" version="2068" adata=""', 'htype="30D3" version="2068" adata="%s"' % LINK, 1)
    check(LINK in text, "the fixture takes the row")
    data = text.encode("utf-8") + b"\0"
    with open(path, "wb") as f:
        f.write(b"CEXK" + struct.pack("<I", len(data)) + zlib.compress(data))


def pitch(root, session, name, cc, reset):
    """A4's frequency after pre-roll blocks that set CC 2, with or without the reset."""
    wav = os.path.join(TMP, name + ".wav")
    before = write(name + "-before.txt", "0 cc 2 %d\n" % cc)
    args = ["render", "--product", root.product, "--chunk", session, "--events", notes, "--seconds", "1",
            "--out", wav, "--pre-roll", "20", "--pre-events", before]
    r = run_probe(PROBE, root, *(args + (["--reset-after-pre-roll"] if reset else [])))
    check(r.rc == 0, "%s: the probe ends well (%d)" % (name, r.rc))
    if r.rc != 0:
        return 0.0
    rate, frames = wavcheck.read_wav(wav)
    return wavcheck.peak_hz(frames[int(0.1 * rate):int(0.7 * rate), 0], rate)


notes = write("notes.txt", "0 on 69 100\n0.8s off 69\n")
session = os.path.join(TMP, "linked.castine")
linked_session(session)
root = make_root(STAGE, TMP)
at_rest = pitch(root, session, "rest", 0, True)
moved = pitch(root, session, "moved", 127, False)
after_reset = pitch(root, session, "moved-reset", 127, True)
print("CC 2 at 0: %.2f Hz; at 127: %.2f Hz, after a reset %.2f Hz" % (at_rest, moved, after_reset))
check(at_rest > 0 and moved > 0 and abs(wavcheck.cents(moved, at_rest)) > 50.0, "CC 2 moves the note")
check(after_reset > 0 and abs(wavcheck.cents(after_reset, moved)) <= 1.0, "the moved value is heard after the reset")
finish()
shutil.rmtree(TMP, ignore_errors=True)
