#!/usr/bin/python3
"""End-to-end checks of libCastine through castine-probe.

usage: castine_probe_check.py GROUP PROBE LIBRARY PLUGIN_DIR FIXTURES

Every probe run gets a fresh HOME and system folder (".config" naming the library,
Plugins/ holding ProbeSine and ProbeDelay), so logs and catalogues never leak
between runs.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

# Other probe scripts import this module for its staging and helpers; they pass the
# same arguments after their own group name.
GROUP, PROBE, LIBRARY, PLUGINS, FIXTURES = sys.argv[1:6]
PRODUCTS = os.path.join(FIXTURES, "products")
EVENTS = os.path.join(FIXTURES, "events")
# Frames the engine's output trails the host's: the engine renders in groups of 4.
DELAY = 3
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Run:
    def __init__(self, rc, out, err, home):
        self.rc, self.out, self.err, self.home = rc, out, err, home
        self.keys = {}
        for line in out.splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                self.keys[k] = v

    def __getitem__(self, key):
        return self.keys.get(key)

    def log(self):
        path = os.path.join(self.home, ".config/Tessiv/Castine/CastineEngine_castine-probe.log")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def stage():
    root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    home = os.path.join(root, "home")
    system = os.path.join(root, "system")
    os.makedirs(home)
    os.makedirs(os.path.join(system, "Plugins"))
    for name in ("ProbeSine.so", "ProbeDelay.so"):
        shutil.copy(os.path.join(PLUGINS, name), os.path.join(system, "Plugins", name))
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": LIBRARY}, f)
    return root, home, system


def probe(*args, timeout=300, env_extra=None):
    root, home, system = stage()
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           "castine-probe.lsan"), **(env_extra or {}))
    p = subprocess.run([PROBE] + [str(a) for a in args], env=env, capture_output=True, text=True,
                       timeout=timeout, cwd=root)
    run = Run(p.returncode, p.stdout, p.stderr, home)
    run.root = root
    if p.stderr.strip():
        print(p.stderr[-4000:])
    return run


def product(name):
    return os.path.join(PRODUCTS, name)


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    fmt, channels, rate = struct.unpack_from("<HHI", data, 20)
    assert data[:4] == b"RIFF" and fmt == 3, "float WAV expected"
    samples = np.frombuffer(data, dtype="<f4", offset=44)
    return rate, samples.reshape(-1, channels)


def peak_hz(signal, rate):
    window = np.hanning(len(signal))
    spectrum = np.abs(np.fft.rfft(signal * window, n=1 << 20))
    return np.argmax(spectrum) * rate / (1 << 20)


def group_entry():
    nm = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True, text=True)
    symbols = [l.split()[-1] for l in nm.stdout.splitlines() if l.strip()]
    functions = [s for s in symbols if not s.startswith("CASTINE_")]
    check(functions == ["castineOpcode@@CASTINE_2.0"], "one export: %s" % functions)

    info = probe("info")
    check(info.rc == 0, "info exit %s" % info.rc)
    check(info["version"] == "2124", "version %s" % info["version"])
    check(info["details"] == "Castine Engine v2.124 (linux x86_64)", "details %s" % info["details"])
    check(info["symbol_version"] == "CASTINE_2.0", "symbol_version %s" % info["symbol_version"])

    sine = ["--product", product("probe-sine")]
    cases = [
        (["raw", 7], "3"), (["raw", 41], "3"), (["raw", 45], "3"),
        (["raw", 36], "1"), (["raw", 36, "--engine"] + sine, "0"),
        (["raw", 28], "1"), (["raw", 28, "--engine"] + sine, "3"),
        (["raw", 19], "2"), (["raw", 19, "--ptr", "buf:16", "--index", 16], "1"),
        (["raw", 40], "1"), (["raw", 40, "--engine"] + sine, "2"),
        (["raw", 18, "--engine"] + sine, "2"), (["raw", 18, "--engine", "--ptr", "buf:8"] + sine, "2"),
        (["raw", 8, "--index", 2, "--ptr", "buf:32"], "2"), (["raw", 8, "--index", 0], "2"),
        (["raw", 14, "--index", 7], "0"),
        (["raw", 16, "--ptr", "buf:4"], "1"),
        (["raw", 24], "1"), (["raw", 26], "1"), (["raw", 10], "1"),
        (["raw", 23, "--engine", "--index", 2, "--ptr", "str:x", "--ptrb", "buf:8"] + sine, "2"),
    ]
    for args, rc in cases:
        r = probe(*args)
        check(r.rc == 0 and r["rc"] == rc, "%s -> rc %s (want %s, exit %s)" % (args, r["rc"], rc, r.rc))
    # A throw inside an opcode is a failed call with one line; the engine still goes.
    for chosen, said in (("40", "castineOpcode 40: thrown for the test"),
                         ("40:other", "castineOpcode 40: an unknown exception")):
        r = probe("raw", 40, "--engine", "--ptr", "str:x.sfz", *sine,
                  env_extra={"TESSIV_TEST_OPCODE_THROWS": chosen})
        log = r.log() or ""
        check(r.rc == 0 and r["rc"] == "2", "op 40 throwing %s -> rc %s (exit %s)" % (chosen, r["rc"], r.rc))
        check(log.count(said) == 1 and "Engine importFile" not in log,
              "op 40 throwing %s: one line, no import: %s" % (chosen, log[-800:]))
    r = probe("raw", 8, "--index", 0, "--ptr", "buf:32")
    check(r["ptr_hex"] == "32313234" + "0" * 56, "op 8 version text %s" % r["ptr_hex"])
    r = probe("raw", 8, "--index", 1, "--ptr", "buf:128")
    text = bytes.fromhex(r["ptr_hex"] or "")
    check(text.rstrip(b"\0") == b"Castine Engine v2.124 (linux x86_64)" and len(text) == 128,
          "op 8 details %r" % text[:40])


def group_create():
    r = probe("create", "--product", product("probe-sine"), "--kind", "0xFA92")
    check(r.rc == 0, "create exit %s" % r.rc)
    for key in ("rc9", "rc11", "rc13", "rc10"):
        check(r[key] == "0", "%s=%s" % (key, r[key]))
    log = r.log() or ""
    check("Castine VST3.x plugin v2.124" in log and "Engine I/O : (0,2)" in log, "host text / I/O in the log")
    check(log.endswith("@"), "log closed with @")
    # The streamer and the sample buffer heap start and stop with the library.
    for text in ("Streamer::Streamer()", "SampleBufferHeap ctor",
                 "SampleBufferHeap::setMaximumAllocMB set to :2048 (2147483648 bytes)",
                 "Streamer::Entry die set done!", "SampleBufferHeap stats counter:"):
        check(text in log, "streaming line %r" % text)
    check("leak:" not in log, "no stream memory leak line")

    r = probe("create", "--product", product("probe-sine"), "--engines", 2)
    log = r.log() or ""
    check(r.rc == 0, "two engines exit %s" % r.rc)
    check(log.count(" Engine::open() in") == 2, "two opens")
    check(log.count(" BUILT:") == 1, "library started once")
    check(log.count("Factory::destroy() in") == 1, "library stopped once")

    r = probe("create", "--product", product("probe-sine"), "--kind", "0x1234")
    check("* Wrapper Out of Date! *" in (r.log() or ""), "unknown host kind text")

    r = probe("create", "--product", product("probe-sine"), "--kind", "0xFA95")
    check(r.rc == 0 and r.log() is None, "no log file for the no-log host kind")

    r = probe("create", "--product", product("probe-sine"), "--engines", 2, "--destroy-twice")
    check(r["rc10"] == "0" and r["rc10_again"] == "2", "destroy twice: %s %s" % (r["rc10"], r["rc10_again"]))
    check("NOT FOUND!!!" in (r.log() or ""), "NOT FOUND line")

    r = probe("create", "--product", product("probe-sine"), "--repeat", 100)
    check(r.rc == 0 and r["rc10"] == "0", "100 start/stop rounds exit %s" % r.rc)


def group_refuse():
    missing = os.path.join(PRODUCTS, "no-such-product")
    for folder in (missing, "x", product("probe-noslots")):
        r = probe("create", "--product", folder)
        check(r["rc9"] == "2" and r.rc == 3, "%s refused: rc9=%s" % (folder, r["rc9"]))
        log = r.log() or ""
        check("messageDialog: main app dismissed modal title:" in log, "%s: dialog answered" % folder)
        check("Factory::destroy() in" in log and log.endswith("@"), "%s: library stopped" % folder)
    for args in (["--outs", 3], ["--ins", 33]):
        r = probe("create", "--product", product("probe-sine"), *args)
        check(r["rc9"] == "2", "%s refused at open: %s" % (args, r["rc9"]))
    for args in (["--sr", 0], ["--max-block", 20000]):
        r = probe("create", "--product", product("probe-sine"), *args)
        check(r["rc11"] == "2" and r["rc10"] == "0", "%s refused by settings: %s" % (args, r["rc11"]))
    r = probe("create", "--product", product("probe-sine"), "--max-block", 100)
    check("hostMaxBs:100 padded to 112" in (r.log() or ""), "block padding logged")


def render(*extra, out=None):
    args = ["render", "--product", product("probe-sine"), "--max-block", 128]
    if out:
        args += ["--out", out]
    return probe(*(args + list(extra)))


def group_render():
    tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    wav = os.path.join(tmp, "a.wav")
    r = render("--events", os.path.join(EVENTS, "a440-level.txt"), "--get-param", 256, out=wav)
    check(r.rc == 0, "render exit %s" % r.rc)
    # The engine's output trails the host's by DELAY frames.
    expect = {"mxcsr_changed": "0", "ch0_first_nonzero": str(12000 + DELAY), "ch0_peak": "0.250000",
              "param256": "0.500000", "param256_name": "Level", "untouched_calls": "0", "nonzero_rc": "0"}
    for k, v in expect.items():
        check(r[k] == v, "%s=%s want %s" % (k, r[k], v))
    rate, audio = read_wav(wav)
    ch0 = audio[:, 0]
    ch0 = ch0[DELAY:]
    check(np.all(ch0[:12000] == 0) and np.all(ch0[36000:] == 0), "silence outside the note")
    check(abs(ch0[12000] - 0.25) < 1e-6, "onset sample %f" % ch0[12000])
    check(abs(np.max(np.abs(ch0[23936:36000])) - 0.125) < 1e-6, "halved level %f" % np.max(np.abs(ch0[23936:36000])))
    hz = peak_hz(ch0[12000:23936], rate)
    check(abs(hz - 440.0) <= 1.0, "pitch %.2f Hz" % hz)

    r = render("--events", os.path.join(EVENTS, "a440-level.txt"), "--host-ftz")
    check(r["mxcsr_changed"] == "0", "host FTZ kept")
    check("ProbeSine mxcsr FTZ=1 DAZ=1" in (r.log() or ""), "engine block runs with FTZ and DAZ")

    # The same note by every process path gives the same samples.
    base = os.path.join(tmp, "base.wav")
    render("--events", os.path.join(EVENTS, "a440.txt"), out=base)
    _, reference = read_wav(base)
    for extra in (["--op", 31], ["--op", 15], ["--list-events"]):
        path = os.path.join(tmp, "alt.wav")
        r = render("--events", os.path.join(EVENTS, "a440.txt"), *extra, out=path)
        _, other = read_wav(path)
        check(r.rc == 0 and other.shape == reference.shape and np.array_equal(other, reference),
              "%s reproduces the op-42 render" % extra)
    r = render("--events", os.path.join(EVENTS, "a440-inf.txt"), "--list-events")
    check(r["ch0_first_nonzero"] == "-1", "+Inf annex skipped: %s" % r["ch0_first_nonzero"])


def group_blocks():
    tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    base = os.path.join(tmp, "base.wav")
    render("--events", os.path.join(EVENTS, "a440.txt"), out=base)
    _, reference = read_wav(base)

    odd = os.path.join(tmp, "odd.wav")
    r = probe("render", "--product", product("probe-sine"), "--max-block", 130, "--block", 130,
              "--events", os.path.join(EVENTS, "a440.txt"), "--out", odd)
    check(r["ch0_first_nonzero"] == str(12000 + DELAY), "adapted onset %s" % r["ch0_first_nonzero"])
    check((r.log() or "").count("buffer adapting! remIns: 2 bs:130") == 1, "adapter logged once")
    _, adapted = read_wav(odd)
    check(np.array_equal(adapted, reference), "130-frame blocks render the 128-frame bytes")

    r = probe("render", "--product", product("probe-sine"), "--max-block", 128, "--block", "random:7",
              "--events", os.path.join(EVENTS, "a440.txt"))
    check(r["nonzero_rc"] == "0", "random blocks rc")
    onset = int(r["ch0_first_nonzero"] or -1)
    check(onset == 12000 + DELAY, "random blocks onset %d" % onset)

    r = probe("render", "--product", product("probe-sine"), "--max-block", 128, "--block", 256,
              "--seconds", 0.1)
    check(r["untouched_calls"] == "19", "oversized blocks untouched: %s" % r["untouched_calls"])
    check((r.log() or "").count(" BAD sampleFrames:256 max:128") == 1, "one BAD sampleFrames line")

    r = render("--events", os.path.join(EVENTS, "a440.txt"), "--count-override", 5000)
    check(r.rc == 0, "block count 5000 clamped, exit %s" % r.rc)
    r = render("--events", os.path.join(EVENTS, "burst-3000.txt"), "--list-events", "--seconds", 0.05)
    check(r.rc == 0, "3000 list events in one block, exit %s" % r.rc)


def group_fx():
    r = probe("create", "--product", product("probe-fx"))
    check(r["latency_frames"] == "64" and r["latency_ms"] == "1.333333",
          "latency %s %s" % (r["latency_frames"], r["latency_ms"]))
    r = probe("render", "--product", product("probe-fx"), "--max-block", 128,
              "--events", os.path.join(EVENTS, "a440.txt"))
    check(r["ch0_first_nonzero"] == str(12064 + DELAY), "delayed onset %s" % r["ch0_first_nonzero"])


if __name__ == "__main__":
    {"entry": group_entry, "create": group_create, "refuse": group_refuse, "render": group_render,
     "blocks": group_blocks, "fx": group_fx}[GROUP]()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")
