#!/usr/bin/env python3
"""Writes chip-music test files (VGM, VGZ, DRO 0.1/2.0, YM2!..YM6!, OPK2 dumps) from a
small text script. The same script always gives the same bytes.

Usage: chipmusic.py SCRIPT OUT [--gzip]      (SCRIPT "-" reads standard input)

Script lines (a line starting with '#' is a comment):
  format vgm|dro|ym|opk2
  header KEY=VALUE ...   VGM: version, chip clocks by name (ym2413=3579545, a name
                         ending in #2 adds the second-chip bit), sn_width, ay_type,
                         volume, magic and the derived fields eof, total, gd3,
                         gd3_length, loop_offset, loop_samples, data_offset, size
                         (header bytes). DRO: version=0.1|2.0, hardware, major,
                         wide, short, long, codemap=20,40, length, pairs.
                         YM: signature, clock, rate, loop, frames, drums, end=0.
                         A key given here overrides the computed value.
  gd3 track="..." game="..." ...   VGM GD3 texts; YM: track, author, notes
  w CHIP REG VALUE [PORT]  a register write (VGM chip names below, "#2" = second)
  wait N                 VGM samples (shortest of 0x61/0x62/0x63/0x7n); DRO ms
  loop                   VGM loop point
  block TYPE HEX         VGM data block (type in hex)
  raw HEX                bytes as they stand
  end                    VGM 0x66
  frame HEX...           YM: registers 0..13 of one frame (missing ones 0)
  record DELAY REG VALUE OPK2 record
"""
import gzip
import io
import shlex
import struct
import sys

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

CLOCKS = {
    "sn76489": 0x0C, "ym2413": 0x10, "ym2612": 0x2C, "ym2151": 0x30, "segapcm": 0x38,
    "segapcm_if": 0x3C, "rf5c68": 0x40, "ym2203": 0x44, "ym2608": 0x48, "ym2610": 0x4C,
    "ym3812": 0x50, "ym3526": 0x54, "y8950": 0x58, "ymf262": 0x5C, "ymf278b": 0x60,
    "ymf271": 0x64, "ymz280b": 0x68, "rf5c164": 0x6C, "pwm": 0x70, "ay8910": 0x74,
    "gbdmg": 0x80, "nesapu": 0x84, "multipcm": 0x88, "upd7759": 0x8C, "okim6258": 0x90,
    "okim6295": 0x98, "scc": 0x9C, "pokey": 0xB0, "wswan": 0xC0, "vsu": 0xC4,
    "saa1099": 0xC8, "es5503": 0xCC, "es5506": 0xD0, "x1010": 0xD8, "c352": 0xDC,
    "ga20": 0xE0, "mikey": 0xE4,
}
BYTES = {"sn_width": 0x2A, "ay_type": 0x78, "volume": 0x7C, "okim6258_flags": 0x94}
DERIVED = {"eof": 0x04, "version": 0x08, "gd3": 0x14, "total": 0x18, "loop_offset": 0x1C,
           "loop_samples": 0x20, "data_offset": 0x34}
# chip -> (first command, second command, ports) for "aa dd" writes
WRITES = {
    "ym2413": (0x51, 0xA1, 1), "ym2612": (0x52, 0xA2, 2), "ym2151": (0x54, 0xA4, 1),
    "ym2203": (0x55, 0xA5, 1), "ym2608": (0x56, 0xA6, 2), "ym2610": (0x58, 0xA8, 2),
    "ym3812": (0x5A, 0xAA, 1), "ym3526": (0x5B, 0xAB, 1), "y8950": (0x5C, 0xAC, 1),
    "ymz280b": (0x5D, 0xAD, 1), "ymf262": (0x5E, 0xAE, 2), "gbdmg": (0xB3, None, 1),
    "nesapu": (0xB4, None, 1), "okim6295": (0xB8, None, 1), "pokey": (0xBB, None, 1),
    "saa1099": (0xBD, None, 1), "mikey": (0x40, None, 1), "pwm": (0xB2, None, 1),
    "rf5c68": (0xB0, None, 1),
}
GD3_KEYS = ["track", "track_jp", "game", "game_jp", "system", "system_jp", "author",
            "author_jp", "date", "converter", "notes"]


def num(text):
    return int(text, 0)


def hexbytes(parts):
    return bytes.fromhex("".join(parts))


def keyvalues(parts):
    out = {}
    for p in parts:
        k, v = p.split("=", 1)
        out[k] = v
    return out


def vgm_wait(n):
    out = bytearray()
    while n > 0:
        if n == 735:
            out.append(0x62); n = 0
        elif n == 882:
            out.append(0x63); n = 0
        elif n <= 16:
            out.append(0x70 + n - 1); n = 0
        else:
            step = min(n, 0xFFFF)
            out += bytes([0x61]) + struct.pack("<H", step)
            n -= step
    return bytes(out)


def vgm_write(chip, reg, value, port):
    second = chip.endswith("#2")
    name = chip[:-2] if second else chip
    if name == "sn76489":
        base = (0x30 if second else 0x50) if reg == 0 else (0x3F if second else 0x4F)
        return bytes([base, value])
    if name == "ay8910":
        return bytes([0xA0, (reg & 0x7F) | (0x80 if second else 0), value])
    if name == "scc":
        return bytes([0xD2, port, reg, value])
    if name == "segapcm":
        return bytes([0xC0]) + struct.pack("<H", reg) + bytes([value])
    first, other, ports = WRITES[name]
    command = other if second else first
    if command is None:
        raise SystemExit(f"{chip}: no second chip")
    return bytes([command + (port if ports > 1 else 0), reg, value])


def build_vgm(lines):
    header = {}
    texts = {}
    data = bytearray()
    samples = 0
    loop_at = None
    loop_samples_at = 0
    for cmd, parts in lines:
        if cmd == "header":
            header.update(keyvalues(parts))
        elif cmd == "gd3":
            texts.update(keyvalues(parts))
        elif cmd == "w":
            data += vgm_write(parts[0], num(parts[1]), num(parts[2]), num(parts[3]) if len(parts) > 3 else 0)
        elif cmd == "wait":
            n = num(parts[0])
            data += vgm_wait(n)
            samples += n
        elif cmd == "loop":
            loop_at = len(data)
            loop_samples_at = samples
        elif cmd == "block":
            payload = hexbytes(parts[1:])
            data += bytes([0x67, 0x66, int(parts[0], 16)]) + struct.pack("<I", len(payload)) + payload
        elif cmd == "raw":
            data += hexbytes(parts)
        elif cmd == "end":
            data.append(0x66)
        else:
            raise SystemExit(f"vgm: unknown line {cmd}")
    version = num(header.get("version", "0x171"))
    size = num(header.get("size", "0x40" if version < 0x150 else "0x100"))
    head = bytearray(size)
    head[0:4] = header.get("magic", "Vgm ").encode("latin-1")[:4].ljust(4, b" ")
    fields = {"version": version, "total": samples}
    if size > 0x40:
        fields["data_offset"] = size - 0x34
    if loop_at is not None:
        fields["loop_offset"] = size + loop_at - 0x1C
        fields["loop_samples"] = samples - loop_samples_at
    gd3 = b""
    if texts:
        body = b"".join(texts.get(k, "").encode("utf-16-le") + b"\0\0" for k in GD3_KEYS)
        length = num(header.get("gd3_length", str(len(body))))
        gd3 = b"Gd3 " + struct.pack("<II", 0x100, length) + body
        fields["gd3"] = size + len(data) - 0x14
    fields["eof"] = size + len(data) + len(gd3) - 4
    for key, value in header.items():
        if key in DERIVED:
            fields[key] = num(value)
    for key, value in fields.items():
        struct.pack_into("<I", head, DERIVED[key], value & 0xFFFFFFFF)
    for key, value in header.items():
        base = key[:-2] if key.endswith("#2") else key
        if base in CLOCKS:
            clock = num(value)
            if key.endswith("#2"):
                clock |= 0x80000000 if base == "sn76489" else 0x40000000
            struct.pack_into("<I", head, CLOCKS[base], clock)
        elif key in BYTES:
            head[BYTES[key]] = num(value) & 0xFF
        elif key not in DERIVED and key not in ("size", "magic", "gd3_length"):
            raise SystemExit(f"vgm: unknown header key {key}")
    return bytes(head) + bytes(data) + gd3


def build_dro(lines):
    header = {}
    body = bytearray()
    writes = []  # (kind, ...)
    for cmd, parts in lines:
        if cmd == "header":
            header.update(keyvalues(parts))
        elif cmd == "w":
            writes.append(("w", num(parts[1]), num(parts[2]), num(parts[3]) if len(parts) > 3 else 0))
        elif cmd == "wait":
            writes.append(("wait", num(parts[0])))
        elif cmd == "raw":
            writes.append(("raw", hexbytes(parts)))
        else:
            raise SystemExit(f"dro: unknown line {cmd}")
    version = header.get("version", "2.0")
    hardware = num(header.get("hardware", "0"))
    if version == "2.0":
        short, long_ = num(header.get("short", "0x00")), num(header.get("long", "0x01"))
        codemap = [num("0x" + c) for c in header.get("codemap", "").split(",") if c]
        for item in writes:
            if item[0] == "w":
                _, reg, value, port = item
                if reg not in codemap:
                    codemap.append(reg)
                body += bytes([codemap.index(reg) | (0x80 if port else 0), value])
            elif item[0] == "wait":
                n = item[1]
                while n > 256:
                    chunk = min(n // 256, 256)
                    body += bytes([long_, chunk - 1])
                    n -= chunk * 256
                if n > 0:
                    body += bytes([short, n - 1])
            else:
                body += item[1]
        pairs = num(header.get("pairs", str(len(body) // 2)))
        head = b"DBRAWOPL" + struct.pack("<HHII", 2, 0, pairs, 0)
        head += bytes([hardware, 0, 0, short, long_, len(codemap)]) + bytes(codemap)
        return head + bytes(body)
    bank = 0
    for item in writes:
        if item[0] == "w":
            _, reg, value, port = item
            if port != bank:
                body.append(0x02 + port)
                bank = port
            body += bytes([0x04, reg, value]) if reg <= 4 else bytes([reg, value])
        elif item[0] == "wait":
            n = item[1]
            while n > 0:
                step = min(n, 65536)
                body += bytes([0x00, step - 1]) if step <= 256 else bytes([0x01]) + struct.pack("<H", step - 1)
                n -= step
        else:
            body += item[1]
    major = num(header.get("major", "0"))
    length = num(header.get("length", str(len(body))))
    hw = bytes([hardware, 0, 0, 0]) if header.get("wide", "0") != "0" else bytes([hardware])
    head = b"DBRAWOPL" + struct.pack("<HH", major, 1)
    if major == 0:
        head += struct.pack("<I", 0)
    return head + struct.pack("<I", length) + hw + bytes(body)


def build_ym(lines):
    header = {}
    texts = {}
    frames = []
    for cmd, parts in lines:
        if cmd == "header":
            header.update(keyvalues(parts))
        elif cmd == "gd3":
            texts.update(keyvalues(parts))
        elif cmd == "frame":
            regs = list(hexbytes(parts))[:14]
            frames.append(regs + [0] * (14 - len(regs)))
        elif cmd == "raw":
            frames.append(("raw", hexbytes(parts)))
        else:
            raise SystemExit(f"ym: unknown line {cmd}")
    raw = b"".join(f[1] for f in frames if isinstance(f, tuple))
    frames = [f for f in frames if not isinstance(f, tuple)]
    sig = header.get("signature", "YM3!")
    regs = bytes(frames[f][r] for r in range(14) for f in range(len(frames)))
    count = num(header.get("frames", str(len(frames))))
    loop = num(header.get("loop", "0"))
    if sig in ("YM2!", "YM3!"):
        return sig.encode() + regs + raw
    if sig == "YM3b":
        return sig.encode() + regs + raw + struct.pack("<I", loop)
    names = b"".join(texts.get(k, "").encode() + b"\0" for k in ("track", "author", "notes"))
    drums = num(header.get("drums", "0"))
    end = b"End!" if header.get("end", "1") != "0" else b""
    if sig == "YM4!":
        head = sig.encode() + b"LeOnArD!" + struct.pack(">IIII", count, 1, drums, loop)
    else:
        head = sig.encode() + b"LeOnArD!" + struct.pack(">IIHIHIH", count, 1, drums,
                                                          num(header.get("clock", "2000000")),
                                                          num(header.get("rate", "50")), loop, 0)
    return head + names + regs + raw + end


def build_opk2(lines):
    out = bytearray()
    for cmd, parts in lines:
        if cmd == "record":
            out += struct.pack(">HBB", num(parts[0]), num(parts[1]), num(parts[2]))
        elif cmd == "raw":
            out += hexbytes(parts)
        else:
            raise SystemExit(f"opk2: unknown line {cmd}")
    return bytes(out)


def build(text):
    lines = []
    kind = None
    for line in text.splitlines():
        parts = shlex.split(line, comments=False)
        if not parts or parts[0].startswith("#"):
            continue
        if parts[0] == "format":
            kind = parts[1]
        else:
            lines.append((parts[0], parts[1:]))
    builders = {"vgm": build_vgm, "dro": build_dro, "ym": build_ym, "opk2": build_opk2}
    if kind not in builders:
        raise SystemExit("the script needs a format line: vgm, dro, ym or opk2")
    return builders[kind](lines)


def gzipped(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as f:
        f.write(data)
    return out.getvalue()


def main(argv):
    args = [a for a in argv if a != "--gzip"]
    if len(args) != 2:
        raise SystemExit(__doc__)
    text = sys.stdin.read() if args[0] == "-" else open(args[0], encoding="utf-8").read()
    data = build(text)
    if "--gzip" in argv:
        data = gzipped(data)
    with open(args[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
