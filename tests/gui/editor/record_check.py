#!/usr/bin/env python3
"""What the slot renders while the editor is open, recorded by gui-harness product on a
copy of the staged quorvella Daskell product.

- interactive: one editor. A recording with no note is silent; a recording of note 69
  played and released holds an A4 (pitch within 25 cents of 440 Hz, well above
  silence); each stop-record reports the
  frames the file holds and no dropped block. A recording left running at quit ends
  as a complete file. A second record, a stop-record with none going and a file that
  cannot be made are refused. Exact takes (take): the frames asked for from the onset,
  bit-identical when fresh, a drum struck by its trigger parameter, malformed takes
  refused.
- once: a run without --interactive and with --record ends with a complete file.

usage: record_check.py interactive|once HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CASE, HARNESS, STAGE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavcheck  # noqa: E402
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, pinned_env  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
SILENT_DB = -90.0


class Recording(Driven):
    def answer(self, line):
        """(lines before the last, the last line: "ok" or "error ...")."""
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        out = []
        while True:
            l = self.p.stdout.readline()
            if not l:
                raise SystemExit("the harness ended during %r: %s" % (line, self.p.stderr.read()[-3000:]))
            l = l.rstrip("\n")
            if l == "ok" or l.startswith("error"):
                return out, l
            out.append(l)


def fields(lines):
    return dict(l.split("=", 1) for l in lines if "=" in l)


def complete(path, reported, what):
    """The file reads as a stereo float WAV of the reported frames; its samples."""
    try:
        rate, audio = wavcheck.read_wav(path)
    except (OSError, ValueError) as e:
        check(False, "%s: a WAV file (%s)" % (what, e))
        return None, None
    with open(path, "rb") as f:
        head = f.read(44)
    check(head[20:22] == b"\x03\x00" and audio.shape[1] == 2, "%s: 32-bit float, two channels" % what)
    check(int.from_bytes(head[4:8], "little") == os.path.getsize(path) - 8, "%s: the RIFF size is the file's" % what)
    check(str(audio.shape[0]) == reported.get("record_frames"),
          "%s: the file holds the frames reported (%d, %s)" % (what, audio.shape[0], reported.get("record_frames")))
    check(reported.get("record_dropped") == "0", "%s: no block dropped (%s)" % (what, reported.get("record_dropped")))
    return rate, audio


def interactive():
    root = make_root(STAGE, WORK)
    s = Recording([HARNESS, "product", "--product", root.product, "--interactive"], pinned_env(root, WORK, SOURCE))
    s.settle()

    quiet = os.path.join(WORK, "quiet.wav")
    s.cmd("record " + quiet)
    s.cmd("wait 400")
    rate, audio = complete(quiet, fields(s.cmd("stop-record")), "no note")
    if audio is not None:
        check(audio.shape[0] > 0.1 * rate, "no note: the recording has frames (%d)" % audio.shape[0])
        check(wavcheck.peak_db(audio) < SILENT_DB, "no note: silent (peak %.1f dBFS)" % wavcheck.peak_db(audio))

    # Refusals leave no recording behind.
    _, last = s.answer("stop-record")
    check(last.startswith("error"), "stop-record with none going is refused (%s)" % last)
    _, last = s.answer("record " + os.path.join(WORK, "no-such-folder", "x.wav"))
    check(last.startswith("error"), "a file that cannot be made is refused (%s)" % last)

    note = os.path.join(WORK, "a4.wav")
    s.cmd("record " + note)
    _, last = s.answer("record " + os.path.join(WORK, "second.wav"))
    check(last.startswith("error"), "a second record is refused (%s)" % last)
    s.cmd("note-on 69 100")
    s.cmd("wait 700")
    s.cmd("note-off 69")
    s.cmd("wait 300")
    rate, audio = complete(note, fields(s.cmd("stop-record")), "A4")
    if audio is not None:
        left = audio[:, 0]
        loud = [i for i, v in enumerate(left) if abs(v) > 1e-3]
        check(bool(loud), "A4: the note is heard")
        if loud:
            held = wavcheck.segment(left, rate, loud[0] / rate + 0.05, loud[0] / rate + 0.45)
            # The patch's harmonics may outweigh its fundamental: the strongest peak is
            # a harmonic of 440 Hz, the strongest below a fifth above is 440 Hz itself,
            # and nothing an octave or a fifth below would make it a lower note's.
            strongest = wavcheck.peak_hz(held, rate)
            harmonic = max(1, round(strongest / 440.0))
            check(abs(wavcheck.cents(strongest, 440.0 * harmonic)) < 25,
                  "A4: the strongest peak (%.2f Hz) is a harmonic of 440 Hz" % strongest)
            hz = wavcheck.peak_hz(held, rate, hi=660.0)
            check(abs(wavcheck.cents(hz, 440.0)) < 25, "A4: pitch %.2f Hz" % hz)
            a4, below = wavcheck.level_at(held, rate, 440.0), max(wavcheck.level_at(held, rate, f) for f in (220.0, 293.3))
            check(a4 > -50.0 and below < a4 - 30.0, "A4: 440 Hz at %.1f dBFS, lower notes at %.1f" % (a4, below))
            check(wavcheck.rms_db(held) > -40.0, "A4: level %.1f dBFS RMS" % wavcheck.rms_db(held))

    takes(s)

    # Quit ends a recording still going with a complete file.
    last_take = os.path.join(WORK, "at-quit.wav")
    s.cmd("record " + last_take)
    s.cmd("wait 200")
    lines, last = s.answer("quit")
    check(last == "ok", "quit while recording answers ok (%s)" % last)
    rest = s.p.stdout.read()
    s.p.stderr.read()
    code = s.p.wait(timeout=60)
    check(code == 0, "the harness ends well" + ("" if code == 0 else " (%d: %s)" % (code, rest[-500:])))
    complete(last_take, fields(lines), "at quit")


def takes(s):
    """Exact takes: the file holds the frames asked for from the onset, the key goes up
    after HOLD, two fresh takes are bit-identical, a trigger parameter strikes in place
    of the key, malformed takes are refused."""
    hold, tail = 24000, 24000
    samples = []
    for i in range(2):
        path = os.path.join(WORK, "take-%d.wav" % i)
        rate, audio = complete(path, dict(fields(s.cmd("take %s 69 100 %d %d fresh" % (path, hold, tail))),
                                          record_dropped="0", record_frames=str(hold + tail)), "take %d" % i)
        if audio is None:
            return
        samples.append(audio)
    left = samples[0][:, 0]
    loud = [i for i, v in enumerate(left) if abs(v) > 1e-3]
    check(bool(loud) and loud[0] < rate // 100, "take: the note starts at the file's start (%s)" % (loud[:1],))
    held, after = wavcheck.rms_db(left[hold // 2:hold]), wavcheck.rms_db(left[-2400:])
    check(held > -40.0 and after < held - 30.0, "take: held at %.1f dBFS, released to %.1f" % (held, after))
    check((samples[0] == samples[1]).all(), "take: two fresh takes are bit-identical")
    drum = os.path.join(WORK, "drum.wav")
    s.cmd('take %s param "BD Trigger" 4800 24000 fresh' % drum)
    _, audio = wavcheck.read_wav(drum)
    check(wavcheck.peak_db(audio) > -40.0, "take: the trigger strikes the drum (%.1f dBFS)" % wavcheck.peak_db(audio))
    for bad in ("take %s 69" % drum, "take %s 69 100 10 10 again" % drum, "take %s param NoSuch 10 10" % drum,
                "take %s 69 100 0 0" % drum, "take %s 69 100 -5 10" % drum):
        _, last = s.answer(bad)
        check(last.startswith("error"), "%r is refused (%s)" % (bad, last))


def once():
    root = make_root(STAGE, WORK)
    wav = os.path.join(WORK, "once.wav")
    run = subprocess.run([HARNESS, "product", "--product", root.product, "--record", wav, "--idles", "8"],
                         env=pinned_env(root, WORK, SOURCE), capture_output=True, text=True, timeout=240)
    check(run.returncode == 0, "the run ends well (%d: %s)" % (run.returncode, run.stderr[-2000:]))
    reported = fields(run.stdout.splitlines())
    check(reported.get("record") == wav, "the run names its recording (%s)" % reported.get("record"))
    rate, audio = complete(wav, reported, "once")
    if audio is not None:
        check(audio.shape[0] > 0.1 * rate, "once: the recording has frames (%d)" % audio.shape[0])


{"interactive": interactive, "once": once}[CASE]()
if FAILURES:
    print("%d failure(s); the files are in %s" % (len(FAILURES), WORK))
    sys.exit(1)
shutil.rmtree(WORK, ignore_errors=True)
print("ok")
