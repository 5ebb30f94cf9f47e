#!/usr/bin/python3
"""A session with a switched-on step sequence drawn and linked to the modulator's
Feedback comes back whole: loaded into a fresh engine (at start and by chunk load),
saved again, it holds the same link, steps and switch, and renders as the first;
the steps are heard (the note differs from the same program without them).

usage: daskell_session_blocks.py PROBE DASKELL_STAGE SOURCE
"""
import os
import re
import shutil
import struct
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root, run_probe  # noqa: E402
from script_checks import check, finish  # noqa: E402

PROBE, STAGE, SOURCE = sys.argv[1:4]
TMP = tempfile.mkdtemp(prefix="session-blocks-", dir=os.environ.get("TMPDIR") or None)
LINK = "SOURCE=STEP0;DESTINATION=Mod Feedback;MATH=REPLACE;AMOUNT=1;MIN=0;MAX=1"
EMPTY_STEPS = 'size="32" endian="0" data="00007F00200000000000000000000000' + "0" * 32 + '"'


def session_text(path):
    with open(path, "rb") as f:
        return zlib.decompress(f.read()[8:]).decode("utf-8").rstrip("\0")


def write_session(path, text):
    data = text.encode("utf-8") + b"\0"
    with open(path, "wb") as f:
        f.write(b"CEXK" + struct.pack("<I", len(data)) + zlib.compress(data))


def drawn_session(path):
    """The user fixture with steps 0 drawn (every other one full), linked and on."""
    text = session_text(os.path.join(SOURCE, "tests", "fixtures", "state", "chunks", "daskell-user.castine"))
    steps = bytes(127 if i % 2 else 0 for i in range(32))
    payload = bytes.fromhex("00007F0020000000") + bytes(24) + steps
    text = text.replace('htype="30D3" version="2068" adata=""', 'htype="30D3" version="2068" adata="%s"' % LINK, 1)
    text = text.replace(EMPTY_STEPS, 'size="64" endian="0" data="%s"' % payload.hex().upper(), 1)
    text = text.replace('<Target name="com.Tessiv.Emulator.OPLL|0|30D3|00">',
                        '<Param id="1280" value="1" />\n<Target name="com.Tessiv.Emulator.OPLL|0|30D3|00">', 1)
    check(LINK in text and 'size="64"' in text, "the fixture takes the drawn blocks")
    write_session(path, text)


def blocks(path):
    """The link block's text, step block 0's payload and the step switch of a saved session."""
    text = session_text(path)
    link = re.search(r'htype="30D3"[^>]* adata="([^"]*)"', text)
    steps = re.search(r'<Target name="com\.Tessiv\.Emulator\.OPLL\|0\|575A\|00">\s*<CustomData [^>]*data="([0-9A-F]*)"',
                      text)
    switch = re.search(r'<Param id="1280" value="([^"]*)"', text)
    return tuple(m.group(1) if m else None for m in (link, steps, switch))


def start(root, how, session, name):
    """Renders a held note from a fresh engine given the session at start or by chunk
    load; the saved session's path and the WAV's samples."""
    saved, wav = os.path.join(TMP, name + ".castine"), os.path.join(TMP, name + ".wav")
    r = run_probe(PROBE, root, "render", "--product", root.product, "--" + how, session, "--events", notes,
                  "--seconds", "1", "--out", wav, "--save-chunk", saved)
    check(r.rc == 0, "%s: the probe ends well (%d)" % (name, r.rc))
    with open(wav, "rb") as f:
        return saved, f.read()[44:]


notes = os.path.join(TMP, "notes.txt")
with open(notes, "w") as f:
    f.write("0 on 57 100\n0.8s off 57\n")
drawn = os.path.join(TMP, "drawn.castine")
drawn_session(drawn)
root = make_root(STAGE, TMP)

_, plain = start(root, "chunk", os.path.join(SOURCE, "tests", "fixtures", "state", "chunks", "daskell-user.castine"),
                 "plain")
first, sound = start(root, "chunk", drawn, "first")
check(len(sound) > 0 and sound != plain, "the restored steps move the note")
kept = blocks(first)
check(kept[0] == LINK, "the link comes back: %r" % (kept[0],))
check(kept[1] is not None and kept[1].endswith("007F" * 16), "the drawn steps come back: %r" % (kept[1],))
check(kept[2] == "1", "the step sequence stays on: %r" % (kept[2],))
for how in ("chunk", "load-chunk"):
    again, again_sound = start(root, how, first, "again-" + how)
    check(blocks(again) == kept, "%s: saved again, the same blocks: %r" % (how, blocks(again)))
    check(again_sound == sound, "%s: the restored session renders as the first" % how)

finish()
shutil.rmtree(TMP, ignore_errors=True)
