#!/usr/bin/python3
"""State chunks through castine-probe: op 18 writes them, op 19 and op 9 read them
back, also byte-swapped and inside program or bank files; broken ones are refused
and leave the engine as it was. Chunks and session files that would cost too much
are refused whole with one line naming them and the cause.

usage: castine_probe_state.py GROUP PROBE LIBRARY PLUGIN_DIR FIXTURES
"""
import importlib.util
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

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


def error_lines(log, words):
    return [l for l in (log or "").splitlines() if l.startswith("E:") and words in l]


def group_bounds():
    r, s = saved_chunk()
    good = read(s)
    save = b'<Save version="2124">'
    # Each is refused before a document is built, with one error line naming the
    # chunk or file, the count and the bound; the engine keeps its state.
    chunks = [
        ("elements", chunk_of(save + b"<Main/>" * 160000 + b"</Save>\0"),
         "Cannot read state chunk: 160001 elements, more than the bound of 150000"),
        ("comment", chunk_of(save + b"<!--" + b"x" * (3 << 20) + b"--></Save>\0"),
         "Cannot read state chunk: 3145735 bytes in one text or comment, more than the bound of 2097152"),
        ("attributes", chunk_of(save + b"<Slot" + b"".join(b' a%d=""' % i for i in range(1000)) + b"/></Save>\0"),
         "Cannot read state chunk: 1000 attributes on one element, more than the bound of 128"),
        ("claim4g", b"CEXK" + struct.pack("<I", 0xFFFFFFFF) + good[8:],
         "INVALID CHUNK 2: the header claims 4294967295 bytes of text, more than the 41943040 bytes a session"),
        ("claim1g", b"CEXK" + struct.pack("<I", 1 << 30) + good[8:],
         "INVALID CHUNK 2: the header claims 1073741824 bytes of text, more than the 41943040 bytes a session"),
        ("packed", b"CEXK" + struct.pack("<I", 1 << 24) + good[8:40],
         "INVALID CHUNK 2: the header claims 16777216 bytes of text, more than the 32 packed bytes can inflate to"),
        ("newer", chunk_of(save.replace(b"2124", b"2125") + b"</Save>\0"),
         "Cannot read state chunk: it was made for Castine 2.125, newer than this 2.124"),
    ]
    for name, data, line in chunks:
        out = os.path.join(TMP, name + ".out")
        r = probe("create", "--product", product("probe-sine"), "--load-chunk", write(name + ".castine", data),
                  "--save-chunk", out)
        check(r["rc19"] == "2", "%s: rc19=%s want 2" % (name, r["rc19"]))
        check(len(error_lines(r.log(), line)) == 1, "%s: one error line holds %r" % (name, line))
        check(r["rc18"] == "0" and read(out) == good, "%s: the state afterwards is the saved one" % name)

    # The lines of one document pass one counter: ten errors, ten warnings, a hundred
    # info lines, then one line with the count of the rest.
    program = re.search(rb'<Slot id="0" name="[^"]*" bankId="[^"]*"', session_chunk.text_of(good)).group(0)
    slots = chunk_of(save + b'<Slot id="99"/>' * 1000 + b"<Other/>" * 1000 + b"<Attribute/>" * 1000 +
                     (program + b"/>") * 1000 + b"</Save>\0")
    r = probe("create", "--product", product("probe-sine"), "--load-chunk", write("slots.castine", slots))
    log = r.log() or ""
    check(log.count("Loaded ISlot ID not in bound with current setup:") >= 1, "out-of-range slots: named")
    check(len(error_lines(log, "load_session::Attribute bad entry")) == 10, "bad attributes: ten lines")
    # A slot named again is read once, from its last element: each read loads a program.
    check(log.count("Slot 0 named again further on in state chunk, this one left out") == 10,
          "a slot named again: ten lines")
    counts = re.findall(r"state chunk: (\d+) more lines not shown \((\d+) E:, (\d+) W:, (\d+) I:\)", log)
    check(len(counts) == 1 and int(counts[0][1]) >= 990 and counts[0][2] == "989",
          "one count line for the rest: %s" % counts)
    check(len(log.splitlines()) < 400, "the chunk's lines are bounded: %d" % len(log.splitlines()))

    # A chunk of no bytes at creation says so; the default session is loaded.
    r = probe("create", "--product", product("probe-sine"), "--chunk", write("empty.castine", b""))
    check(r["rc9"] == "0", "an empty chunk still creates the engine")
    check(len(error_lines(r.log(), "passed chunk refused: it is empty (0 bytes)")) == 1, "op 9 names the empty chunk")

    # Session and preset files through the import: the file named, the cause said.
    files = [
        ("many.castinex", save + b'<Attribute name="a" value="b"/>' * 160000 + b"</Save>",
         "Cannot read session file %s: 160001 elements, more than the bound of 150000"),
        ("large.castinex", save + b"<!--" + b"x" * (41 << 20) + b"--></Save>",
         "Cannot open session file %s: is larger than 41943040 bytes"),
        ("newer.castinex", save.replace(b"2124", b"2125") + b"</Save>",
         "Cannot read session file %s: it was made for Castine 2.125, newer than this 2.124"),
    ]
    for name, data, line in files:
        path = write(name, data)
        r = probe("create", "--product", product("probe-sine"), "--import", path)
        check(r["rc40"] != "0", "%s: the import is refused" % name)
        check(len(error_lines(r.log(), line % path)) == 1, "%s: one error line holds %r" % (name, line % path))
    preset = write("many.castinep", b'<?xml version="1.0" ?>\n<Preset version="2124"><Target name="Root">' +
                   b'<Param id="0" value="1"/>' * 160000 + b"</Target></Preset>")
    r = probe("create", "--product", product("probe-sine"), "--import", preset)
    line = "Cannot read preset file %s: 160002 elements, more than the bound of 150000" % preset
    check(len(error_lines(r.log(), line)) == 1, "castinep: one error line holds %r" % line)

    # A name from the file is written into lines as text: its line breaks and escapes
    # cannot begin a line of their own.
    forged = chunk_of(save + b'<Slot id="0" name="x&#10;E:0:1:2:fake error&#13;&#10;W:0:1:2:fake&#27;[2J" '
                      b'bankId="-1"/></Save>\0')
    r = probe("create", "--product", product("probe-sine"), "--load-chunk", write("forged.castine", forged))
    log = r.log() or ""
    check("x\\nE:0:1:2:fake error\\r\\nW:0:1:2:fake\\x1b[2J" in log, "forged: the name is written escaped")
    check(not [l for l in log.splitlines() if ":fake" in l and not l.startswith(("I:", "W:", "E:"))] and
          not [l for l in log.splitlines() if l.startswith(("E:0:1:2:", "W:0:1:2:"))], "forged: no line is forged")
    check("\x1b" not in log, "forged: no escape character reaches the log")

    # What the engine writes itself still loads as before.
    r = probe("create", "--product", product("probe-sine"), "--load-chunk", s)
    check(r["rc19"] == "0" and not error_lines(r.log(), "Cannot read"), "a saved chunk loads")


def group_values():
    # Values a chunk gives are held to their ranges, each named in a line: what plays
    # is finite and no louder than the held level, and what is saved back is finite.
    r, s = saved_chunk()
    text = session_chunk.text_of(read(s))
    hostile = text
    for pattern, value in ((rb' globalTuning="[^"]*"', b' globalTuning="nan"'),
                           (rb' viewZoomRatio="[^"]*"', b' viewZoomRatio="inf"'),
                           (rb' poly="[^"]*"', b' poly="0"'), (rb' tuning="[^"]*"', b' tuning="1e308"'),
                           (rb' pb_range="[^"]*"', b' pb_range="1e308"'), (rb' veltrack="[^"]*"', b' veltrack="1e308"'),
                           (rb'<Main id="0" value="[^"]*"', b'<Main id="0" value="1e308"'),
                           (rb'<Setting id="0" value="[^"]*"', b'<Setting id="0" value="1e308"')):
        hostile, n = re.subn(pattern, value, hostile, count=1)
        check(n == 1, "the saved chunk holds %r" % pattern)
    bare = os.path.join(TMP, "probe-sine-values")
    shutil.copytree(product("probe-sine"), bare)
    os.remove(os.path.join(bare, "default.castinex"))
    events = os.path.join(pc.EVENTS, "a440.txt")
    want, got, out = (os.path.join(TMP, n) for n in ("values-want.wav", "values-got.wav", "values.castine"))
    pc.render("--events", events, out=want)
    r = probe("render", "--product", bare, "--max-block", 128, "--events", events,
              "--load-chunk", write("values-in.castine", chunk_of(hostile)), "--save-chunk", out, "--out", got)
    check(r.rc == 0 and r["rc19"] == "0", "hostile values: exit %s rc19=%s" % (r.rc, r["rc19"]))
    log = r.log() or ""
    for line in ('globalTuning "nan" is not a number, 0 taken', 'viewZoomRatio "inf" is not a number, 1 taken',
                 "slot 0 poly 0 held to 1",
                 "slot 0 tuning 1e+308 held to 1200", "slot 0 pb_range 1e+308 held to 9600",
                 "slot 0 veltrack 1e+308 held to 1", "slot 0 Main 0 1e+308 held to 4", "slot 0 Setting 0 1e+308 held"):
        check(log.count(line) == 1, "one line holds %r" % line)
    _, a = pc.read_wav(want)
    _, b = pc.read_wav(got)
    check(bool(np.all(np.isfinite(b))), "hostile values: every sample finite")
    check(float(np.max(np.abs(b))) <= 4 * float(np.max(np.abs(a))) + 1e-6,
          "hostile values: peak %g within the held level's %g" % (np.max(np.abs(b)), 4 * np.max(np.abs(a))))
    saved = ET.fromstring(session_chunk.text_of(read(out)).rstrip(b"\0"))
    for element in saved.iter():
        for name, value in element.attrib.items():
            try:
                number = float(value)
            except ValueError:
                continue
            check(math.isfinite(number), "saved finite: %s %s=%s" % (element.tag, name, value))

    # Texts that are no number, and integers past every range or no integer at all:
    # each gives its setting's fallback or is held, one line each, by the chunk and by
    # a session file imported into the slot alike.
    table = ((rb' globalTuning="[^"]*"', b' globalTuning="abc"', 'globalTuning "abc" is not a number, 0 taken'),
             (rb' poly="[^"]*"', b' poly="99999999999"', "slot 0 poly 1e+11 held to"),
             (rb' channel="[^"]*"', b' channel="1e-320"', 'slot 0 channel "1e-320" is not a whole number, 0 taken'),
             (rb' veltrack="[^"]*"', b' veltrack="-1e308"', "slot 0 veltrack -1e+308 held to 0"),
             (rb' mtrans="[^"]*"', b' mtrans="inf"', 'slot 0 mtrans "inf" is not a number, 0 taken'),
             (rb'<Main id="0" value="[^"]*"', b'<Main id="0" value="nan"', 'Main 0 "nan" is not a number, left out'),
             (rb'<Setting id="0" value="[^"]*"', b'<Setting id="0" value="1e308"', "slot 0 Setting 0 1e+308 held"))
    hostile = text
    for pattern, value, _ in table:
        hostile, n = re.subn(pattern, value, hostile, count=1)
        check(n == 1, "the saved chunk holds %r" % pattern)
    session = write("values.castinex", hostile.rstrip(b"\0"))
    for road, extra in (("chunk", ("--load-chunk", write("table.castine", chunk_of(hostile)))),
                        ("import", ("--import", session))):
        out = os.path.join(TMP, "table-%s.castine" % road)
        r = probe("render", "--product", bare, "--max-block", 128, "--events", events, *extra,
                  "--save-chunk", out, "--out", got)
        check(r.rc == 0, "%s: exit %s" % (road, r.rc))
        log = r.log() or ""
        for _, _, line in table:
            check(log.count(line) == 1, "%s: one line holds %r" % (road, line))
        _, b = pc.read_wav(got)
        check(bool(np.all(np.isfinite(b))) and float(np.max(np.abs(b))) > 0, "%s: the note sounds, finite" % road)
        slot = ET.fromstring(session_chunk.text_of(read(out)).rstrip(b"\0")).find("Slot")
        check(slot is not None and slot.get("channel") == "0" and int(slot.get("poly")) > 1,
              "%s: channel and poly saved held: %s" % (road, slot.attrib if slot is not None else None))

    # Documents refused whole answer failure (rc 2) and change nothing: the state saved
    # afterwards is the one saved before, the global tuning the document gives not taken.
    base = read(s)
    for what, pattern, value in (("no name", rb' name="[^"]*" bankId="[^"]*"', b""),
                                 ("an empty name", rb' name="[^"]*" bankId="[^"]*"', b' name=""'),
                                 ("a missing program", rb' name="[^"]*" bankId="[^"]*"',
                                  b' name="NoSuchProgram" bankId="-1"')):
        document = re.sub(rb'(<Slot id="0")' + pattern, rb"\1" + value, text, count=1)
        document = re.sub(rb' globalTuning="[^"]*"', b' globalTuning="77"', document, count=1)
        check(document != text, "%s: the document differs" % what)
        out = os.path.join(TMP, "refused.castine")
        r = probe("create", "--product", product("probe-sine"), "--load-chunk",
                  write("refused-in.castine", chunk_of(document)), "--save-chunk", out)
        check(r["rc19"] == "2", "%s: rc19=%s want 2" % (what, r["rc19"]))
        check(r["rc18"] == "0" and read(out) == base, "%s: the state afterwards is the one before" % what)


{"save": group_save, "variants": group_variants, "bounds": group_bounds, "values": group_values}[GROUP]()
if pc.failures:
    print("%d check(s) failed" % len(pc.failures))
    sys.exit(1)
print("all checks passed")
