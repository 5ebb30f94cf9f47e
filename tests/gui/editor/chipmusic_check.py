#!/usr/bin/env python3
"""The Daskell editor's "Chip music" page by the pointer, in one harness run on the staged
product with a fake file dialog, what the slot renders recorded:

- "Import file" opens the dialog; the chosen VGM (made here: channel 1 holds an A4 on
  the user instrument it writes, channel 2 repeats a note on a ROM instrument) plays at
  once: the recording holds the A4, and the key indicators of channels 1 and 2 light
  and go out with their notes while 3 to 9 and the drums stay dark;
- "Copy" 1 sets the user patch to the file's instrument, value by value as the chip's
  registers give it (get-param); "Copy" 2 to channel 2's ROM instrument; "Copy" 1 again
  back;
- "Stop" puts the indicators out and the slot falls silent; "Play" goes on where it
  stopped (channel 2's next note lights); "Next" starts the one-track file again
  (channel 1's held note lights);
- a second VGM dropped on the page replaces the first: only channel 4's indicator lights;
- a damaged VGM dropped, a cut VGZ chosen with "Import file", zip and 7z archives
  whose first member is junk or empty, a zip of no members and a VGM of 4 kB of junk
  commands, while a file holds a sustained note: a short line says the file was not
  taken and gives the player's first cause, not its trace; the note plays on (heard a second
  after each), the page still names its track, and Stop and Next still act on it;
- an archive member named SECOND.VGM plays;
- the page names the playing track (its GD3 game and track), at zoom 1 and at zoom 2 in
  a second editor;
- under a user's SFZ program and on the emptied slot the page says it does not apply, and
  a file dropped is refused with a line: nothing plays;
- on the Drum Kit and on Piano with Layer 2 switched on by the pointer (layer 2 plays the
  user patch) the Copy buttons show and no line says the user patch is not played; Copy
  1 changes a take of key 60.

usage: chipmusic_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a with /usr/bin/python3 (wavcheck wants numpy).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavcheck  # noqa: E402
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import (Driven, FAILURES, check, chipmusic_writer, fake_dialog_env, layer2_on, rgb_at,  # noqa: E402
                         shown_rects)

chipmusic = chipmusic_writer(SOURCE)

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
AMBER = (0xF0, 0xB0, 0x30)
INDICATORS = list(range(822, 832))  # channels 1 to 9, then the drums
# The user instrument the first file writes, and the user-patch values it decodes to.
USER_PATCH = (0x21, 0x61, 0x1A, 0x07, 0xF2, 0xD3, 0x45, 0x26)
DECODED = {"Mod Tremolo": 0, "Mod Vibrato": 0, "Mod EnvPerc": 0, "Mod Mult": 1, "Mod Level": 37, "Mod Feedback": 7,
           "Mod Attack": 0, "Mod Decay": 13, "Mod Sustain": 11, "Mod Release": 10, "Car Vibrato": 1,
           "Car EnvPerc": 0, "Car Mult": 1, "Car Attack": 2, "Car Decay": 12, "Car Sustain": 13, "Car Release": 9}


def vgm(name, held, repeated=None, seconds=20.0):
    """A YM2413 file of `seconds`: the user instrument written; channel `held` keyed on
    from the start to the end, at A4 when it plays the user instrument (0), else in
    octave 3; channel `repeated` (instrument, channel) keyed on and off every 0.25 s."""
    lines = ["format vgm", "header ym2413=3579545", 'gd3 track="%s" game="Checks"' % name]
    lines += ["w ym2413 0x%02x 0x%02x" % (r, v) for r, v in enumerate(USER_PATCH)]
    channels = [held] + ([repeated] if repeated else [])
    key = {}
    for channel, instrument in channels:
        key[channel] = (4 if instrument == 0 else 3) << 1 | 1
        lines += ["w ym2413 0x%02x 0x%02x" % (0x30 + channel, instrument << 4),
                  "w ym2413 0x%02x 0x22" % (0x10 + channel)]
    lines.append("w ym2413 0x%02x 0x%02x" % (0x20 + held[0], 0x10 | key[held[0]]))
    quarter = 44100 // 4
    for step in range(int(seconds * 4)):
        if repeated:
            lines.append("w ym2413 0x%02x 0x%02x" % (0x20 + repeated[0], (0x10 if step % 2 == 0 else 0) | key[repeated[0]]))
        lines.append("wait %d" % quarter)
    lines += ["w ym2413 0x%02x 0x%02x" % (0x20 + c, key[c]) for c, _ in channels]
    lines += ["wait %d" % quarter, "end"]
    path = os.path.join(WORK, name + ".vgm")
    with open(path, "wb") as f:
        f.write(chipmusic.build("\n".join(lines) + "\n"))
    return path


class Session(Driven):
    def __init__(self, zoom=1, extra=()):
        self.root = make_root(STAGE, WORK)
        super().__init__([HARNESS, "product", "--product", self.root.product, "--interactive", "--zoom", str(zoom)]
                         + list(extra), fake_dialog_env(self.root, WORK, SOURCE))
        self.shots = 0
        self.zoom = zoom

    def title(self):
        """The track title the page shows."""
        line = next((t for t, _ in self.tree() if t.startswith("CTextEditor ")), "")
        m = re.search(r' text="([^"]*)"', line)
        return m.group(1) if m else line

    def control(self, index):
        did = " did=0,65535,%d " % index
        return next(((t, r) for t, r in self.tree() if did in t + " "), (None, None))

    def press(self, index):
        _, r = self.control(index)
        if r is None:
            check(False, "a control bound to %d" % index)
            return
        self.click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)

    def lit(self):
        """The indicators that are on, by channel number (10: the drums)."""
        out = []
        for t, _ in self.tree():
            for n, index in enumerate(INDICATORS):
                if (" did=0,65535,%d " % index) in t + " " and " on=1 " in t + " ":
                    out.append(n + 1)
        return out

    def shows(self, channels):
        return self.until(lambda: self.lit() == channels)

    def patch(self):
        return {name: float(self.cmd('get-param "%s"' % name)[0]) for name in DECODED}

    def shot(self, name):
        self.shots += 1
        path = self.screenshot(os.path.join(WORK, "%02d-%s.png" % (self.shots, name)))
        return path, rgb_at(path)

    def record(self, name, ms):
        wav = os.path.join(WORK, name + ".wav")
        self.cmd("record " + wav)
        self.cmd("wait %d" % ms)
        answer = dict(l.split("=", 1) for l in self.cmd("stop-record") if "=" in l)
        check(answer.get("record_dropped") == "0", "%s: no block dropped (%s)" % (name, answer))
        return wavcheck.read_wav(wav)


def near(rgb, colour, tolerance=40):
    return all(abs(a - c) <= tolerance for a, c in zip(rgb, colour))


def page(s):
    tabs = [r for t, r in s.tree() if t.startswith("CTabButton ") and r[1] >= 320 * s.zoom]
    check(len(tabs) == 5, "five page tabs (%d)" % len(tabs))
    if len(tabs) == 5:
        s.click((tabs[4][0] + tabs[4][2]) / 2, (tabs[4][1] + tabs[4][3]) / 2)
    _, play = s.control(386)
    check(play is not None and play[1] > 342 * s.zoom, "the chip-music page is shown (%s)" % (play,))


def import_and_play(s, first):
    with open(os.path.join(s.root.base, "answer"), "w") as f:
        f.write(first)
    importer = next((r for t, r in s.tree() if t.startswith("KV01TextButton ") and " did=2,65535,154 " in t + " "), None)
    check(importer is not None, "an import button")
    if importer is None:
        return False
    s.click((importer[0] + importer[2]) / 2, (importer[1] + importer[3]) / 2)
    check(s.until(lambda: s.lit() == [1, 2]), "import: channels 1 and 2 light, no other (%s)" % s.lit())
    check(s.until(lambda: s.lit() == [1]), "import: channel 2's notes end, channel 1's goes on (%s)" % s.lit())
    check(s.until(lambda: s.title() == "Checks - first"), "import: the page names the track (%r)" % s.title())
    path, px = s.shot("playing")
    for index, on in ((822, True), (824, False), (831, False)):
        _, r = s.control(index)
        at = px(r[0] + 4, (r[1] + r[3]) / 2)
        check(near(at, AMBER) == on, "import: indicator %d %s (%s, %s)" % (index, "lit" if on else "dark", at, path))
    rate, audio = s.record("playing", 500)
    left = audio[:, 0]
    check(wavcheck.rms_db(left) > -40.0, "import: the file is heard (%.1f dBFS RMS)" % wavcheck.rms_db(left))
    a4, below = wavcheck.level_at(left, rate, 440.0), wavcheck.level_at(left, rate, 293.3)
    check(a4 > -50.0 and a4 > below + 20.0, "import: channel 1's A4 sounds (%.1f dBFS, %.1f at D4)" % (a4, below))
    return True


def copy(s):
    default = s.patch()
    check(default["Mod Level"] == 39.0, "copy: the user patch starts at its default (%s)" % default)
    s.press(813)
    check(s.until(lambda: s.patch() == {k: float(v) for k, v in DECODED.items()}),
          "copy 1: the user patch is the file's instrument (%s)" % s.patch())
    s.press(814)
    rom = s.patch()
    check(s.until(lambda: s.patch()["Mod Level"] != 37.0), "copy 2: channel 2's ROM instrument (%s)" % s.patch())
    s.press(813)
    check(s.until(lambda: s.patch() == {k: float(v) for k, v in DECODED.items()}),
          "copy 1 again: back to the file's instrument (%s, was %s)" % (s.patch(), rom))
    knob, _ = s.control(774)
    check(knob is not None and " value=37 " in knob + " ", "copy: the editor's Mod Level knob reads 37 (%s)" % knob)


def transport(s):
    s.press(387)
    check(s.shows([]), "stop: every indicator goes out (%s)" % s.lit())
    s.cmd("wait 400")
    _, audio = s.record("stopped", 300)
    check(wavcheck.peak_db(audio) < -60.0, "stop: the slot falls silent (peak %.1f dBFS)" % wavcheck.peak_db(audio))
    s.cmd("wait 300")
    check(s.lit() == [], "stop: nothing lights while stopped (%s)" % s.lit())
    # Play goes on where the file stopped: the held note stays up, the repeated one
    # comes back with its next key-on.
    s.press(386)
    check(s.shows([2]), "play: channel 2's next note lights (%s)" % s.lit())
    # Next of a one-track file starts it again, with its held note.
    s.press(392)
    check(s.until(lambda: 1 in s.lit()), "next: the file starts again, channel 1 lights (%s)" % s.lit())


def drop(s, second):
    _, r = s.control(386)
    s.cmd("drop-files %d %d %s" % (r[0] + 100, r[1] + 80, second))
    check(s.shows([4]), "drop: the second file replaces the first, channel 4 alone lights (%s)" % s.lit())
    check(s.until(lambda: s.title() == "Checks - second"), "drop: the page names the new track (%r)" % s.title())
    path, px = s.shot("dropped")
    _, r = s.control(825)
    check(near(px(r[0] + 4, (r[1] + r[3]) / 2), AMBER), "drop: indicator 4 is drawn lit (%s)" % path)


def damaged(s, steady):
    """Files that cannot be read, brought while a file holds a sustained note, leave it playing."""
    _, r = s.control(386)
    s.cmd("drop-files %d %d %s" % (r[0] + 100, r[1] + 80, steady))
    check(s.until(lambda: s.title() == "Checks - steady"), "damaged: a file of one sustained note plays (%r)" % s.title())
    with open(steady, "rb") as f:
        whole = f.read()
    cut = os.path.join(WORK, "damaged.vgm")
    with open(cut, "wb") as f:
        f.write(whole[:40])
    import gzip
    packed = gzip.compress(whole)
    vgz = os.path.join(WORK, "cut.vgz")
    with open(vgz, "wb") as f:
        f.write(packed[:len(packed) // 2])
    # Archives whose first member gives nothing to play, a good song behind it.
    import zipfile
    # 7z lists its members by name: the junk one first.
    with open(os.path.join(WORK, "a-junk.vgm"), "wb") as f:
        f.write(b"x" * 600)
    shutil.copy(steady, os.path.join(WORK, "b-good.vgm"))
    archives = {}
    for name, first in (("junk.zip", b"x" * 600), ("empty.zip", b"")):
        path = os.path.join(WORK, name)
        with zipfile.ZipFile(path, "w") as z:
            z.writestr(name.replace(".zip", ".vgm"), first)
            z.writestr("good.vgm", whole)
        archives[name] = path
    # A zip of no members, and a song whose data the parser traces command by command.
    none = os.path.join(WORK, "none.zip")
    zipfile.ZipFile(none, "w").close()
    import struct
    header = bytearray(0x40)
    header[0:4] = b"Vgm "
    struct.pack_into("<III", header, 0x08, 0x150, 0, 3579545)
    struct.pack_into("<I", header, 0x34, 0x0C)
    junk = bytes(header) + b"\x01" * 4000
    noise = os.path.join(WORK, "noise.vgm")
    with open(noise, "wb") as f:
        f.write(junk[:4] + struct.pack("<I", len(junk) - 4) + junk[8:])
    seven = os.path.join(WORK, "junk.7z")
    subprocess.run(["7z", "a", "-bd", "-y", seven, "a-junk.vgm", "b-good.vgm"], cwd=WORK, check=True,
                   capture_output=True)
    archives["junk.7z"] = seven
    # The cause each refusal's line gives: the player's own, not a general one.
    cases = (("damaged.vgm", cut, "dropped", "VGM: File too short"),
             ("cut.vgz", vgz, "imported", "cut: it is cut short or damaged"),
             ("none.zip", none, "dropped", "it is an empty archive: it holds no song"),
             ("noise.vgm", noise, "dropped", "its data is damaged or not chip music: 2000 commands the player does "
              "not know"),
             ("junk.zip", archives["junk.zip"], "dropped",
              "its first song, junk.vgm, has nothing to play: VGM: marker not found"),
             ("empty.zip", archives["empty.zip"], "imported",
              "its first song, empty.vgm, has nothing to play: VGM: File too short"),
             ("junk.7z", seven, "dropped", "its first song, a-junk.vgm, has nothing to play: VGM: marker not found"))
    log = os.path.join(s.root.base, "dialog.args")
    for name, path, how, cause in cases:
        if os.path.exists(log):
            os.remove(log)
        if how == "dropped":
            _, r = s.control(386)
            s.cmd("drop-files %d %d %s" % (r[0] + 100, r[1] + 80, path))
        else:
            with open(os.path.join(s.root.base, "answer"), "w") as f:
                f.write(path)
            importer = next(r for t, r in s.tree() if t.startswith("KV01TextButton ") and " did=2,65535,154 " in t + " ")
            s.click((importer[0] + importer[2]) / 2, (importer[1] + importer[3]) / 2)
        lead = "Cannot import %s: " % name
        said = lambda: open(log).read() if os.path.exists(log) else ""
        check(s.until(lambda: lead in said()), "%s %s: a line says it was not taken (%r)" % (how, name, said()))
        line = next((l for l in said().splitlines() if lead in l), "")
        check("the program in this slot cannot read it" not in line and (cause is None or lead + cause in line),
              "%s %s: the line gives the player's cause %r (%r)" % (how, name, cause, line[:300]))
        check(len(line) < 300 and "UNKNOWN OPCODE" not in line,
              "%s %s: the box's text is short, without the parser's trace (%d characters)" % (how, name, len(line)))
        # A second after the refusal the playing file is still heard.
        s.cmd("wait 1000")
        rate, audio = s.record(how + "-" + name, 500)
        left = audio[:, 0]
        check(wavcheck.rms_db(left) > -40.0, "%s %s: the playing file goes on a second later (%.1f dBFS RMS)"
              % (how, name, wavcheck.rms_db(left)))
        check(s.title() == "Checks - steady", "%s %s: the page still names the playing track (%r)"
              % (how, name, s.title()))
        check(s.lit() == [4], "%s %s: its channel 4 still lights (%s)" % (how, name, s.lit()))
    s.shot("refused-archives")
    # Play and Next go on with the playing file.
    s.press(387)
    check(s.shows([]), "after the refusals: stop puts channel 4 out (%s)" % s.lit())
    s.press(392)
    check(s.until(lambda: s.lit() == [4]), "after the refusals: next starts the playing file again (%s)" % s.lit())
    rate, audio = s.record("next-after-refusals", 500)
    check(wavcheck.rms_db(audio[:, 0]) > -40.0, "after the refusals: next is heard (%.1f dBFS RMS)"
          % wavcheck.rms_db(audio[:, 0]))


def upper_case(s, second):
    """An archive member named X.VGM is a song as a plain X.VGM is."""
    import zipfile
    path = os.path.join(WORK, "loud.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.write(second, "SECOND.VGM")
    _, r = s.control(386)
    s.cmd("drop-files %d %d %s" % (r[0] + 100, r[1] + 80, path))
    check(s.until(lambda: s.title() == "Checks - second"), "upper case: the member plays (%r)" % s.title())
    check(s.shows([4]), "upper case: its channel 4 lights (%s)" % s.lit())


def sfz_file():
    """A user's one-region SFZ over a WAV of alsa-utils."""
    folder = os.path.join(WORK, "mine")
    os.makedirs(folder, exist_ok=True)
    shutil.copy("/usr/share/sounds/alsa/Front_Center.wav", os.path.join(folder, "voice.wav"))
    path = os.path.join(folder, "Voice.sfz")
    with open(path, "w") as f:
        f.write("<region> sample=voice.wav lokey=0 hikey=127 pitch_keycenter=60\n")
    return path


def refused(s, first, how):
    """The Chip music page of a slot without the synthesizer (an SFZ program, an empty
    slot): it says it does not apply, and a chip-music file dropped on it is refused with
    a line that says why; nothing plays."""
    notice = {"sfz": "The Chip music page does not apply to an SFZ program.",
              "empty": "The slot is empty: the Chip music page has nothing to play."}[how]
    check(s.until(lambda: any(t.startswith("CTextLabel ") and ' text="%s"' % notice in t for t, _ in shown(s))),
          "%s: the Chip music page says it does not apply" % how)
    _, play = s.control(386)
    covered = [r for t, r in shown(s) if t.startswith("KV01ViewContainer ") and play
               and r[0] <= play[0] and r[1] <= play[1] and r[2] >= play[2] and r[3] >= play[3]]
    check(bool(covered), "%s: its notice covers the player (%s)" % (how, play))
    s.shot(how + "-page")
    log = os.path.join(s.root.base, "dialog.args")
    if os.path.exists(log):
        os.remove(log)
    s.cmd("drop-files %d %d %s" % (200, 420, first))
    why = "Cannot import first.vgm: the program in this slot does not play vgm files"
    check(s.until(lambda: os.path.exists(log) and why in open(log).read()), "%s: the drop is refused with a line"
          " saying why (%r)" % (how, open(log).read() if os.path.exists(log) else None))
    s.cmd("wait 300")
    _, audio = s.record(how + "-dropped", 400)
    check(wavcheck.peak_db(audio) < -100.0, "%s: nothing plays (peak %.1f dBFS)" % (how, wavcheck.peak_db(audio)))
    check(s.lit() == [], "%s: no channel lights (%s)" % (how, s.lit()))


def shown(s):
    return shown_rects(s.cmd("tree"))


def layer2_copies(s, first, program):
    """The program with layer 2 switched on by the pointer on the Voice page (on the user
    patch): the Copy row is there, and Copy 1 changes a take of key 60 with the file
    stopped before and after."""
    s.cmd("load-program 0 %d %s" % (BANK_ID, program))
    s.settle(400)
    tabs = [r for t, r in s.tree() if t.startswith("CTabButton ") and r[1] >= 320]
    check(len(tabs) == 5, "%s: five page tabs (%d)" % (program, len(tabs)))
    if len(tabs) != 5:
        return
    s.click((tabs[2][0] + tabs[2][2]) / 2, (tabs[2][1] + tabs[2][3]) / 2)
    s.settle(100)
    check(layer2_on(s, program), "%s: layer 2 is on" % program)
    page(s)
    copies = lambda: [t for t, _ in shown(s) if t.startswith("KV01TextButton ")
                      and any(" did=0,65535,%d " % n in t + " " for n in range(813, 822))]
    check(s.until(lambda: len(copies()) == 9), "%s, layer 2 on: the nine Copy buttons show (%d)"
          % (program, len(copies())))
    denied = [t for t, _ in shown(s) if t.startswith("CTextLabel ") and "Copy fills the user patch" in t]
    check(not denied, "%s, layer 2 on: no line says the user patch is not played (%s)" % (program, denied))
    s.shot(program.replace(" ", "-").lower() + "-layer2")
    _, stop = s.control(387)
    s.cmd("drop-files %d %d %s" % (stop[0], stop[3] + 40, first))
    check(s.until(lambda: 1 in s.lit()), "%s: the dropped file plays channel 1 (%s)" % (program, s.lit()))
    s.press(387)
    check(s.shows([]), "%s: the file stops (%s)" % (program, s.lit()))

    def take(name):
        path = os.path.join(WORK, "%s-%s.wav" % (program.replace(" ", "-"), name))
        s.cmd("take %s 60 100 36000 48000 fresh" % path)
        return wavcheck.read_wav(path)[1][:, 0]
    before = take("before")
    s.press(813)
    check(s.until(lambda: s.patch() == {k: float(v) for k, v in DECODED.items()}),
          "%s: Copy 1 sets the user patch to the file's instrument (%s)" % (program, s.patch()))
    after = take("after")
    differ = before.size != after.size or float(abs(before - after).max()) > 1e-4
    check(differ, "%s, layer 2 on: Copy 1 changes the take of key 60" % program)


def main():
    first = vgm("first", (0, 0), (1, 3))
    second = vgm("second", (3, 3))
    s = Session()
    s.settle()
    page(s)
    if import_and_play(s, first):
        copy(s)
        transport(s)
        drop(s, second)
        damaged(s, vgm("steady", (3, 0)))
        upper_case(s, second)
    s.finish()
    z = Session(2)
    z.settle()
    page(z)
    z.cmd("drop-files %d %d %s" % (200, 800, first))
    check(z.until(lambda: z.title() == "Checks - first"), "zoom 2: the page names the dropped track (%r)" % z.title())
    z.shot("zoom2")
    z.finish()
    # Under a user's SFZ program, then with the slot emptied by the program menu.
    u = Session(extra=["--import", sfz_file()])
    u.settle()
    check(u.until(lambda: any(' text="Voice.sfz"' in t for t, _ in u.tree())), "sfz: the program is loaded")
    page(u)
    refused(u, first, "sfz")
    menus = [t for t, _ in shown(u) if t.startswith("CFileMenu ") and " entries=empty:-2|" in t]
    check(bool(menus) and u.choose(lambda t: t == menus[-1], 0), "empty: chosen from the program menu (%s)"
          % [m[:80] for m in menus])
    page(u)
    refused(u, first, "empty")
    u.finish()
    # Layer 2 on the user patch beside the kit's drums and beside a ROM instrument.
    k = Session()
    k.settle()
    for program in ("Drum Kit", "Piano"):
        layer2_copies(k, first, program)
    k.finish()


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed; the files are in %s" % (len(FAILURES), WORK))
        sys.exit(1)
    if not os.environ.get("KEEP_CHIPMUSIC_SHOTS"):
        shutil.rmtree(WORK, ignore_errors=True)
    print("all checks passed")
