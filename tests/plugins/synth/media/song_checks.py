#!/usr/bin/env python3
"""Chip-music files written by tools/chipmusic.py, opened through `media-dump song`.
Usage: song_checks.py MEDIA_DUMP CHIPMUSIC_PY CHECK"""
import importlib.util, os, re, shutil, subprocess, sys, tempfile, zipfile

DUMP, WRITER, CHECK = sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="songs-")
failures = []

CHIP = re.compile(r"chip=(\d+) name=(.*) alias=(.*) variant=(-?\d+) clock=(\d+) rate=(-?\d+) commands=(\d+) "
                  r"loop_index=(-?\d+) total_ticks=(\d+)$")
CMD = re.compile(r"cmd=(\d+) kind=(.) dt=(\d+) port=(\d+) reg=(\d+) value=(\d+)$")


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


# The generator runs in this process: one interpreter start instead of one per file.
_spec = importlib.util.spec_from_file_location("chipmusic", WRITER)
chipmusic = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(chipmusic)


def gen(name, script, gz=False):
    path = os.path.join(WORK, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = chipmusic.build(script)
    with open(path, "wb") as f:
        f.write(chipmusic.gzipped(data) if gz else data)
    return path


class Song:
    def __init__(self, path, *args):
        r = subprocess.run([DUMP, "song", path, *args], capture_output=True, timeout=30)
        self.rc = r.returncode
        err = r.stderr.decode(errors="replace")
        check("runtime error" not in err and "Sanitizer" not in err, f"{path}: sanitizer report: {err}")
        self.fields, self.chips, self.cmds = {}, {}, []
        for line in r.stdout.decode().splitlines():
            m = CHIP.match(line)
            if m:
                g = m.groups()
                self.chips[int(g[0])] = dict(name=g[1], alias=g[2], variant=int(g[3]), clock=int(g[4]),
                                             rate=int(g[5]), commands=int(g[6]), loop_index=int(g[7]),
                                             total=int(g[8]))
                continue
            m = CMD.match(line)
            if m:
                i, kind, dt, port, reg, value = m.groups()
                self.cmds.append((kind, int(dt), int(port), int(reg), int(value)))
                continue
            key, _, value = line.partition("=")
            self.fields[key] = value
        self.log = self.fields.get("log", "").replace("\\n", "\n")
        self.opened = self.fields.get("opened") == "1"

    def writes(self):
        return [c for c in self.cmds if c[0] == "W"]


def vgm(body, header="version=0x171 ym2413=3579545", pad=True):
    # 64 no-op bytes keep even a v1.00 image above the 128-byte minimum.
    return f"format vgm\nheader {header}\n{body}\n" + ("raw " + "00" * 64 + "\n" if pad else "")


TWO_CHIPS = """format vgm
header version=0x171 sn76489=3579545 ym2413=3579545
gd3 track="Zoë" game="日本" system="MSX"
w sn76489 0 0x9F
w ym2413 0x10 0x22
w ym2413 0x20 0x19
wait 22050
w sn76489 0 0x90
w ym2413 0x30 0x10
loop
wait 22050
w sn76489 0 0x91
w ym2413 0x30 0x11
wait 22050
end
"""


def signature(path, *args):
    """Everything two opens of the same song must agree on."""
    s = Song(path, *args, "--commands", "0")
    t = Song(path, *args, "--commands", "4")
    texts = {k: v for k, v in s.fields.items() if k.startswith("gd3.")}
    return s.opened, s.chips, s.fields.get("loop"), texts, s.cmds, t.cmds


def vgm_rules():
    base = gen("base.vgm", vgm("w ym2413 0x10 0x22\nwait 10\nw ym2413 0x20 0x19\nwait 10\nend"))
    data = open(base, "rb").read()
    short = os.path.join(WORK, "short.vgm")
    open(short, "wb").write(data[:127])
    s = Song(short)
    check(s.rc == 1 and s.log == "VGM: File too short\n", f"127 bytes: {s.rc} {s.log!r}")
    cases = [
        # name, script, opened, expected log
        ("magic", vgm("end", "version=0x101 magic=Vgmx"), False, "VGM: marker not found\n"),
        ("v200", vgm("end", "version=0x200 ym2413=1"), False, "VGM: bad version 0200 \n"),
        ("v100", vgm("w ym2413 1 1\nw ym2413 2 2\nend", "version=0x100 ym2413=1"), True, ""),
        ("v171", vgm("w ym2413 1 1\nw ym2413 2 2\nend"), True, ""),
        ("single", vgm("w ym2413 1 1\nwait 5\nend"), False, "it writes to no chip the player knows\n"),
        ("eof0", vgm("w ym2413 1 1\nw ym2413 2 2\nend", "version=0x171 ym2413=1 eof=0"), False,
         "its header gives the file no length\n"),
        ("eof-early", vgm("w ym2413 1 1\nw ym2413 2 2\nend", "version=0x171 ym2413=1 eof=0x20"), False,
         "its header says the file ends at byte 36, before its song begins at byte 256\n"),
        ("no66", vgm("w ym2413 1 1\nw ym2413 2 2", pad=False), True, ""),
        ("junk", vgm("raw " + " ".join(["01 00"] * 300) + "\nend"), False,
         "its data is damaged or not chip music: 300 commands the player does not know\n"),
        ("total", vgm("w ym2413 1 1\nwait 100\nw ym2413 2 2\nend", "version=0x171 ym2413=1 total=5"), True,
         "TotalLength!=sampleCount\n"),
        ("block-size", vgm("w ym2413 1 1\nw ym2413 2 2\nraw 67 66 00 00 00 FF 00\nend"), False,
         "data block busting protection\n"),
        ("block-empty", vgm("w ym2413 1 1\nw ym2413 2 2\nraw 67 66 00 00 00 00 00\nend"), True, ""),
        ("block-mark", vgm("w ym2413 1 1\nw ym2413 2 2\nraw 67 00\nend"), False, "data block not at end\n"),
    ]
    for name, script, opened, log in cases:
        s = Song(gen(name + ".vgm", script))
        check(s.opened == opened and s.log == log, f"{name}: opened={s.opened} log={s.log!r}")
        check(s.rc == (0 if opened else 1), f"{name}: exit {s.rc}")

    # 0x96 at the first data byte (0x100) of a v1.71 image.
    s = Song(gen("x96.vgm", vgm("w ym2413 1 1\nw ym2413 2 2\nraw 96\nw ym2413 3 3\nend")))
    check(s.opened and s.log == "", f"0x96: {s.log!r}")
    check(s.chips.get(4, {}).get("commands") == 4, f"0x96 ends the song: {s.chips}")

    s = Song(gen("v101.vgm", vgm("w sn76489 0 0x9F\nw sn76489 0 0x90\nw ym2612 0x28 1\nw ym2612 0x28 2\n"
                                 "w ym2151 0x08 1\nw ym2151 0x08 2\nend",
                                 "version=0x101 sn76489=3579545 ym2413=3579545")))
    check(s.opened and set(s.chips) == {0, 5, 6}, f"v1.01 chips: {s.chips}")
    check(s.chips.get(0, {}).get("name") == "Sega PSG" and s.chips.get(0, {}).get("variant") == 1,
          f"v1.01 PSG: {s.chips.get(0)}")

    s = Song(gen("v150.vgm", vgm("w ym2203 1 1\nw ym2203 2 2\nw ym2203 3 3\nend",
                                 "version=0x150 ym2203=3579545")))
    c = s.chips.get(7, {})
    check(s.opened and c.get("name") == "" and c.get("clock") == 0 and c.get("commands") == 4,
          f"v1.50 bare chip 7: {s.chips}")

    # The loop offset points into the middle of the first write (data at 0x100).
    s = Song(gen("loopmid.vgm", vgm("w ym2413 1 1\nwait 10\nw ym2413 2 2\nend",
                                    "version=0x171 ym2413=1 loop_offset=0xE5 loop_samples=10")), "--commands", "4")
    check(s.opened and s.fields.get("loop") == "0,-1" and "L" not in [c[0] for c in s.cmds],
          f"loop inside a command: {s.fields.get('loop')} {s.cmds}")

    # Second chips through 0xA2-0xAF, with their ports; bit 31 of the YM2610 clock makes it a YM2610B.
    s = Song(gen("second.vgm", vgm("w ym2612#2 0x28 1 1\nw ym2612#2 0x28 2 1\nw ym2610#2 0x10 1 1\n"
                                   "w ym2610#2 0x10 2 0\nend", "version=0x171 ym2612#2=7670453 ym2610#2=0x80800000")),
             "--commands", "17")
    check(set(s.chips) == {17, 22} and s.writes() == [("W", 0, 1, 0x28, 1), ("W", 0, 1, 0x28, 2)],
          f"second chips: {sorted(s.chips)} {s.cmds}")
    check(s.chips.get(22, {}).get("name") == "YM2610B", f"YM2610B: {s.chips.get(22)}")

    s = Song(gen("psg2.vgm", vgm("w sn76489 0 1\nw sn76489 0 2\nraw 30 55 30 56\nend",
                                 "version=0x171 sn76489=3579545")))
    check(s.opened and set(s.chips) == {0}, f"0x30 without the second PSG: {s.chips}")


def real_song():
    plain = gen("two-chips.vgm", TWO_CHIPS)
    s = Song(plain, "--commands", "4")
    check(s.opened and s.fields.get("song_count") == "1", "two-chips opens")
    check(set(s.chips) == {0, 4}, f"two-chips chips: {s.chips}")
    for cid, name, alias in ((0, "SN76489", "DCSG"), (4, "YM2413", "OPLL")):
        c = s.chips.get(cid, {})
        check(c.get("name") == name and c.get("alias") == alias and c.get("rate") == 44100 and
              c.get("total") == 66150 and c.get("clock") == 3579545, f"chip {cid}: {c}")
    check(s.fields.get("loop") == "22050,66150", f"loop: {s.fields.get('loop')}")
    li = s.chips.get(4, {}).get("loop_index", -1)
    check(0 <= li < len(s.cmds) and s.cmds[li][:2] == ("L", 0), f"YM2413 loop index {li}: {s.cmds}")
    check(s.writes()[:2] == [("W", 0, 0, 0x10, 0x22), ("W", 0, 0, 0x20, 0x19)], f"first writes {s.writes()}")
    check(s.fields.get("gd3.track") == "Zoë" and s.fields.get("gd3.game") == "日本" and
          s.fields.get("gd3.system") == "MSX" and s.log == "", f"texts/log: {s.fields}")
    s0 = Song(plain, "--commands", "0")
    li = s.chips.get(0, {}).get("loop_index", -1)
    check(0 <= li < len(s0.cmds) and s0.cmds[li][:2] == ("L", 0), f"SN76489 loop index {li}")

    want = signature(plain)
    gz = gen("two-chips.vgz", TWO_CHIPS, gz=True)
    renamed = os.path.join(WORK, "x.vgz")
    shutil.copy(plain, renamed)
    upper = os.path.join(WORK, "SONG.VGZ")
    shutil.copy(gz, upper)
    pack = os.path.join(WORK, "pack")
    os.makedirs(pack)
    shutil.copy(plain, os.path.join(pack, "a.vgm"))
    shutil.copy(gz, os.path.join(pack, "b.vgz"))
    subprocess.run(["zip", "-q", "-X", os.path.join(WORK, "songs.zip"), "a.vgm", "b.vgz"], cwd=pack, check=True)
    subprocess.run(["7z", "a", "-bd", "-bso0", os.path.join(WORK, "songs.7z"), "a.vgm", "b.vgz"], cwd=pack,
                   check=True)
    for path, args in ((gz, ()), (renamed, ()), (upper, ()), (os.path.join(WORK, "songs.zip"), ("--song", "1")),
                       (os.path.join(WORK, "songs.7z"), ("--song", "1"))):
        check(signature(path, *args) == want, f"{os.path.basename(path)} {args} differs from the plain file")

    s = Song(gen("dac.vgm", vgm("block 00 11 22 33\nraw 80 81 82\nw ym2612 0x2B 0x80\nend",
                                "version=0x171 ym2612=7670453")), "--commands", "5")
    check([(c[3], c[4]) for c in s.writes()] == [(0x2A, 0x11), (0x2A, 0x22), (0x2A, 0x33), (0x2B, 0x80)],
          f"YM2612 PCM bytes: {s.cmds}")
    check([c[1] for c in s.writes()][:3] == [0, 0, 1], f"0x8n waits: {s.cmds}")

    streams = ("raw 90 03 02 00 2A 91 03 00 01 00 92 03 44 AC 00 00 "
               "93 03 00 00 00 00 01 10 00 00 00 94 03 95 03 01 00 00\n")
    s = Song(gen("streams.vgm", vgm("w ym2413 1 1\nw ym2413 2 2\n" + streams + "raw 94 FF\nend")),
             "--commands", "87")
    got = [(c[3], c[4], c[2]) for c in s.writes()]
    want87 = [(0, 2, 0), (1, 0x2A, 0), (2, 0, 0), (3, 1, 0), (4, 0, 0), (5, 0xAC, 0x44), (8, 0, 0), (9, 0, 0),
              (10, 0, 0), (11, 0, 0x10), (12, 1, 0), (14, 0, 0), (13, 1, 0), (14, 0, 0)]
    check(got == want87, f"stream 3 on channel 87: {got}")
    check(set(s.chips) == {4, 87}, f"94 FF touches only used streams: {sorted(s.chips)}")

    rom = bytearray(0x410)
    rom[8:14] = bytes([0x00, 0x04, 0x00, 0x00, 0x04, 0x0F])  # phrase 1: 0x400 .. 0x40F
    rom[0x400:0x410] = bytes(range(0x10, 0x20))
    payload = (len(rom)).to_bytes(4, "little") + bytes(4) + bytes(rom)
    s = Song(gen("oki.vgm", vgm(f"block 8B {payload.hex()}\nw okim6295 0 0x81\nw okim6295 0 0x10\nend",
                                "version=0x171 okim6295=1000000")), "--commands", "85")
    c = s.chips.get(85, {})
    check(s.opened and c.get("name") == "DAC" and c.get("alias") == "OKIM6295", f"OKI channel: {s.chips}")
    check(not (set(s.chips) & {84, 86, 87, 88, 89, 90, 91}), f"idle channels dropped: {sorted(s.chips)}")
    regs = {c[3]: (c[4], c[2]) for c in s.writes()}
    check(regs.get(0) == (0xB8, 0) and regs.get(11) == (0, 32) and regs.get(15) == (0, 0),
          f"phrase commands: {s.writes()}")


def opening():
    for name in ("song", "dir.v/file", "x.rar"):
        path = os.path.join(WORK, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(open(gen("for-" + name.replace("/", "_") + ".vgm", TWO_CHIPS), "rb").read())
        s = Song(path)
        check(not s.opened and s.rc == 1, f"{name} opens")
    text = os.path.join(WORK, "text.gz")
    subprocess.run(f"head -c 200 /dev/zero | tr '\\0' 'a' | gzip -n > {text}", shell=True, check=True)
    s = Song(text)
    check(not s.opened and s.log == "VGM: marker not found\n", f"text in gzip: {s.log!r}")

    pack = os.path.join(WORK, "pack")
    os.makedirs(pack)
    gen("pack/a.vgm", TWO_CHIPS)
    gen("pack/b.vgz", TWO_CHIPS, gz=True)
    gen("pack/A.VGM", TWO_CHIPS)
    open(os.path.join(pack, "readme.txt"), "w").write("hello\n" * 7)
    open(os.path.join(pack, "cover.png"), "wb").write(b"\x89PNG" + bytes(range(200)))
    open(os.path.join(pack, "list.m3u"), "w").write("a.vgm\nb.vgz\n")
    members = ["a.vgm", "b.vgz", "readme.txt", "cover.png", "list.m3u", "A.VGM"]
    subprocess.run(["zip", "-q", "-X", os.path.join(WORK, "p.zip"), *members], cwd=pack, check=True)
    subprocess.run(["7z", "a", "-bd", "-bso0", os.path.join(WORK, "p.7z"), *members], cwd=pack, check=True)
    for archive in ("p.zip", "p.7z"):
        s = Song(os.path.join(WORK, archive))
        # A.VGM is a song as a plain A.VGM is: extensions in any case.
        check(s.opened and s.fields.get("song_count") == "3", f"{archive}: {s.fields.get('song_count')}")
        check(s.fields.get("archive_text_bytes") == "42" and s.fields.get("picture_bytes") == "204",
              f"{archive}: text/picture {s.fields}")
    subprocess.run(["zip", "-q", "-X", os.path.join(WORK, "upper.zip"), "A.VGM"], cwd=pack, check=True)
    s = Song(os.path.join(WORK, "upper.zip"))
    check(s.opened and s.fields.get("song_count") == "1", "a zip holding only A.VGM opens (%s)" % s.fields)

    # A text member claiming 512 MiB is skipped, not allocated; the songs still open.
    claim = os.path.join(WORK, "claim.zip")
    with zipfile.ZipFile(claim, "w", zipfile.ZIP_STORED) as z:
        z.write(os.path.join(pack, "a.vgm"), "a.vgm")
        z.writestr("readme.txt", "hello\n")
    data = bytearray(open(claim, "rb").read())
    for signature, field in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        while at >= 0:
            name_at = at + (30 if field == 22 else 46)
            if data[name_at:name_at + 10] == b"readme.txt":
                data[at + field:at + field + 4] = (512 << 20).to_bytes(4, "little")
            at = data.find(signature, at + 4)
    open(claim, "wb").write(data)
    s = Song(claim)
    check(s.opened and s.fields.get("song_count") == "1" and s.fields.get("archive_text_bytes") == "0",
          f"oversized text member: {s.fields}")

    # A FIFO and a device must be refused, not read: a hang runs into the timeout.
    fifo = os.path.join(WORK, "x.vgm")
    os.mkfifo(fifo)
    link = os.path.join(WORK, "z.vgm")
    os.symlink("/dev/zero", link)
    for path in (fifo, link):
        try:
            s = Song(path)
            check(not s.opened, f"{path} opens")
        except subprocess.TimeoutExpired:
            check(False, f"{path} blocks")


HAND = """<?xml version="1.0" encoding="UTF-8" standalone="" ?>
<VGM version="0">
    <Metadata name="a" value="b" />
    <Chip id="0" type="YM2413" clock="3579545" rate="44100">
        <S/>
        <W hr="10" hv="22" dt="5" />
        <W/>
    </Chip>
    <Chip id="1" type="YM2413" clock="100" rate="60">
        <W hr="20" bv="10000001" />
    </Chip>
    <Chip id="2" type="YM2413" clock="200">
        <W hr="21" hv="05" bv="1000000" />
    </Chip>
    <Chip id="3" type="Sega PSG" clock="3579545">
        <W hv="07" />
    </Chip>
    <Chip id="4" type="DCSG" clock="1" rate="0">
        <W hv="09" />
    </Chip>
    <Chip>
        <W v="3" p="1" r="300" />
    </Chip>
</VGM>
"""


def vgmx():
    plain = gen("two-chips.vgm", TWO_CHIPS)
    out = os.path.join(WORK, "out.vgmx")
    Song(plain, "--write-vgmx", out)
    for cid in (0, 4):
        a = Song(plain, "--commands", str(cid))
        b = Song(out, "--commands", str(cid))
        check(b.opened and a.writes() == b.cmds, f"chip {cid} writes after the round trip: {b.cmds}")
        ca, cb = a.chips[cid], b.chips.get(cid, {})
        check((ca["name"], ca["clock"], ca["rate"]) == (cb.get("name"), cb.get("clock"), cb.get("rate")),
              f"chip {cid} record: {cb}")
    b = Song(out)
    check(b.fields.get("loop") == "0,-1" and b.fields.get("gd3.track") == "out.vgmx" and
          b.fields.get("gd3.game") == "", f"round trip texts: {b.fields}")

    doc = os.path.join(WORK, "hand.vgmx")
    open(doc, "w").write(HAND)
    s = Song(doc, "--commands", "16")
    check(s.opened and set(s.chips) == {4, 16}, f"hand chips: {s.chips}")
    check(s.chips.get(16, {}).get("rate") == 60 and s.chips.get(16, {}).get("clock") == 100, f"chip 16: {s.chips}")
    check(s.cmds == [("W", 0, 0, 0x20, 0x81), ("W", 0, 0, 0x21, 0x05), ("W", 0, 0, 0, 0x07),
                     ("W", 0, 0, 0, 0x09), ("W", 0, 1, 300 & 0xFF, 3)], f"chip 16 commands: {s.cmds}")
    s = Song(doc, "--commands", "4")
    check(s.cmds == [("W", 5, 0, 0x10, 0x22), ("W", 0, 0, 0, 0)], f"chip 4 commands: {s.cmds}")
    for name, text in (("unclosed.vgmx", HAND.replace('rate="60">', 'rate="60"')),
                       ("cut.vgmx", HAND[:HAND.index("<W hv=\"09\"") + 8])):
        path = os.path.join(WORK, name)
        open(path, "w").write(text)
        s = Song(path)
        check(not s.opened and not s.chips, f"{name} opens: {s.chips}")


def importers():
    def dro(name, header, body):
        return gen(name, f"format dro\nheader {header}\n{body}\n")

    s = Song(dro("v2.dro", "version=2.0 hardware=1 short=0x05 long=0x06 codemap=20,40",
                 "raw 05 04 06 01 01 07 81 09 02 05 85 03 00 01"), "--commands", "11")
    check(s.cmds == [("S", 0, 0, 0, 0), ("W", 517, 0, 0x40, 7), ("W", 0, 1, 0x40, 9), ("W", 4, 0, 0x20, 1)],
          f"DRO 2.0 pairs: {s.cmds}")
    for wide in ("0", "1"):
        s = Song(dro(f"v01-{wide}.dro", f"version=0.1 wide={wide}", "raw 00 09 20 01 01 E8 03 04 01 20"),
                 "--commands", "11")
        check(s.cmds == [("S", 0, 0, 0, 0), ("W", 10, 0, 0x20, 1), ("W", 1001, 0, 1, 0x20)],
              f"DRO 0.1 wide={wide}: {s.cmds}")
    for version, names in (("0.1", ["YM3812", "YMF262", "YM3812"]), ("2.0", ["YM3812", "YM3812", "YMF262"])):
        for hw, name in enumerate(names):
            s = Song(dro(f"hw{version}{hw}.dro", f"version={version} hardware={hw}", "w opl 0x20 1"))
            c = list(s.chips.values())
            check(s.opened and len(c) == 1 and c[0]["name"] == name and c[0]["rate"] == 1000,
                  f"DRO {version} hardware {hw}: {s.chips}")

    def ym(name, header, frames, pack="gz", texts=""):
        script = f"format ym\nheader {header}\n{texts}\n" + "".join(
            "frame " + " ".join(f"{(f * 16 + r) & 0xFF:02X}" for r in range(14)) + "\n" for f in range(frames))
        raw = gen(name + ".raw", script)
        path = os.path.join(WORK, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if pack == "gz":
            subprocess.run(f"gzip -n -c {raw} > {path}", shell=True, check=True)
        elif pack == "plain":
            shutil.copy(raw, path)
        return path, raw

    s = Song(ym("ym3.ym", "signature=YM3!", 2)[0], "--commands", "31")
    c = s.chips.get(31, {})
    check(s.opened and c.get("clock") == 1789772 and c.get("rate") == 60 and c.get("name") == "AY-3-8910",
          f"YM3!: {s.chips}")
    check(len(s.writes()) == 28 and [w[1] for w in s.writes()][:15] == [1] + [0] * 13 + [1] and
          "E" not in [x[0] for x in s.cmds], f"YM3! commands: {s.cmds}")
    check(s.writes()[14][3:] == (0, 16) and s.writes()[1][3:] == (1, 1), f"interleaved registers: {s.writes()}")
    s = Song(ym("ym5.ym", "signature=YM5! clock=2000000 rate=50 loop=1", 3,
                texts='gd3 author="Me" notes="Hi"')[0], "--commands", "31")
    c = s.chips.get(31, {})
    check(s.opened and c.get("clock") == 2000000 and c.get("rate") == 50 and s.fields.get("loop") == "1,3",
          f"YM5!: {s.chips} {s.fields.get('loop')}")
    kinds = [x[0] for x in s.cmds]
    check(len(s.writes()) == 42 and kinds[15] == "L" and kinds[-1] == "E" and c.get("loop_index") == 15,
          f"YM5! markers: {kinds}")
    check(s.fields.get("gd3.author") == "Me" and s.fields.get("gd3.notes") == "Hi" and
          s.fields.get("gd3.game") == "YM5! import", f"YM5! texts: {s.fields}")
    s = Song(ym("music/tune.ym", "signature=YM2!", 1)[0])
    check(s.opened and s.fields.get("gd3.track") == "tune", f"YM title: {s.fields.get('gd3.track')}")

    path, raw = ym("two.ym", "signature=YM3!", 1, pack="none")
    shutil.copy(raw, os.path.join(WORK, "second.ym"))
    subprocess.run(["zip", "-q", "-j", path, raw, os.path.join(WORK, "second.ym")], check=True)
    corrupt = os.path.join(WORK, "corrupt.ym")
    data = open(ym("good.ym", "signature=YM3!", 20)[0], "rb").read()
    open(corrupt, "wb").write(data[:12] + bytes(b ^ 0x5A for b in data[12:]))
    for p in (path, ym("plain.ym", "signature=YM3!", 1, pack="plain")[0], corrupt,
              ym("rate0.ym", "signature=YM6! rate=0", 2)[0]):
        s = Song(p)
        check(not s.opened, f"{os.path.basename(p)} opens")
    abcd = os.path.join(WORK, "abcd.ym")
    subprocess.run(f"printf ABCD | gzip -n > {abcd}", shell=True, check=True)
    s = Song(abcd)
    check(s.opened and s.fields.get("gd3.game") == "ABCD import" and s.chips.get(31, {}).get("commands") == 1,
          f"ABCD: {s.fields} {s.chips}")

    folder = os.path.join(WORK, "opk")
    dump = gen("opk/c.bin", "format opk2\nraw 00 05 10 7F 00 0A 11 01\n")
    s = Song(dump, "--commands", "60")
    c = s.chips.get(60, {})
    check(s.opened and c.get("name") == "YM7129" and c.get("alias") == "OPK2" and c.get("rate") == 180000,
          f"OPK2 chip: {s.chips}")
    check(s.writes() == [("W", 0, 0, 0x10, 0x7F), ("W", 10, 0, 0x11, 0x01)], f"OPK2 writes: {s.cmds}")
    beside = os.path.join(folder, "c.vgmx")
    b = Song(beside, "--commands", "60")
    check(os.path.exists(beside) and b.cmds == s.writes(), f"c.vgmx read back: {b.cmds}")
    before = open(beside, "rb").read()
    s = Song(dump)
    check(s.opened and open(beside, "rb").read() == before and "c.vgmx" in s.log,
          f"existing c.vgmx: {s.log!r}")
    check(sorted(os.listdir(folder)) == ["c.bin", "c.vgmx"], f"left behind: {os.listdir(folder)}")
    s = Song(gen("ten/d.bin", "format opk2\nraw 00 05 10 7F 00 0A 11 01 FF FF\n"), "--commands", "60")
    check(len(s.writes()) == 2, f"10-byte dump: {s.cmds}")


CHECKS = {"vgm-rules": vgm_rules, "real-song": real_song, "opening": opening, "vgmx": vgmx,
          "importers": importers}
try:
    CHECKS[CHECK]()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
if failures:
    sys.exit(f"{len(failures)} failure(s)")
print("ok")
