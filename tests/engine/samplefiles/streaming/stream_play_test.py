#!/usr/bin/python3
"""stream-play against the whole-file reader, on files sox makes here.

exact:     voice 0 of a streamed 24-bit stereo and a 16-bit mono file equals
           audiofile-info's internalized planes bit for bit (16-bit through the
           copying kernel's scale, within 2e-6 of x/32768), paced with file flag
           16 and again synchronous; at step 1.37 every voice matches the cubic
           kernel over the internalized planes (the tool's own comparison).
memory:    40 files played by 8 voices each under a 17 MB ceiling: every output
           equals its file, the heap stays within the ceiling plus 8 blocks, and
           no stream memory is left over.
underrun:  slow reads at real-time pace make voices with the source's flags stop.
claims:    a FLAC whose STREAMINFO claims 4,278,203,310 frames plays its real
           frames, with the claim named in the log, instead of sizing buffers from it.

usage: stream_play_test.py STREAM_PLAY AUDIOFILE_INFO WORK_FOLDER [GROUP...]
"""
import os
import shutil
import subprocess
import sys

import numpy as np

SOURCE = "/usr/share/sounds/alsa/Front_Center.wav"
INT16_SCALE = np.float32(3.05176e-5)  # the copying kernel's 16-bit scale
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def play(*args):
    r = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    figures = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    check(r.returncode == 0, "stream-play %s: exit %d %s" % (args, r.returncode, r.stderr[-400:]))
    check("leak:" not in r.stderr, "stream-play %s: leak line" % (args,))
    return figures, r.stderr


def planes(path, sample_bytes):
    dump = path + ".dump%d" % sample_bytes
    r = subprocess.run([INFO, "--internalize", str(sample_bytes), "--dump", dump, path],
                       capture_output=True, text=True)
    fields = dict(l.split(": ", 1) for l in r.stdout.splitlines() if ": " in l)
    channels = int(fields["channels"])
    data = np.fromfile(dump, dtype=np.int16 if sample_bytes == 2 else np.float32)
    return data.reshape(channels, -1)


def wav_planes(path, channels):
    data = np.fromfile(path, dtype=np.float32, offset=44)
    return data.reshape(-1, channels).T


def group_exact():
    stereo = os.path.join(WORK, "stereo24.wav")
    mono = os.path.join(WORK, "mono16.wav")
    sox("-n", "-r", "48000", "-c", "2", "-b", "24", stereo, "synth", "20", "noise", "vol", "0.7")
    sox(SOURCE, "-r", "44100", "-c", "1", "-b", "16", mono, "repeat", "14", "trim", "0", "20")
    for path, sixteen in ((stereo, False), (mono, True)):
        name = os.path.basename(path)
        if sixteen:
            raw = planes(path, 2)
            want = raw.astype(np.float32) * INT16_SCALE
        else:
            want = planes(path, 4)
        frames = want.shape[1] & ~3
        out = os.path.join(WORK, "out.wav")
        for mode in (["--flags", 49, "--speed", 8], ["--sync", "--speed", 0]):
            figures, _ = play("--block-kb", 16, "--step", 1, "--out", out, *mode, path)
            got = wav_planes(out, want.shape[0])
            check(got.shape[1] == frames, "%s %s: %d frames, want %d" % (name, mode, got.shape[1], frames))
            n = min(got.shape[1], frames)
            same = np.array_equal(got[:, :n].view(np.uint32), want[:, :n].view(np.uint32))
            check(same, "%s %s: not bit-identical" % (name, mode))
            if sixteen:
                check(np.max(np.abs(got[:, :n] - raw[:, :n] / 32768.0)) <= 2e-6, "%s: not x/32768" % name)
            check(figures.get("mismatches") == "0", "%s %s: mismatches %s" % (name, mode, figures.get("mismatches")))
            check(figures.get("stream_bytes") == "0" and figures.get("streamx_bytes") == "0",
                  "%s %s: bytes left %s" % (name, mode, figures))
            if "--sync" in mode:
                check(figures.get("underruns") == "0", "%s sync: underruns %s" % (name, figures.get("underruns")))
            else:
                check(figures.get("audio_allocs") == "0", "%s: audio thread allocated" % name)
        figures, _ = play("--block-kb", 16, "--step", 1.37, "--quality", 1, "--flags", 49, "--speed", 0,
                          "--voices", 2, path)
        check(figures.get("mismatches") == "0", "%s step 1.37: mismatches %s" % (name, figures.get("mismatches")))


def group_memory():
    paths = []
    for i in range(40):
        path = os.path.join(WORK, "m%02d.wav" % i)
        sox("-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "8", "noise", "vol", "0.5")
        paths.append(path)
    figures, log = play("--block-kb", 64, "--max-mb", 17, "--voices", 8, "--flags", 49, "--speed", 0, *paths)
    block_bytes = (32768 + 256 + 4) * 2 + 64
    check(figures.get("files") == "40", "files %s" % figures.get("files"))
    check(figures.get("mismatches") == "0", "mismatches %s" % figures.get("mismatches"))
    peak = int(figures.get("heap_peak", "0"))
    check(17 * 2**20 < peak <= 17 * 2**20 + 8 * block_bytes, "heap peak %d" % peak)
    check(figures.get("stream_bytes") == "0" and figures.get("streamx_bytes") == "0", "bytes left %s" % figures)
    check(figures.get("audio_allocs") == "0", "audio thread allocated %s" % figures.get("audio_allocs"))


def group_underrun():
    path = os.path.join(WORK, "short16.wav")
    sox(SOURCE, "-r", "44100", "-c", "1", "-b", "16", path, "trim", "0", "1.3")
    want = planes(path, 2).astype(np.float32) * INT16_SCALE
    out = os.path.join(WORK, "cut.wav")
    figures, _ = play("--block-kb", 4, "--read-delay-ms", 50, "--speed", 1, "--flags", 33, "--out", out, path)
    check(int(figures.get("underruns", "0")) > 0, "no underrun: %s" % figures)
    got = wav_planes(out, 1)
    check(0 < got.shape[1] < want.shape[1] - 256, "voice did not stop early: %d frames" % got.shape[1])
    check(np.array_equal(got[:, :got.shape[1]], want[:, :got.shape[1]]), "frames before the stop differ")


def group_claims():
    path = os.path.join(WORK, "claim.flac")
    sox(SOURCE, "-r", "44100", "-c", "2", "-b", "16", path, "trim", "0", "0.5")
    data = bytearray(open(path, "rb").read())
    word = int.from_bytes(data[18:26], "big")
    word = (word & ~((1 << 36) - 1)) | 4278203310
    data[18:26] = word.to_bytes(8, "big")
    open(path, "wb").write(bytes(data))
    figures, log = play("--block-kb", 16, "--voices", 2, "--flags", 49, "--speed", 0, path)
    check(figures.get("files") == "1" and figures.get("mismatches") == "0", "claimed length: %s" % figures)
    check("claims 4278203310 frames, the file holds 22050" in log, "the claim is logged: %s" % log[-600:])


if __name__ == "__main__":
    TOOL, INFO, WORK = sys.argv[1:4]
    groups = sys.argv[4:] or ["exact", "memory", "underrun", "claims"]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for group in groups:
        globals()["group_" + group]()
    print("%d failures" % len(failures))
    sys.exit(1 if failures else 0)
