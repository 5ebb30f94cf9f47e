#!/usr/bin/env python3
"""Chip-music files imported into the staged quorvella Daskell through castineOpcode
(castine-probe render --import): the product sends them to the synth's file
reference, which plays them on its media chip.
Usage: castine_probe_media.py GROUP PROBE STAGE WAVCHECK CHIPMUSIC"""
import gzip
import importlib.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import SLOWDOWN, make_root  # noqa: E402

GROUP, PROBE, STAGE, WAVCHECK, CHIPMUSIC = sys.argv[1:6]
TMP = tempfile.mkdtemp(prefix="daskell-media-", dir=os.environ.get("TMPDIR") or None)
LSAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "castine-probe.lsan")
failures = []


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


wavcheck = load("wavcheck", WAVCHECK)
chipmusic = load("chipmusic", CHIPMUSIC)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def write(name, data):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def opll_tune(fnum, seconds_on=1.0, seconds_total=1.5):
    """A YM2413 user instrument (modulator silent at total level 63) keyed on at 0 s."""
    regs = [(0x00, 0x21), (0x01, 0x21), (0x02, 0x3F), (0x03, 0x00), (0x04, 0xF0), (0x05, 0xF0), (0x06, 0x0F),
            (0x07, 0x0F), (0x30, 0x00), (0x10, fnum & 0xFF), (0x20, 0x18 | fnum >> 8)]
    lines = ["format vgm", "header ym2413=3579545", 'gd3 track="A" game="Tuning"']
    lines += ["w ym2413 0x%02x 0x%02x" % r for r in regs]
    on = int(seconds_on * 44100)
    lines += ["wait %d" % on, "w ym2413 0x20 0x%02x" % (0x08 | fnum >> 8),
              "wait %d" % (int(seconds_total * 44100) - on), "end"]
    return chipmusic.build("\n".join(lines) + "\n")


A440 = opll_tune(290)
A660 = opll_tune(435)


def render(path, name, seconds=1.5, rate=48000, refused=False):
    """(process, rate, audio[frames, 2]) of a render with the file imported; a refused
    import answers 5, so the probe exits 3."""
    root = make_root(STAGE, TMP)
    wav = os.path.join(root.base, name + ".wav")
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    p = subprocess.run([PROBE, "render", "--product", root.product, "--sr", str(rate), "--max-block", "256",
                        "--seconds", str(seconds), "--import", path, "--out", wav],
                       env=env, capture_output=True, text=True, timeout=110 * SLOWDOWN, cwd=root.base)
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "%s: sanitizer report %s" %
          (name, p.stderr[-2000:]))
    check(p.returncode == (3 if refused else 0), "%s: render exit %s" % (name, p.returncode))
    check(("rc40=5" if refused else "rc40=0") in p.stdout.splitlines(), "%s: import answered %s" %
          (name, [x for x in p.stdout.splitlines() if x.startswith("rc40=")]))
    log = os.path.join(root.home, ".config", "Tessiv", "Castine", "CastineEngine_castine-probe.log")
    p.engine_log = open(log, errors="replace").read() if os.path.exists(log) else ""
    if not os.path.exists(wav):
        return p, rate, np.zeros((1, 2))
    got, audio = wavcheck.read_wav(wav)
    return p, got, audio


def window_db(signal, rate, start, length=0.01):
    return wavcheck.rms_db(wavcheck.segment(signal, rate, start, start + length))


def group_tune():
    """440 Hz at three rates; steady while keyed, 40 dB down soon after the release."""
    plain = write("a440-opll.vgm", A440)
    for rate in (48000, 44100, 96000):
        _, got, audio = render(plain, "a440-%d" % rate, rate=rate)
        check(got == rate, "WAV rate %s for %s" % (got, rate))
        for c in range(2):
            part = wavcheck.segment(audio[:, c], got, 0.1, 0.9)
            hz = wavcheck.peak_hz(part, got)
            check(abs(wavcheck.cents(hz, 440.0)) <= 2.0, "%d Hz ch%d: %.3f Hz" % (rate, c, hz))
            check(wavcheck.peak_db(part) > -40.0, "%d Hz ch%d: level %.1f dBFS" % (rate, c, wavcheck.peak_db(part)))
        levels = [window_db(audio[:, 0], got, t) for t in np.arange(0.1, 0.98, 0.02)]
        check(max(levels) - min(levels) <= 1.0, "%d Hz: level moves %.2f dB while keyed" %
              (rate, max(levels) - min(levels)))
        check(window_db(audio[:, 0], got, 1.05) <= levels[0] - 40.0,
              "%d Hz: %.1f dB at 1.05 s against %.1f keyed" % (rate, window_db(audio[:, 0], got, 1.05), levels[0]))


def group_containers():
    """VGZ, and the first song of a zip and of a 7z pack, render like the plain file;
    an OPL2 DRO plays 440 Hz."""
    plain = write("a440-opll.vgm", A440)
    _, rate, reference = render(plain, "plain", seconds=0.3)
    check(wavcheck.peak_db(reference[:, 0]) > -40.0, "the plain file sounds")
    write("a660-opll.vgm", A660)
    vgz = write("a440-opll.vgz", chipmusic.gzipped(A440))
    pack = os.path.join(TMP, "pack.zip")
    subprocess.run(["zip", "-q", pack, "a440-opll.vgm", "a660-opll.vgm"], cwd=TMP, check=True)
    seven = os.path.join(TMP, "pack.7z")
    subprocess.run(["7z", "a", "-bd", "-y", seven, "a440-opll.vgm", "a660-opll.vgm"], cwd=TMP, check=True,
                   capture_output=True)
    for path in (vgz, pack, seven):
        _, _, audio = render(path, os.path.basename(path), seconds=0.3)
        check(audio.shape == reference.shape and np.array_equal(audio, reference),
              "%s renders like the plain file" % os.path.basename(path))

    dro = ["format dro", "header version=0.1"]
    dro += ["w opl2 0x%02x 0x%02x" % r for r in [(0x20, 0x21), (0x40, 0x3F), (0x60, 0xF0), (0x80, 0x0F),
                                                   (0x23, 0x21), (0x43, 0x00), (0x63, 0xF0), (0x83, 0x0F),
                                                   (0xC0, 0x00), (0xA0, 0x44), (0xB0, 0x32)]]
    dro += ["wait 1000", "w opl2 0xB0 0x12", "wait 500"]
    path = write("a440-opl2.dro", chipmusic.build("\n".join(dro) + "\n"))
    _, rate, audio = render(path, "dro", seconds=0.5)
    hz = wavcheck.peak_hz(wavcheck.segment(audio[:, 0], rate, 0.1, 0.5), rate)
    check(abs(wavcheck.cents(hz, 440.0)) <= 2.0, "OPL2 DRO at %.3f Hz" % hz)


def group_silent():
    """Files the media chip cannot play leave the output silent."""
    opn2 = chipmusic.build("format vgm\nheader ym2612=7670453\nw ym2612 0x28 0xF0\nwait 22050\n"
                           "w ym2612 0x28 0x00\nwait 100\nend\n")
    fifo = os.path.join(TMP, "fifo", "x.vgm")
    os.makedirs(os.path.dirname(fifo))
    os.mkfifo(fifo)
    packed = chipmusic.gzipped(A440)
    cut_vgz = write("cut.vgz", packed[:len(packed) // 2])
    # The OPN2 song opens (the reader takes it) and plays nothing; the others are refused.
    for path, refused in ((write("opn2.vgm", opn2), False), (write("cut.vgm", A440[:0x90]), True), (fifo, True),
                          (cut_vgz, True)):
        p, _, audio = render(path, os.path.basename(path), seconds=0.3, refused=refused)
        check(wavcheck.peak_db(audio[:, 0]) < -100.0 and wavcheck.peak_db(audio[:, 1]) < -100.0,
              "%s: %.1f dBFS" % (path, wavcheck.peak_db(audio)))
    # A path that is no file to read is refused with one line naming it and why.
    folder = os.path.join(TMP, "folder.vgm")
    os.makedirs(folder)
    device = os.path.join(TMP, "zero.vgm")
    os.symlink("/dev/zero", device)
    dangling = os.path.join(TMP, "gone.vgz")
    os.symlink(os.path.join(TMP, "nowhere"), dangling)
    for path, why in ((fifo, "is a FIFO, not a regular file"), (folder, "is a folder, not a regular file"),
                      (device, "is a character device, not a regular file"), (dangling, "is a link to a missing file")):
        refusal, _, _ = render(path, os.path.basename(path), seconds=0.1, refused=True)
        lines = [x for x in refusal.engine_log.splitlines() if x.startswith("E:")]
        check(len(lines) == 1 and lines[0].endswith("cannot import %s: %s" % (path, why)),
              "%s: one line naming it and why: %s" % (path, lines))
    # A refused file says why: the reader's reason and the import's failure reach the
    # log, and the probe prints them. A cut gzip has no trailer: its stated size is
    # whatever bytes the cut left last.
    reason = r"Media player: cannot open cut\.vgz: \S+: it is cut short or damaged \(its end states \d+ bytes"
    failed = "import of %s failed" % cut_vgz
    check(re.search(reason, p.engine_log) is not None, "cut.vgz: no reason in the engine log: %s" %
          p.engine_log[-1500:])
    check(failed in p.engine_log, "cut.vgz: no import error in the engine log")
    printed = [x for x in p.stdout.splitlines() if x.startswith("import_error=")]
    check(any(re.search(reason, x) for x in printed) and any(failed in x for x in printed),
          "cut.vgz: the probe printed %s" % printed)


def zip_of(name, members):
    path = os.path.join(TMP, name)
    with zipfile.ZipFile(path, "w") as z:
        for member, data in members:
            z.writestr(member, data)
    return path


def patched(path, name, edit):
    raw = bytearray(open(path, "rb").read())
    edit(raw)
    return write(name, bytes(raw))


def group_archives():
    """Zip archives that import nothing are refused, as the same song outside them
    would be, with one line naming the archive and the cause; ten thousand members
    still import at once."""
    small = zip_of("small.zip", [("a440.vgm", A440)])

    def over_cap(raw):
        # Only the header claims it: 300 MiB in the local and the central record.
        struct.pack_into("<I", raw, 22, 300 << 20)
        struct.pack_into("<I", raw, raw.rfind(b"PK\x01\x02") + 24, 300 << 20)

    def claims_255_mib(raw):
        # What a 259 kB bomb states: more than any real song inflates to.
        struct.pack_into("<I", raw, len(raw) - 4, 255 << 20)

    def more_members(raw):
        struct.pack_into("<HH", raw, raw.rfind(b"PK\x05\x06") + 8, 3, 3)

    def bad_crc(raw):
        # A stored member: one byte of its data changed, its stated CRC kept.
        raw[raw.find(b"Vgm ") + 0x40] ^= 0xFF

    def moved_directory(raw):
        # The directory's stated place 5 bytes in: the member is not where it says.
        struct.pack_into("<I", raw, raw.rfind(b"PK\x05\x06") + 16, 5)

    cases = [
        (patched(small, "cap.zip", over_cap), True,
         "nothing to play in song 1 of cap.zip: a440.vgm: states 314572800 bytes, over the 64 MiB cap"),
        (patched(write("bomb.vgz", chipmusic.gzipped(A440)), "bomb.vgz", claims_255_mib), True,
         "cannot open bomb.vgz: bomb: it is cut short or damaged (its end states 267386880 bytes, more than its "
         "data can hold)"),
        (patched(small, "count.zip", more_members), True,
         "cannot open count.zip: zip: its central directory holds 1 readable members of the 3 its end record counts"),
        (patched(small, "moved.zip", moved_directory), True,
         "nothing to play in song 1 of moved.zip: a440.vgm: zip: the member's data is not where the directory says"),
        (zip_of("texts.zip", [("t%05d.txt" % i, b"-") for i in range(10000)]), True,
         "cannot open texts.zip: none of its 10000 members is a song (.vgm, .vgz or .gz)"),
        (zip_of("junk.zip", [("s%05d.vgm" % i, b"junk") for i in range(10000)]), True,
         "nothing to play in song 1 of junk.zip: VGM: File too short"),
        (zip_of("empty.zip", [("a440.vgm", b"")]), True, "nothing to play in song 1 of empty.zip: VGM: File too short"),
        (patched(small, "crc.zip", bad_crc), True,
         "nothing to play in song 1 of crc.zip: a440.vgm: zip: the member's data does not match its CRC"),
        (zip_of("two.ym", [("a.ym", b"YM3!" + bytes(28)), ("b.ym", b"YM3!" + bytes(28))]), True,
         "cannot open two.ym: a YM file must be the single member of its container; this one holds 2"),
        (patched(small, "count.ym", more_members), True,
         "cannot open count.ym: zip: its central directory holds 1 readable members of the 3 its end record counts"),
    ]
    for path, refused, line in cases:
        name = os.path.basename(path)
        p, _, audio = render(path, name, seconds=0.1, refused=refused)
        said = [x for x in p.engine_log.splitlines() if "Media player:" in x]
        check(len(said) == 1 and said[0].endswith("Media player: " + line), "%s: one line: %s" % (name, said))
        check(wavcheck.peak_db(audio) < -100.0, "%s: silent" % name)
    # Each member is found again by its place: the texts before the song cost no search.
    many = zip_of("many.zip", [("t%05d.txt" % i, b"-") for i in range(10000)] + [("a440.vgm", A440)])
    p, rate, audio = render(many, "many", seconds=0.3)
    check(wavcheck.peak_db(audio[:, 0]) > -40.0, "many.zip: the song after 10000 texts sounds")
    check("Media player:" not in p.engine_log, "many.zip: no line")


def held_tone(clock_key, clock, writes, seconds=1.2):
    """A VGM whose chip, at the clock given, holds one tone from 0 s."""
    lines = ["format vgm", "header %s=%d" % (clock_key, clock), 'gd3 track="Clock" game="Clocks"']
    lines += ["w %s 0x%02x 0x%02x" % (clock_key, r, v) for r, v in writes]
    lines += ["wait %d" % int(seconds * 44100), "end"]
    return chipmusic.build("\n".join(lines) + "\n")


def ym_tone(clock, period=254, seconds=1.2):
    """A YM5 file (its header names the AY's clock) of tone A at `period`, 50 frames a second."""
    frame = "frame %02x %02x 00 00 00 00 00 3e 0f" % (period & 0xFF, period >> 8)
    lines = ["format ym", "header signature=YM5! clock=%d rate=50" % clock, 'gd3 track="Clock"']
    lines += [frame] * int(seconds * 50)
    # YM files come packed; gzip is one of the containers the reader opens.
    return gzip.compress(chipmusic.build("\n".join(lines) + "\n"), mtime=0)


# Tone A of period 254: clock / 4064 Hz.
AY_TONE = [(0x00, 254), (0x01, 0x00), (0x07, 0x3E), (0x08, 0x0F)]
# Tone 0 of period 254 at full level: clock / 8128 Hz.
SN_TONE = [(0x00, 0x80 | (254 & 0x0F)), (0x00, 254 >> 4), (0x00, 0x90)]
# Channel 0 carrier alone (its modulator at total level 63), F-number 580 block 4:
# 580 * clock / 72 / 65536 Hz.
OPL2_TONE = [(0x20, 0x21), (0x23, 0x21), (0x40, 0x3F), (0x43, 0x00), (0x60, 0xF0), (0x63, 0xF0),
             (0x80, 0x0F), (0x83, 0x0F), (0xA0, 580 & 0xFF), (0xB0, 0x20 | (4 << 2) | (580 >> 8))]


def group_clocks():
    """Every family plays a song at the clock its file names: the usual clock as it
    always did, two others within a cent of the pitch the clock gives."""
    families = [
        ("AY (VGM)", lambda c: held_tone("ay8910", c, AY_TONE), 1789772, (1000000, 2000000), lambda c: c / 4064.0),
        ("AY (YM5)", ym_tone, 1789772, (2000000, 1773400), lambda c: c / 4064.0),
        ("SN76489", lambda c: held_tone("sn76489", c, SN_TONE), 3579545, (4000000, 3546893), lambda c: c / 8128.0),
        ("OPL2", lambda c: held_tone("ym3812", c, OPL2_TONE), 3579545, (4000000, 3000000),
         lambda c: 580.0 * c / 72.0 / 65536.0),
        ("OPL3", lambda c: held_tone("ymf262", c, OPL2_TONE), 14318180, (16000000, 12000000),
         lambda c: 580.0 * c / 288.0 / 65536.0),
        ("OPLL", lambda c: opll_tune(290).replace(struct.pack("<I", 3579545), struct.pack("<I", c), 1), 3579545,
         (4000000, 3546893), lambda c: 290.0 * c / 72.0 / 262144.0 * 8.0),
    ]
    for name, song, usual, others, hz_at in families:
        for clock in (usual,) + others:
            label = "%s at %d Hz" % (name, clock)
            path = write("clock-%s-%d.%s" % (name.split()[0], clock, "ym" if "YM5" in name else "vgm"), song(clock))
            _, got, audio = render(path, label.replace(" ", "_"), seconds=1.2)
            part = wavcheck.segment(audio[:, 0], got, 0.2, 1.0)
            check(wavcheck.peak_db(part) > -50.0, "%s: level %.1f dBFS" % (label, wavcheck.peak_db(part)))
            hz = wavcheck.peak_hz(part, got, lo=100.0, hi=2000.0)
            want = hz_at(clock)
            check(abs(wavcheck.cents(hz, want)) <= 1.0, "%s: %.3f Hz where %.3f is right (%+.2f cents)" %
                  (label, hz, want, wavcheck.cents(hz, want)))


{"tune": group_tune, "containers": group_containers, "silent": group_silent, "archives": group_archives,
 "clocks": group_clocks}[GROUP]()
if failures:
    print("%d check(s) failed; files kept in %s" % (len(failures), TMP))
    sys.exit(1)
shutil.rmtree(TMP, ignore_errors=True)
print("all checks passed")
