#!/usr/bin/python3
"""State chunks through castine-probe: op 18 writes them, op 19 and op 9 read them
back, also byte-swapped and inside program or bank files; broken ones are refused
and leave the engine as it was.

usage: castine_probe_state.py GROUP PROBE LIBRARY PLUGIN_DIR FIXTURES
"""
import importlib.util
import os
import shutil
import struct
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GROUP = sys.argv[1]


_own_argv = sys.argv
sys.argv = [sys.argv[0], "-"] + sys.argv[2:]
sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import castine_probe_check as pc  # noqa: E402  (reads the arguments set just above)
import session_chunk  # noqa: E402

sys.argv = _own_argv
check, probe, product = pc.check, pc.probe, pc.product
TMP = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))

PREFIX = (b'<?xml version="1.0" ?>\n<Save version="2124" productID="9901" productVersion="1000">\n'
          b'    <Settings quality="1" streaming="32" maxStreamAllocMB="2048" MIDIOutMode="1" automationSlot="0" '
          b'liveMode="0" scala="01 - equal.scl" scalaCenter="60" globalTuning="0" MTS="0" />\n'
          b'    <UserSettings viewZoomRatio="1" />')


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(name, data):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def saved_chunk(*extra):
    path = os.path.join(TMP, "s.castine")
    r = probe("create", "--product", product("probe-sine"), "--save-chunk", path, *extra)
    return r, path


chunk_of = session_chunk.make


def group_save():
    r, s = saved_chunk()
    check(r["rc18"] == "0" and r.rc == 0, "rc18=%s exit %s" % (r["rc18"], r.rc))
    data = read(s)
    check(r["chunk_size"] == str(len(data)), "chunk_size %s vs file %d" % (r["chunk_size"], len(data)))
    try:
        text = session_chunk.text_of(data)
    except ValueError as e:
        check(False, "a session chunk: %s" % e)
        return
    check(text.startswith(PREFIX), "document head:\n%s" % text[:400].decode(errors="replace"))
    check(b'<Slot id="0" name="*Tessiv.ProbeSine|-"' in text, "the slot element")
    check(b"<GUI />" in text, "the views' element")
    check(text.endswith(b"</Save>\n\0"), "ends with </Save>, a line feed and one NUL")

    t = os.path.join(TMP, "t.castine")
    r = probe("create", "--product", product("probe-sine"), "--load-chunk", s, "--save-chunk", t)
    check(r["rc19"] == "0" and r["rc18"] == "0", "reload rc19=%s rc18=%s" % (r["rc19"], r["rc18"]))
    check(read(t) == data, "a restored chunk saves the same bytes")

    # A product without a default session plays the chunk's program at creation.
    bare = os.path.join(TMP, "probe-sine-bare")
    shutil.copytree(product("probe-sine"), bare)
    os.remove(os.path.join(bare, "default.castinex"))
    events = os.path.join(pc.EVENTS, "a440.txt")
    want, got = os.path.join(TMP, "want.wav"), os.path.join(TMP, "got.wav")
    pc.render("--events", events, out=want)
    r = probe("render", "--product", bare, "--max-block", 128, "--events", events, "--chunk", s, "--out", got)
    check(r.rc == 0, "render with --chunk exit %s" % r.rc)
    _, a = pc.read_wav(want)
    _, b = pc.read_wav(got)
    check(a.shape == b.shape and np.max(np.abs(a - b)) <= 1e-6, "the chunk's session renders the a440 note")
    r = probe("render", "--product", bare, "--max-block", 128, "--events", events, "--seconds", 0.5)
    check(r["ch0_first_nonzero"] == "-1", "without the chunk the bare product is silent")


def group_variants():
    r, s = saved_chunk()
    good = read(s)
    length = struct.unpack("<I", good[4:8])[0]
    text = session_chunk.text_of(good)
    newer = text.replace(b'version="2124"', b'version="2125"', 1)
    cases = [
        ("swapped", b"KXEC" + struct.pack(">I", length) + good[8:], "0", "valid chunk, endian swapped!"),
        ("fxp", b"CcnK" + bytes(56) + good, "0", " FXP"),
        ("fxb", b"KncC" + bytes(156) + good, "0", " FXB"),
        ("container", b"CcnK" + bytes(200), "2", "how can this possibly get HERE??"),
        ("eight", good[:8], "2", "INVALID CHUNK 1"),
        ("foreign", b"RIFF" + bytes(40), "2", "not an FXB for sure"),
        ("huge", b"CEXK" + struct.pack("<I", 0xFFFFFFFF) + good[8:], "2", "INVALID CHUNK 2"),
        ("truncated", good[:len(good) // 2], "2", "uncompress: Z_DATA_ERROR"),
        # A header that claims more text than the stream holds, or one byte less.
        ("overclaim", b"CEXK" + struct.pack("<I", length + 1) + good[8:], "2", "INVALID CHUNK 3: the header claims"),
        ("underclaim", b"CEXK" + struct.pack("<I", length - 1) + good[8:], "2", "INVALID CHUNK 3: the header claims"),
        ("garbage", b"CEXK" + struct.pack("<I", length) + bytes(range(200)), "2", "uncompress: Z_DATA_ERROR"),
        ("newer", chunk_of(newer), "2",
         "This session was made for Castine 2.125 while your version is 2.124. please update!"),
        ("notxml", chunk_of(b"<Save version=\"2124\">\0"), "2", "load_session_xml_ram doc error!"),
        ("deep", chunk_of(b'<Save version="2124">' + b"<a>" * 200000 + b"</a>" * 200000 + b"</Save>\n\0"), "2",
         "nested deeper than 256"),
    ]
    for name, data, rc, line in cases:
        path = write(name + ".castine", data)
        out = os.path.join(TMP, name + ".out")
        r = probe("create", "--product", product("probe-sine"), "--load-chunk", path, "--save-chunk", out)
        check(r["rc19"] == rc, "%s: rc19=%s want %s" % (name, r["rc19"], rc))
        check(line in (r.log() or ""), "%s: log holds %r" % (name, line))
        if rc != "0":
            check(any(l.startswith(("E:", "W:")) and line in l for l in (r.log() or "").splitlines()),
                  "%s: the refusal's reason is an error or warning line" % name)
        check(r["rc18"] == "0" and read(out) == good, "%s: the state afterwards is the saved one" % name)
    r = probe("create", "--product", product("probe-sine"), "--chunk", write("swapped9.castine", cases[0][1]))
    check(r["rc9"] == "0" and "valid chunk, endian swapped!" in (r.log() or ""), "op 9 takes a chunk")


{"save": group_save, "variants": group_variants}[GROUP]()
if pc.failures:
    print("%d check(s) failed" % len(pc.failures))
    sys.exit(1)
print("all checks passed")
