#!/usr/bin/env python3
"""Checks sfz-dump's file modes end to end: crafted files through the preprocessor
and the reader, and every instrument of a General MIDI sound font converted to SFZ,
read region by region against a reader written here.
Usage: sfz_file_test.py <sfz-dump> <crafted files folder>"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

dump, files_dir = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([dump, *args], capture_output=True)
    return p.returncode, p.stdout.decode("latin-1")


def fields(text):
    out = {}
    for line in text.splitlines():
        if "=" in line and not re.match(r"(log|plog|perr): ", line):
            k, v = line.split("=", 1)
            out[k] = v
    return out


def prefixed(text, prefix):
    return [l[len(prefix):] for l in text.splitlines() if l.startswith(prefix)]


def per_file(text):
    """Output of a several-file run, split at its "file=" lines."""
    out, current = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith("file="):
            current = line[5:].rstrip("\n")
            out[current] = ""
        elif current is not None:
            out[current] += line
    return out


tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
try:
    kit = os.path.join(tmp, "kit")
    shutil.copytree(files_dir, kit)
    tone = os.path.join(kit, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", tone, "synth", "0.1", "sine", "440", "vol",
                    "0.5"], check=True)
    main = os.path.join(kit, "kit.sfz")

    # Preprocessing: defines, an include from a subfolder whose include is found
    # beside the main file, comments gone.
    rc, out = run("--preprocess", main)
    f = fields(out)
    check(rc == 0 and f.get("result") == "1" and f.get("encoding") == "11", "kit preprocesses as ASCII")
    text = f.get("text", "")
    check("volume=-6" in text and "#define" not in text and "/*" not in text, f"defines and comments ({text})")
    check("<curve> curve_index=7" in text, "the nested include is looked up in the main folder")
    check(prefixed(out, "plog: ")[1:] == [f'sfz #include "{kit}/included/layers.sfz"', f'sfz #include "{kit}/curves.sfz"'],
          f"include log lines ({prefixed(out, 'plog: ')})")

    rc, out = run("--preprocess", os.path.join(kit, "latin1.sfz"))
    f = fields(out)
    check(f.get("encoding") == "12", "Latin-1 file")
    check(f"{kit}/latin1.sfz binary detected! off:19 = 46" in prefixed(out, "plog: "), "binary offset and next byte")
    check("Will use: WINDOWS_LATIN/CP_ACP encoding" in prefixed(out, "plog: "), "Windows Latin chosen")

    rc, out = run("--define", "$X=\u00e9", "--preprocess", os.path.join(kit, "cycle.sfz"))
    check(fields(out).get("encoding") == "0", "a UTF-8 define value makes the file UTF-8")
    check(f"{kit}/cycle.sfz defines uses UTF8, parsing whole file as such!" in prefixed(out, "plog: "),
          "UTF-8 define log line")
    check(prefixed(out, "perr: ") == [f"#include depth limit reached: {kit}/cycle.sfz"], "a self-include stops")

    # Opening.
    rc, out = run(main)
    f = fields(out)
    expected = {
        "open": "1", "file.encoding": "11", "summary.regions": "3", "summary.globals": "1", "summary.groups": "1",
        "summary.masters": "1", "summary.curves": "1", "summary.sampleFiles": "1", "summary.sw_default": "24",
        "summary.sw_lowest": "24", "summary.sw_highest": "25", "pedal.sustain.threshold": "0.007874016",
        "index.attack[36]": "0", "index.attack[60]": "1", "index.release[64]": "2", "index.startCC[64]": "2",
        "index.keyswitch[25]": "0,1", "index.group[3].polyphony": "4", "keyswitch[24].keys": "36-60",
        "keyswitch[24].label": "Sustain", "keyswitch[255].keys": "60-72", "region[0].volume": "-6",
        "region[2].tune": "5", "region[2].trigger": "5", "region[2].source": tone,
    }
    for k, v in expected.items():
        check(f.get(k) == v, f"kit {k}={v} (got {f.get(k)})")
    check("index.release[63]" not in f and "region[2].group" not in f, "release keys from 64; the master drops the group")
    check(prefixed(out, "log: ") == ["group(3) polyphony discrepancy detected: 4 vs 6"],
          f"kit log ({prefixed(out, 'log: ')})")

    # Every section kind and modulator family against the dump checked in beside it.
    rc, out = run(os.path.join(kit, "all-sections.sfz"))
    want = open(os.path.join(files_dir, "all-sections.dump"), encoding="latin-1").read()
    check(rc == 0 and out == want, "all-sections dump unchanged")
    if out != want:
        import difflib
        print("".join(list(difflib.unified_diff(want.splitlines(True), out.splitlines(True)))[:40]))

    # The effect and modulation-target tables.
    rc, out = run("--table", "effect")
    check(rc == 0 and len(out.splitlines()) == 34, f"34 effect opcodes ({len(out.splitlines())})")
    rc, out = run("--table", "targets")
    targets = {l.split()[0]: l.split()[1:] for l in out.splitlines()}
    check(len(targets) == 20, f"20 target words ({len(targets)})")
    for word, code in (("amplitude", "0"), ("pan", "256"), ("width", "512"), ("volume", "768"), ("pitch", "1024"),
                       ("decim", "1280"), ("bitred", "1536"), ("ampeg", "1792"), ("cutoff", "196609"),
                       ("resonance", "196865")):
        check(targets.get(word, [None])[0] == code, f"target {word} is {code} ({targets.get(word)})")
    check(targets.get("depth_lfo&") == ["4294836483", "3", "1", "-2", "0.01"], f"depth_lfo& row ({targets.get('depth_lfo&')})")

    rc, out = run(os.path.join(kit, "missing.sfz"))
    check(fields(out).get("open") == "0" and prefixed(out, "log: ") == [f"{kit}/missing.sfz cannot be found!"],
          "a missing file fails with its message")
    check(run("--define", "novalue", main)[0] == 1 and run("--bogus", main)[0] == 1, "usage errors")

    # A General MIDI sound font converted to SFZ.
    sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2"
    if shutil.which("polyphone") and os.path.exists(sf2):
        conv = os.path.join(tmp, "gm")
        os.makedirs(conv)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(["polyphone", "-3", "-i", sf2, "-d", conv], env=env, capture_output=True, timeout=300)
        sfz_files = sorted(os.path.join(root, n) for root, _, names in os.walk(conv) for n in names
                           if n.endswith(".sfz"))
        check(len(sfz_files) == 136, f"136 converted files (got {len(sfz_files)})")
        rc, out = run(*sfz_files)
        outputs = per_file(out)
        total = 0
        for path in sfz_files:
            got = fields(outputs.get(path, ""))
            check(got.get("open") == "1", f"{path} opens")
            check(prefixed(outputs.get(path, ""), "log: ") == [], f"{path} opens with an empty parse log")
            # Decay by key number lands under controller 133.
            text_values = sorted(float(v) for v in re.findall(r"ampeg_decaycc133=(\S+)", open(path, encoding="latin-1").read()))
            got_values = sorted(float(v) for k, v in got.items() if k.endswith(".ampeg.decayCC[133].depth"))
            if text_values:
                check(sorted(set(got_values)) == sorted(set(text_values)), f"{path}: ampeg_decaycc133 under 133")
            # Our own reader: comments out, headers split, group inheritance.
            text = re.sub(r"//[^\n]*", "", open(path, encoding="latin-1").read())
            parts = re.split(r"<([^>]*)>", text)
            group, regions = {}, []
            for i in range(1, len(parts) - 1, 2):
                ops = dict(re.findall(r"(\w+)=(.*?)(?=\s+\w+=|\s*$)", parts[i + 1].strip(), re.S))
                if parts[i] in ("group", "global", "master"):
                    group = ops
                elif parts[i] == "region":
                    regions.append({**group, **ops})
            total += len(regions)
            check(got.get("summary.regions") == str(len(regions)),
                  f"{path}: {len(regions)} regions (got {got.get('summary.regions')})")
            folder = os.path.dirname(path)
            samples = set()
            for i, ops in enumerate(regions):
                pre = f"region[{i}]."
                for key, default in (("lokey", "0"), ("hikey", "127"), ("pitch_keycenter", "60")):
                    want = ops.get(key, default)
                    check(got.get(pre + key, default) == want, f"{path} region {i} {key}={want}")
                sample = folder + "/" + ops["sample"].strip().replace("\\", "/")
                samples.add(sample)
                check(got.get(pre + "source") == sample, f"{path} region {i} sample {sample} ({got.get(pre + 'source')})")
            check(got.get("summary.sampleFiles") == str(len(samples)), f"{path}: each of {len(samples)} samples once")
        check(total == 2063, f"2063 regions (got {total})")
        poly = fields(outputs.get(os.path.join(os.path.dirname(sfz_files[0]), "Poly Synth.sfz"), ""))
        check(poly.get("region[0].loop_mode") == "2", "Poly Synth loops through its group")
        check(poly.get("region[0].filter[0].cutoff") == "579", "Poly Synth's own cutoff wins over the group's")
        check(poly.get("region[0].egs[16384].targets[196609].depth") == "4162", "Poly Synth filter envelope depth")
        check(poly.get("region[0].lfos[16384].targets[196609].depth") == "3093", "Poly Synth filter LFO depth")
        check(abs(float(poly.get("region[0].ampeg.sustain", "0")) - 0.860994) < 1e-6, "Poly Synth sustain")
        check(poly.get("region[0].effectSlice") == "7", "Poly Synth effect slice: effect2, then effect1")
    else:
        print("polyphone or the GM sound font is missing; converted files not checked")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
