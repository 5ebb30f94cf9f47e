#!/usr/bin/python3
"""Checks tvk-cli tree and markup against real files and an independent walk.

Usage: chunks_cli.py PATH-TO-TVK-CLI

The sound files are Debian's alsa-utils sample and sndfile-convert copies of it,
made here; the MIDI file is yoshimi-data's, counted with mido.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mido

cli = sys.argv[1]
failures = 0
WAV = "/usr/share/sounds/alsa/Front_Center.wav"
MIDI = "/usr/share/yoshimi/examples/Out_There.mid"
CONTAINERS = {b"RIFF", b"RIFX", b"LIST", b"FORM", b"CAT ", b"PROP", b"IF64", b"riff", b"list", b"if64"}


def check(what, ok, detail=""):
    global failures
    if ok:
        print("ok   " + what)
    else:
        failures += 1
        print("FAIL " + what + (": " + detail if detail else ""))


def run(*args):
    p = subprocess.run([cli, *args], capture_output=True)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def tree_lines(path, mode, extract=None):
    """(depth, name, offset, size) per node below the root."""
    args = ["tree", path, "--mode", str(mode)]
    if extract:
        args += ["--extract", extract]
    rc, out, err = run(*args)
    if rc != 0:
        return None
    nodes = []
    for line in out.splitlines()[1:]:
        stripped = line.lstrip(" ")
        name, offset, size = stripped.split("\t")
        nodes.append(((len(line) - len(stripped)) // 2, name, int(offset), int(size)))
    return nodes


def name_of(raw):
    return raw[:4].split(b"\0")[0].decode("latin-1")


# ---- an independent walk with struct: the nodes a chunk reader should list ----

def walk(data, start, end, depth, big, id_width, size_width, form_width, align, wave64, out):
    pos = start
    header = id_width + size_width
    while pos < end:
        cid = data[pos:pos + 4]
        fmt = (">" if big else "<") + ("I" if size_width == 4 else "Q")
        (size,) = struct.unpack(fmt, data[pos + id_width:pos + header])
        if wave64:
            size -= header
        if align > 1 and size % align:
            size += align - size % align
        size = min(size, end - pos - header, len(data) - pos - header)
        if cid in CONTAINERS:
            form = data[pos + header:pos + header + 4]
            name = name_of(cid) + "(" + ("NULL" if form == b"\0\0\0\0" else name_of(form)) + ")"
            out.append((depth, name, pos, size))
            walk(data, pos + header + form_width, pos + header + size, depth + 1,
                 big, id_width, size_width, form_width, align, wave64, out)
        else:
            out.append((depth, name_of(cid), pos, size))
        pos += header + size
    return out


def expected_nodes(path):
    data = open(path, "rb").read()
    magic = data[:4]
    if magic == b"RIFF":
        return walk(data, 0, len(data), 1, False, 4, 4, 4, 2, False, [])
    if magic == b"FORM":
        return walk(data, 0, len(data), 1, True, 4, 4, 4, 2, False, [])
    if magic == b"riff":
        return walk(data, 0, len(data), 1, False, 16, 8, 16, 8, True, [])
    if magic == b"caff":
        return [(1, "caff", 0, len(data))] + walk(data, 8, len(data), 2, True, 4, 8, 4, 1, False, [])
    if magic == b"MThd":
        return [(1, "MIDI", 0, len(data))] + walk(data, 0, len(data), 2, True, 4, 4, 0, 1, False, [])
    if magic == b"RF64":
        return [(1, "RF64", 0, len(data) - 12)]
    raise ValueError(path)


def header_width(path):
    return {b"riff": 24, b"caff": 12, b"RF64": 12}.get(open(path, "rb").read(4), 8)


work = tempfile.mkdtemp(prefix="chunks-", dir=os.environ.get("TMPDIR"))
try:
    wav = os.path.join(work, "Front_Center.wav")
    shutil.copyfile(WAV, wav)
    files = [wav]
    for ext in ("w64", "caf", "aiff", "rf64"):
        copy = os.path.join(work, "Front_Center." + ext)
        subprocess.run(["sndfile-convert", wav, copy], check=True, capture_output=True)
        files.append(copy)
    sox_copy = os.path.join(work, "Front_Center_sox.w64")
    subprocess.run(["sox", wav, sox_copy], check=True, capture_output=True)
    files.append(sox_copy)
    midi = os.path.join(work, "Out_There.mid")
    shutil.copyfile(MIDI, midi)
    files.append(midi)

    # Known shapes.
    nodes = tree_lines(wav, 1)
    check("wav tree", nodes == [(1, "RIFF(WAVE)", 0, os.path.getsize(wav) - 8),
                                (2, "fmt ", 12, 16), (2, "data", 36, 137090)], str(nodes))
    nodes = tree_lines(files[1], 1)
    check("w64 sizes exclude the 24-byte headers",
          nodes is not None and nodes[0][1] == "riff(wave)" and (2, "fmt ", 40, 16) in nodes
          and (2, "data", 80, 137090) in nodes, str(nodes))
    nodes = tree_lines(files[2], 1)
    check("caf chunks under caff", nodes is not None and nodes[0][:2] == (1, "caff")
          and {"desc", "data"} <= {n[1] for n in nodes if n[0] == 2}, str(nodes))
    nodes = tree_lines(files[3], 1)
    check("aiff holds COMM and SSND", nodes is not None and nodes[0][1] == "FORM(AIFF)"
          and {"COMM", "SSND"} <= {n[1] for n in nodes if n[0] == 2}, str(nodes))
    nodes = tree_lines(files[4], 1)
    check("rf64 is one leaf", nodes is not None and len(nodes) == 1 and nodes[0][1] == "RF64", str(nodes))
    nodes = tree_lines(midi, 1)
    tracks = len(mido.MidiFile(midi).tracks)
    check("midi lists MThd and every MTrk",
          nodes is not None and [n[1] for n in nodes] == ["MIDI", "MThd"] + ["MTrk"] * tracks,
          "%d tracks, got %s" % (tracks, nodes))

    # Every file, every source kind: the same tree as the struct walk, the same bytes.
    for path in files:
        name = os.path.basename(path)
        expected = expected_nodes(path)
        data = open(path, "rb").read()
        h = header_width(path)
        for mode in (1, 2, 3, 4, 5):
            out = os.path.join(work, "x%d-%s" % (mode, name))
            os.mkdir(out)
            nodes = tree_lines(path, mode, out)
            check("%s mode %d tree" % (name, mode), nodes == expected, "%s != %s" % (nodes, expected))
            if nodes != expected:
                continue
            bad = []
            for i, (depth, node, offset, size) in enumerate(nodes, start=1):
                if node in ("caff", "MIDI"):
                    continue  # pseudo-parents span the whole file: no chunk bytes
                got = open(os.path.join(out, "%d.bin" % i), "rb").read()
                if got != data[offset + h:offset + h + size]:
                    bad.append(node)
            check("%s mode %d chunk bytes" % (name, mode), not bad, str(bad))

    # ---- markup ----
    markup_cases = [
        ("<a>hello</a>", ["open a", "text hello", "close a"]),
        ('<Chip type="x" clock="3">', ["open Chip", "element (type, x) (clock, 3)"]),
        ('<Chip type="x" clock="3"/>', ["empty Chip", "element (type, x) (clock, 3)"]),
        ('<t a="b=c"/>', ["empty t", "element (a, b=c)"]),
        ("<br/>", ["close br"]),
        ("<!-- a - b -- c --->\n<x>", ["open x"]),
        ('<?xml version="1.0"?>', ['instruction xml version="1.0"']),
        ("  lead  and trail  \nlast", ["text lead  and trail  "]),
        ('<t "v">', ["error Missing equal sign at 4", "error Missing equal sign at 6"]),
        ('<t a="1" <', ["error Tag not closed at 9"]),
    ]
    for i, (text, want) in enumerate(markup_cases):
        path = os.path.join(work, "m%d.xml" % i)
        open(path, "wb").write(text.encode())
        rc, out, err = run("markup", path)
        check("markup %r" % text, rc == 0 and out.splitlines() == want, "%d %r" % (rc, out))

    path = os.path.join(work, "long.xml")
    open(path, "wb").write(b"x" * 100000 + b"\n")
    rc, out, err = run("markup", path, "--buffer", "256")
    check("a long text line keeps its first 255 bytes", rc == 0 and out == "text " + "x" * 255 + "\n",
          "%d %d bytes" % (rc, len(out)))
    rc, out, err = run("markup", path, "--buffer", "1")
    check("a buffer below 2 bytes is refused", rc == 1, str(rc))
    rc, out, err = run("markup", work)
    check("a folder is not markup", rc == 1, str(rc))
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d failed" % failures)
sys.exit(1 if failures else 0)
