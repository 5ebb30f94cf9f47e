#!/usr/bin/python3
"""A user's .sfz file imported into slot 0 of the shipped quorvella Daskell
instrument (castine-probe render --import, opcode 40, no converter installed).

usage: castine_probe_import_sfz.py PROBE DASKELL_STAGE SAMPLER_STAGE WAVCHECK

The sampler test product lends its Tones.sfz and generated samples; the expected
pitch comes from their manifest and is measured with tools/wavcheck.py.
"""
import importlib.util
import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root, product_folder, run_probe  # noqa: E402
from script_checks import check, finish  # noqa: E402

PROBE, STAGE, SAMPLER_STAGE, WAVCHECK = sys.argv[1:5]
_spec = importlib.util.spec_from_file_location("wavcheck", WAVCHECK)
wavcheck = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(wavcheck)

TMP = tempfile.mkdtemp(prefix="import-sfz-", dir=os.environ.get("TMPDIR") or None)
SAMPLER = product_folder(SAMPLER_STAGE)
RATE = 48000
with open(os.path.join(SAMPLER, "Samples", "manifest.json")) as f:
    # Key 60 of Tones plays tone_c4 at its root: its first partial, untransposed.
    KEY60_HZ = json.load(f)["tone_c4.wav"]["partials"][0][0][0]
IMPORTED_FROM_BANK = "User has imported a file from an installed bank!"


def lend_tones(folder):
    """Tones.sfz in folder/Instruments with its samples beside, as a user keeps them."""
    os.makedirs(os.path.join(folder, "Instruments"), exist_ok=True)
    shutil.copy(os.path.join(SAMPLER, "Instruments", "Tones.sfz"), os.path.join(folder, "Instruments"))
    shutil.copytree(os.path.join(SAMPLER, "Samples"), os.path.join(folder, "Samples"))
    return os.path.join(folder, "Instruments", "Tones.sfz")


def render_key60(root, name, *state):
    """(run, left channel) of key 60 held 1 s after the state options (an import,
    a saved state) have run."""
    events = os.path.join(root.base, name + ".txt")
    with open(events, "w") as f:
        f.write("4800 on 60 100\n52800 off 60\n")
    wav = os.path.join(root.base, name + ".wav")
    r = run_probe(PROBE, root, "render", "--product", root.product, "--sr", RATE, "--max-block", 256,
                  *state, "--events", events, "--seconds", 1.25, "--out", wav)
    if not os.path.exists(wav):
        return r, None
    rate, audio = wavcheck.read_wav(wav)
    check(rate == RATE, "%s: WAV rate %s" % (name, rate))
    return r, audio[:, 0]


def render_import(root, name, path, *more):
    r, audio = render_key60(root, name, "--import", path, "--import-slot", 0, *more)
    # Exit 3: a refused import answers an error code, which the probe reports.
    check(r.rc in (0, 3) and r["rc40"] is not None, "%s: exit %s rc40 %s" % (name, r.rc, r["rc40"]))
    return r, audio


def after_import(log):
    """The log from the import on: what the default session loaded comes before it."""
    at = log.find(" Engine importFile:")
    check(at >= 0, "the import is logged")
    return log[at:]


def check_key60(name, audio):
    if not check(audio is not None, "%s: no render" % name):
        return
    hz = wavcheck.peak_hz(audio[9600:48000], RATE)
    check(abs(wavcheck.cents(hz, KEY60_HZ)) <= 1.0, "%s: key 60 at %.3f Hz, want %.3f" % (name, hz, KEY60_HZ))


# The user's own file, named relative to the host's working folder: loaded by its
# absolute path as a program of no bank, in place of the synth; a state saved then
# brings it back.
root = make_root(STAGE, TMP)
user_file = lend_tones(os.path.realpath(root.base))  # as the working folder reads
state = os.path.join(root.base, "state.bin")
r, audio = render_import(root, "user", os.path.relpath(user_file, root.base), "--save-chunk", state)
log = after_import(r.log())
check(r["rc40"] == "0", "user file rc40 %s" % r["rc40"])
check(" Engine::setProgram(%s, bankID:-1" % user_file in log, "user file loads by its absolute path, no bank")
check(" SFZInstrument::setFile(%s)" % user_file in log, "the slot plays the file itself")
check(IMPORTED_FROM_BANK not in log, "a user file is not taken for a bank program")
check_key60("user", audio)
r, audio = render_key60(root, "restored", "--load-chunk", state)
check(r.rc == 0 and r["rc19"] == "0", "restored: exit %s rc19 %s" % (r.rc, r["rc19"]))
check_key60("restored", audio)

# A path that an installed program names, written through another folder: the bank
# program loads, with a warning.
root = make_root(STAGE, TMP)
bank_file = lend_tones(root.product)
root.edit("bank.xml", '<Property name="name" value="Daskell"/>',
          '<Property name="name" value="Daskell"/>\n  <Program name="Imported Tones" category="Instrument">'
          '<Element id="0" path="Instruments/Tones.sfz"/></Program>', 1)
r, audio = render_import(root, "bank", bank_file.replace("/Instruments/", "/Samples/../Instruments/"))
log = after_import(r.log())
check(r["rc40"] == "0", "bank file rc40 %s" % r["rc40"])
check(IMPORTED_FROM_BANK in log, "importing an installed program's file is warned about")
check(" Engine::setProgram(Imported Tones, bankID:%d" % BANK_ID in log, "the bank program loads by name")
check_key60("bank", audio)

# Without the product's permission nothing loads and the synth keeps playing.
root = make_root(STAGE, TMP)
root.edit("Product.xml", '<Property name="import_sfz" value="1"/>', "")
user_file = lend_tones(os.path.join(root.home, "My Sounds"))
r, audio = render_import(root, "refused", user_file)
log = after_import(r.log())
check(r["rc40"] == "5", "refused import rc40 %s" % r["rc40"])
check(" Engine::setProgram(" not in log and "SFZInstrument::setFile(" not in log, "a refused import loads nothing")
if check(audio is not None, "refused: no render"):
    hz = wavcheck.peak_hz(audio[9600:48000], RATE)
    check(abs(wavcheck.cents(hz, KEY60_HZ)) > 1.0, "refused: key 60 still the synth's, not the file's (%.3f Hz)" % hz)

finish()
