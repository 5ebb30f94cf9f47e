#!/usr/bin/env python3
"""Archives made by Debian's gzip, zip and 7z: media-dump must list what their own tools
list and extract the same bytes, from the file and from memory, leaving TMPDIR as it was.
Damaged archives must be refused. Usage: archive_checks.py MEDIA_DUMP CHECK"""
import os, random, shutil, struct, subprocess, sys, tempfile, zipfile, zlib

DUMP = sys.argv[1]
CHECK = sys.argv[2]
WORK = tempfile.mkdtemp(prefix="archives-")
SCRATCH = os.path.join(WORK, "tmp")  # the TMPDIR media-dump sees
os.makedirs(SCRATCH)
failures = []


def run(*args):
    env = dict(os.environ, TMPDIR=SCRATCH)
    return subprocess.run([DUMP, *args], capture_output=True, env=env, timeout=60)


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def payload(n, seed):
    rnd = random.Random(seed)
    # Half text-like, half noise, so every method has something to do.
    return bytes(rnd.choice(b"abcdefgh \n") for _ in range(n // 2)) + rnd.randbytes(n - n // 2)


def make_tree(root):
    os.makedirs(os.path.join(root, "sub"), exist_ok=True)
    files = {"a.vgm": payload(5000, 1), "b.txt": payload(300, 2), "sub/c.bin": payload(70000, 3)}
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return files


def listing(archive, memory):
    r = run("ls", archive, *(["--memory"] if memory else []))
    if r.returncode != 0:
        return None, r
    lines = r.stdout.decode().splitlines()
    entries = []
    for line in lines[1:]:
        head, name = line.split(" name=", 1)
        fields = dict(kv.split("=") for kv in head.split())
        entries.append((int(fields["entry"]), int(fields["size"]), int(fields["encoding"]), name))
    return (lines[0], entries), r


def compare(archive, expected, kind, reference):
    """expected: list of (name, encoding); reference(name) gives the member's bytes or
    None for a member that must not extract."""
    before = sorted(os.listdir(SCRATCH))
    outputs = []
    for memory in (False, True):
        got, r = listing(archive, memory)
        if got is None:
            check(False, f"{archive} memory={memory}: ls failed: {r.stderr.decode()}")
            continue
        check(got[0] == "kind=" + kind, f"{archive}: {got[0]}")
        names = [(e[3], e[2]) for e in got[1]]
        check(sorted(names) == sorted(expected), f"{archive} memory={memory}: {names} != {expected}")
        blobs = []
        for index, size, _, name in got[1]:
            out = os.path.join(WORK, "out.bin")
            if os.path.exists(out):
                os.remove(out)
            x = run("extract", archive, str(index), out, *(["--memory"] if memory else []))
            want = reference(name)
            if want is None:
                check(x.returncode == 1, f"{archive}: {name} extracted but should not")
                blobs.append(None)
                continue
            check(x.returncode == 0, f"{archive} memory={memory}: extract {name}: {x.stderr.decode()}")
            data = open(out, "rb").read() if x.returncode == 0 else b""
            check(data == want and size == len(want), f"{archive} memory={memory}: {name} differs")
            blobs.append(data)
        outputs.append((got, blobs))
    if len(outputs) == 2 and outputs[0][0][1][0][3] != "gzextract_noname.bin" and outputs[1][0][1][0][3] != "gzextract_noname.bin":
        check(outputs[0] == outputs[1], f"{archive}: file and memory differ")
    check(sorted(os.listdir(SCRATCH)) == before, f"{archive}: TMPDIR gained files")


def zip_check():
    src = os.path.join(WORK, "src")
    files = make_tree(src)
    for level in ("-0", "-9"):
        z = os.path.join(WORK, f"t{level}.zip")
        subprocess.run(["zip", "-q", "-r", level, z, "."], cwd=src, check=True)
        listed = subprocess.run(["unzip", "-Z1", z], capture_output=True, check=True).stdout.decode().split()
        compare(z, [(n, 13) for n in listed], "zip",
                lambda n, z=z: None if n.endswith("/") else
                subprocess.run(["unzip", "-p", z, n], capture_output=True).stdout)
        check("sub/" in listed, "zip lists its folder entry")
    # Names stored with the UTF-8 flag, and a code-page-437 byte in both headers.
    z = os.path.join(WORK, "utf8.zip")
    with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as f:
        f.writestr("Zoë.vgm", files["a.vgm"])
    compare(z, [("Zoë.vgm", 0)], "zip", lambda n: files["a.vgm"])
    z = os.path.join(WORK, "oem.zip")
    with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as f:
        f.writestr("Q.vgm", files["b.txt"])
    raw = open(z, "rb").read()
    check(raw.count(b"Q.vgm") == 2, "both headers hold the name")
    open(z, "wb").write(raw.replace(b"Q.vgm", b"\x82.vgm"))
    compare(z, [("é.vgm", 13)], "zip", lambda n: files["b.txt"])


SEVENZIP_METHODS = {"lzma2": ["-m0=lzma2", "-ms=on"], "lzma": ["-m0=lzma"], "ppmd": ["-m0=ppmd"],
                    "bcj2": ["-mf=BCJ2"], "deflate": ["-m0=deflate"], "copy": ["-m0=copy"]}


def sevenzip_check(method):
    src = os.path.join(WORK, "src")
    files = make_tree(src)
    open(os.path.join(src, "empty.dat"), "wb").close()
    files["empty.dat"] = b""
    for tag, opts in ((method, SEVENZIP_METHODS[method]),):
        z = os.path.join(WORK, f"t-{tag}.7z")
        subprocess.run(["7z", "a", "-bd", "-y", *opts, z, "."], cwd=src, check=True, capture_output=True)
        slt = subprocess.run(["7z", "l", "-slt", z], capture_output=True, check=True).stdout.decode()
        listed = []
        for block in slt.split("\n\n"):
            fields = dict(l.split(" = ", 1) for l in block.splitlines() if " = " in l)
            if "Path" in fields and "Attributes" in fields and not fields["Attributes"].startswith("D"):
                listed.append(fields["Path"])
        check(len(listed) == 4, f"{tag}: 7z lists {listed}")

        def ref(n, z=z):
            if n == "empty.dat":
                return None
            return subprocess.run(["7z", "x", "-so", z, n], capture_output=True).stdout
        compare(z, [(n, 2) for n in listed], "7z", ref)


def gzip_check():
    data = payload(40000, 4)
    d = os.path.join(WORK, "g")
    os.makedirs(d)
    named = os.path.join(d, "tune.vgm")
    open(named, "wb").write(data)
    subprocess.run(["gzip", "-k", "-9", named], check=True)
    lines = subprocess.run(["gzip", "-lN", named + ".gz"], capture_output=True, check=True).stdout.decode().splitlines()
    stored = os.path.basename(lines[-1].split()[-1])
    check(stored == "tune.vgm", f"gzip -lN gives {stored}")
    compare(named + ".gz", [(stored, 0)], "gzip", lambda n: data)
    song = os.path.join(d, "song.vgz")
    with open(song, "wb") as f:
        f.write(subprocess.run(["gzip", "-n", "-c", named], capture_output=True, check=True).stdout)
    for memory, name in ((False, os.path.join(d, "song")), (True, "gzextract_noname.bin")):
        got, r = listing(song, memory)
        check(got is not None and got[1] == [(0, len(data), 0, name)], f"gzip -n memory={memory}: {got}")
        out = os.path.join(WORK, "song.out")
        x = run("extract", song, "0", out, *(["--memory"] if memory else []))
        check(x.returncode == 0 and open(out, "rb").read() == data, f"gzip -n memory={memory}: extract")


def refused(path, command):
    for memory in ([], ["--memory"]):
        args = ["ls", path] if command == "ls" else ["extract", path, "0", os.path.join(WORK, "x.out")]
        r = run(*args, *memory)
        check(r.returncode == 1, f"{os.path.basename(path)} {command} {memory}: exit {r.returncode}")
        check(b"ERROR: AddressSanitizer" not in r.stderr and b"runtime error" not in r.stderr,
              f"{os.path.basename(path)}: sanitizer report")


def write(name, data):
    p = os.path.join(WORK, name)
    open(p, "wb").write(data)
    return p


def refusal_check():
    src = os.path.join(WORK, "src")
    files = make_tree(src)
    data = files["sub/c.bin"]
    zpath = os.path.join(WORK, "r.zip")
    subprocess.run(["zip", "-q", "-9", zpath, "sub/c.bin"], cwd=src, check=True)
    spath = os.path.join(WORK, "r.7z")
    subprocess.run(["7z", "a", "-bd", "-y", spath, "sub/c.bin"], cwd=src, check=True, capture_output=True)
    gz = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = gz.compress(data) + gz.flush()
    gzip_bytes = b"\x1f\x8b\x08\x00" + b"\0" * 6 + body + struct.pack("<II", zlib.crc32(data), len(data))

    refused(write("four.bin", b"PK\x03\x04"), "ls")
    refused(write("r.rar", b"Rar!\x1a\x07\x00" + bytes(64)), "ls")
    refused(write("empty.zip", b"PK\x05\x06" + bytes(18)), "ls")
    tail = struct.pack("<QQI", 0, 0, 0)
    refused(write("empty.7z", b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail), "ls")
    for name, blob, command in (("zip", open(zpath, "rb").read(), "ls"), ("7z", open(spath, "rb").read(), "ls"),
                                ("gz", gzip_bytes, "extract")):
        for cut in (10, len(blob) // 2, len(blob) - 1):
            refused(write(f"cut{cut}.{name}", blob[:cut]), command)

    # A flipped data byte: listed, but the CRC check on close refuses the member.
    raw = bytearray(open(zpath, "rb").read())
    raw[30 + len("sub/c.bin") + 100] ^= 0x55
    refused(write("flipped.zip", bytes(raw)), "extract")
    check(run("ls", os.path.join(WORK, "flipped.zip")).returncode == 0, "flipped zip still lists")

    short = gzip_bytes[:-4] + struct.pack("<I", len(data) - 1)
    refused(write("past.gz", short), "extract")
    refused(write("fname.gz", b"\x1f\x8b\x08\x08" + b"\0" * 6 + b"abcdefghijklmnop"), "ls")
    refused(write("xlen.gz", b"\x1f\x8b\x08\x04" + b"\0" * 6 + b"\xff\xff" + bytes(40)), "ls")
    refused(write("huge.gz", gzip_bytes[:-4] + struct.pack("<I", 0xFFFFFFF0)), "extract")

    # A deflate stream that ends before ISIZE: true, with a zero tail.
    longer = write("longer.gz", gzip_bytes[:-4] + struct.pack("<I", len(data) + 100))
    for memory in ([], ["--memory"]):
        out = os.path.join(WORK, "longer.out")
        r = run("extract", longer, "0", out, *memory)
        check(r.returncode == 0 and open(out, "rb").read() == data + bytes(100), f"longer gzip {memory}")


try:
    if CHECK.startswith("7z-"):
        sevenzip_check(CHECK[3:])
    else:
        {"zip": zip_check, "gzip": gzip_check, "refusals": refusal_check}[CHECK]()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
