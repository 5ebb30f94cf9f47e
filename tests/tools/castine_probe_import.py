#!/usr/bin/python3
"""Host file import (opcode 40 after op 13) through castine-probe render --import.

usage: castine_probe_import.py PROBE LIBRARY PLUGIN_DIR FIXTURES

Each run's system folder also holds the converter configuration ("xyz" runs the
fake converter, "mod" names ProbeSine's importer) and the user configuration a
converted-files folder.
"""
import importlib.util
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = sys.argv[4]


sys.argv = [sys.argv[0], "-"] + sys.argv[1:]
sys.path.insert(0, HERE)
import castine_probe_check as pc  # noqa: E402  (reads the arguments set just above)

sys.argv = [sys.argv[0]] + sys.argv[2:]
check = pc.check
base_stage = pc.stage


def stage():
    root, home, system = base_stage()
    converter = os.path.join(system, "converters", "fake-converter")
    os.makedirs(os.path.dirname(converter))
    shutil.copy(os.path.join(FIXTURES, "converters", "fake-converter"), converter)
    os.chmod(converter, 0o755)
    config = os.path.join(system, ".config")
    with open(config) as f:
        settings = json.load(f)
    settings["Converters"] = {"xyz": converter, "mod": "*Tessiv.ProbeSine"}
    with open(config, "w") as f:
        json.dump(settings, f)
    converted = os.path.join(root, "converted")
    os.makedirs(converted)
    user = os.path.join(home, ".config", "Tessiv", "Castine")
    os.makedirs(user)
    with open(os.path.join(user, ".config"), "w") as f:
        json.dump({"Converted_path": converted}, f)
    return root, home, system


pc.stage = stage
TMP = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
ARGV_LOG = os.path.join(TMP, "converter-argv.txt")
os.environ["FAKE_CONVERTER_LOG"] = ARGV_LOG


def fixture(name):
    # A copy outside the source tree: a converter may write beside its input.
    path = os.path.join(TMP, name)
    shutil.copy(os.path.join(FIXTURES, "import", name), path)
    return path


def run(path, *extra):
    # The probe exits 3 when a call answered an error: the refused imports do.
    r = pc.render("--import", path, *extra)
    check(r.rc in (0, 3) and r["rc40"] is not None, "%s: exit %s" % (os.path.basename(path), r.rc))
    return r, r.log() or ""


# A tuning file retunes the slot: 17 equal steps, note 69 nine steps above 60.
wav = os.path.join(TMP, "edo17.wav")
r, log = run(os.path.join(FIXTURES, "tuning", "edo17.scl"), "--events", os.path.join(FIXTURES, "events", "a440.txt"),
             "--out", wav)
check(r["rc40"] == "0", "edo17.scl rc40=%s" % r["rc40"])
rate, audio = pc.read_wav(wav)
hz = pc.peak_hz(audio[12000:23936, 0], rate)
check(abs(hz - 377.61) <= 0.5, "17-EDO note 69 at %.2f Hz" % hz)

r, log = run(fixture("bank.xml"))
check(r["rc40"] == "5", "bank.xml without import_bank rc40=%s" % r["rc40"])
check("CASTINE Bank Installer" not in log and "oemimport" not in log, "bank.xml: nothing installed or shown")

r, log = run(fixture("x.qqq"))
check(r["rc40"] == "5", "x.qqq rc40=%s" % r["rc40"])
check("CASTINE Import nothing registered to read this format" in log, "x.qqq: nothing registered")

song = fixture("mod.song")
r, log = run(song)
check(r["rc40"] == "0", "mod.song rc40=%s" % r["rc40"])
check("using plugin based importer: *Tessiv.ProbeSine|" + song in log, "mod.song: plug-in importer")

r, log = run(fixture("bad.xyz"))
check(r["rc40"] == "5", "bad.xyz rc40=%s" % r["rc40"])
check("CASTINE Import: Cannot import bad.xyz" in log, "bad.xyz: converter error reported")

if os.path.exists(ARGV_LOG):
    os.remove(ARGV_LOG)
r, log = run(fixture("good.xyz"))
check(r["rc40"] == "0", "good.xyz rc40=%s" % r["rc40"])
with open(ARGV_LOG) as f:
    argv = json.loads(f.readline())
check(len(argv) == 4 and all(a.startswith("/") for a in argv), "converter argv %s" % argv)
check(" Engine::setProgram(xyz/good, bankID:4000" in log, "good.xyz: the converted SFZ loads from bank 4000")



def write(name, data):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# Every kind of file the import hands to a load answers 5 when the load does not take it.
PRESET = b'<?xml version="1.0" ?>\n<Preset version="2124"><Target name="Root">%s</Target></Preset>\n'
JUNK = b"\x89PNG\r\n\x1a\n\0\0junk"
refused = [
    ("junk.castinep", JUNK, "Cannot read preset file"),
    ("deep.castinep", PRESET % (b"<a>" * 256 + b"</a>" * 256), "elements nested deeper than 256 levels"),
    ("many.castinep", PRESET % (b'<Param id="0" value="1"/>' * 149999), "150001 elements, more than the bound"),
    ("absent.castinep", None, "Cannot open preset file"),
    ("count.scl", b"! three of twelve\nshort\n12\n100.0\n200.0\n2/1\n", "its count says 12 pitches, the file has 3"),
    # A file that is there is refused for its own cause, not as one that cannot be found.
    ("junk.scl", JUNK, "junk.scl refused: line 2: the pitch count"),
    ("absent.scl", None, "cannot be found!"),
    ("absent.castineg", None, "Cannot open program file"),
]
for name, data, line in refused:
    path = write(name, data) if data is not None else os.path.join(TMP, name)
    r, log = run(path)
    check(r["rc40"] == "5", "refused %s rc40=%s" % (name, r["rc40"]))
    check(line in log, "refused %s: the log says %r" % (name, line))
# The same kinds taken answer 0.
r, log = run(write("small.castinep", PRESET % b'<Param id="0" value="0.5"/>'))
check(r["rc40"] == "0", "small.castinep rc40=%s" % r["rc40"])

if pc.failures:
    print("%d check(s) failed" % len(pc.failures))
    sys.exit(1)
print("all checks passed")
