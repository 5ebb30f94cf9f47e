#!/usr/bin/env python3
"""Checks sfz-dump end to end: the default region, the opcode table, bodies with
real sample files, and the region bodies of a converted General MIDI sound font.
Usage: sfz_dump_test.py <sfz-dump> <bodies folder>"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

dump, bodies_dir = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([dump, *args], capture_output=True, text=True)
    return p.returncode, p.stdout


def fields(text):
    out = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith("log: "):
            k, v = line.split("=", 1)
            out[k] = v
    return out


def logs(text):
    return [l[5:] for l in text.splitlines() if l.startswith("log: ")]


# Default region.
rc, out = run("--default")
f = fields(out)
check(rc == 0, "--default exits 0")
expected = {"lokey": "0", "hikey": "127", "lovel": "0.007874016", "hivel": "1.0000001", "hirand": "1.0000001",
            "pitch_keycenter": "60", "bend_up": "200", "bend_down": "-200", "amplitude": "1", "width": "1",
            "polyphony": "4294967295", "off_by": "4294967295", "loop_mode": "4", "end": "4294967295",
            "off_time": "0.006", "amplitudeMod": "1", "eq[1].cutoff": "500", "eq[2].cutoff": "5000",
            "filter[0].type": "4", "ampeg.decay_shape": "-10.3616"}
for k, v in expected.items():
    check(f.get(k) == v, f"default {k}={v} (got {f.get(k)})")
for k, v in f.items():
    if k.endswith("Mod") and k != "amplitudeMod" and "." not in k:
        check(v == "0", f"default {k}=0")

# The region opcode table.
rc, out = run("--table", "region")
lines = out.splitlines()
names = [l.split()[0] for l in lines]
check(rc == 0 and len(lines) == 290, f"290 table lines (got {len(lines)})")
check(len(set(names)) == len(names), "no table name twice")
maps = sum(1 for l in lines if l.split()[1] == "CCMapParser")
xf = sum(1 for l in lines if l.split()[1] == "CCMapParserT")
check((len(lines) - maps - xf, maps, xf) == (156, 130, 4), f"156/130/4 entries (got {len(lines)-maps-xf}/{maps}/{xf})")

# Usage errors.
check(run()[0] == 1, "no arguments is a usage error")
check(run("--region")[0] == 1, "--region without a body is a usage error")
check(run("--offsets", "x", "--region", "lokey=1")[0] == 1, "bad offsets are a usage error")

# Bodies, offsets and logs.
rc, out = run("--offsets", "1,-2,0,0", "--region", "lokey=60 sw_lokey=60")
f = fields(out)
check(f.get("lokey") == "70" and "sw_lokey" in f and f["sw_lokey"] == "60", "offsets apply to lokey only")
rc, out = run("--region", "amplitude_smoothcc7=20 pitch=50 lochan=17")
f = fields(out)
check(f.get("amplitudeCC[7].smooth") == "0.02", "smoothcc in seconds")
check(f.get("opcodeLevel") == "2" and f.get("controllersUsed") == "7", "level and controllers")
check(logs(out) == ["<#1> Bad value : lochan=17"], f"bad value log (got {logs(out)})")
rc, out = run("--region", "sample=ab")
check(logs(out) == ["sample=ab too small right side"], f"short sample log (got {logs(out)})")


# A real WAV with a sampler chunk: loop 1000-1999, unity note 38.
def write_wav(path, frames=4000, loop=(1000, 1999), unity=38):
    data = b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(frames))
    fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
    smpl = struct.pack("<9I", 0, 0, 22676, unity, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, loop[0], loop[1], 0, 0)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"smpl" + struct.pack("<I", len(smpl)) + smpl
    chunks += b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
try:
    os.makedirs(os.path.join(tmp, "kit"))
    wav = os.path.join(tmp, "kit", "My Tone.wav")
    write_wav(wav)
    rc, out = run("--folder", tmp, "--region", "sample=kit\\My Tone.wav pitch_keycenter=sample lokey=40")
    f = fields(out)
    check(f.get("source") == wav and f.get("region_label") == wav, f"source and label are the path ({f.get('source')})")
    check(f.get("end") == "4000", f"end is the frame count ({f.get('end')})")
    check(f.get("loop_start") == "1000" and f.get("loop_end") == "2000", "the file's loop, exclusive end")
    check(f.get("loop_mode") == "2", "a file loop makes the region loop")
    check(f.get("pitch_keycenter") == "38", f"pitch_keycenter=sample takes the root key ({f.get('pitch_keycenter')})")
    check(f.get("lokey") == "40" and logs(out) == [], f"no log for a real sample ({logs(out)})")

    # Every fixture body parses without a crash.
    for name in sorted(os.listdir(bodies_dir)):
        rc, out = run("--folder", tmp, "--regions-from", os.path.join(bodies_dir, name))
        check(rc == 0, f"fixture {name} exits 0")

    # Region bodies of a General MIDI sound font converted to SFZ.
    sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2"
    if shutil.which("polyphone") and os.path.exists(sf2):
        conv = os.path.join(tmp, "gm")
        os.makedirs(conv)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(["polyphone", "-3", "-i", sf2, "-d", conv], env=env, capture_output=True, timeout=300)
        sfz_files = []
        for root, _, files in os.walk(conv):
            sfz_files += [os.path.join(root, n) for n in files if n.endswith(".sfz")]
        check(len(sfz_files) == 136, f"136 converted files (got {len(sfz_files)})")
        # Every converted file sits in one folder, so one run reads all their regions.
        regions = []  # (file, body, folder)
        for path in sorted(sfz_files):
            text = open(path, encoding="latin-1").read()
            text = re.sub(r"//[^\n]*", "", text)
            # Bodies of <region> sections; inherited group and global opcodes are not part of them.
            parts = re.split(r"<([^>]*)>", text)
            regions += [(path, " ".join(parts[i + 1].split()), os.path.dirname(path))
                        for i in range(1, len(parts) - 1, 2) if parts[i] == "region"]
        total = len(regions)
        folders = {folder for _, _, folder in regions}
        check(len(folders) == 1, f"one folder of converted files (got {len(folders)})")
        listing = os.path.join(tmp, "bodies.txt")
        with open(listing, "w", encoding="latin-1") as out:
            out.write("\n".join(body for _, body, _ in regions) + "\n")
        folder = folders.pop() if folders else tmp
        rc, out = run("--folder", folder, "--regions-from", listing)
        f = fields(out)
        for i, (path, body, _) in enumerate(regions):
            ops = dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", body))
            pre = f"region[{i}]."
            for key in ("lokey", "hikey", "pitch_keycenter"):
                if key in ops and ops[key].isdigit():
                    got = f.get(pre + key, {"lokey": "0", "hikey": "127", "pitch_keycenter": "60"}[key])
                    check(got == ops[key], f"{path} region {i} {key}={ops[key]} (got {got})")
            if "tune" in ops:
                got = f.get(pre + "tune", "0")
                check(float(got) == float(ops["tune"]), f"{path} region {i} tune {ops['tune']} (got {got})")
            if "sample" in ops:
                want = os.path.normpath(os.path.join(folder, ops["sample"].replace("\\", "/")))
                got = f.get(pre + "source", "")
                check(os.path.normpath(got) == want, f"{path} region {i} sample {want} (got {got})")
        for line in logs(out):
            check(re.match(r"<#\d+> Unknown Opcode: (ampeg_|fileg_|pitcheg_|amplfo_|fillfo_|pitchlfo_|eg|lfo|var)", line),
                  f"unexpected log line {line}")
        check(total == 2063, f"2063 regions (got {total})")
    else:
        print("polyphone or the GM sound font is missing; converted bodies not checked")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
