#!/usr/bin/python3
"""Vendor-specific requests end to end: castine-probe vendor against libCastine.

usage: castine_probe_vendor.py GROUP PROBE LIBRARY PLUGIN_DIR FIXTURES

Staging is castine_probe_check.py's (fresh HOME and system folder per run); on top
of it the system configuration registers banks 1901-1903 and the system folder
gets the presets of tests/fixtures/presets-bank.
"""
import importlib.util
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GROUP, PROBE, LIBRARY, PLUGINS, FIXTURES = sys.argv[1:6]

sys.path.insert(0, HERE)
import castine_probe_check as base  # noqa: E402

check, product, failures = base.check, base.product, base.failures
BANKS = os.path.join(FIXTURES, "presets-bank")
_plain_stage = base.stage


def stage_with_banks():
    root, home, system = _plain_stage()
    config = {"path": LIBRARY, "Products": {}}
    for bank_id, name in ((1901, "One"), (1902, "Two"), (1903, "Three")):
        config["Products"][str(bank_id)] = {"vendor": "Tessiv", "product": "Probe" + name}
        domain = os.path.join(system, "Tessiv", "Probe" + name)
        os.makedirs(domain)
        with open(os.path.join(domain, ".config"), "w") as f:
            json.dump({"Banks": {"main": {"bank_path": os.path.join(BANKS, "Banks", "bank%d.xml" % bank_id)}}}, f)
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump(config, f)
    shutil.copytree(os.path.join(BANKS, "Presets"), os.path.join(system, "Presets"))
    return root, home, system


base.stage = stage_with_banks


def vendor(name, *actions):
    args = ["vendor", "--product", product(name)]
    for action in actions:
        args += ["--do", action]
    r = base.probe(*args)
    check(r.rc == 0 and r["rc9"] == "0" and r["rc10"] == "0", "vendor %s exit %s" % (list(actions), r.rc))
    return r


def expect(r, n, **fields):
    for key, want in fields.items():
        got = r["%d.%s" % (n, key)]
        check(got == str(want), "%d.%s=%r, want %r" % (n, key, got, want))


def group_info():
    r = vendor("probe-sine", "info", "info --version 2", "sub 0x10011", "sub 0x10001", "sub 0x1000A", "product",
               "sub 0x10000", "sub 0x10002")
    expect(r, 1, rc30=0, version=2124, text=2124, details="Castine Engine v2.124 (linux x86_64)", untouched=1)
    expect(r, 2, rc30=2)
    expect(r, 3, rc30=0)
    expect(r, 4, rc30=2)
    expect(r, 5, rc30=2)
    expect(r, 6, rc30=0, version=1000, id=9901, slots=1, product="ProbeSine", vendor="Tessiv",
           url="https://example.invalid/support")
    # No record to write into: refused, not a crash.
    expect(r, 7, rc30=2)
    expect(r, 8, rc30=2)
    log = r.log() or ""
    for text in (" VEXA_ENGINE_INFO bad ptr or version received", " vendorSpecific received unknown id:",
                 " VEXA_FUTURE1 not yet implemented", " opcode not yet implemented",
                 " VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED CALLED"):
        check(text in log, "log holds %r" % text)


def group_slots():
    r = vendor("probe-sine", "slot-get 0", "slot-get 0 --v2", "slot-get 5", "slot-empty 0", "slot-get 0",
               "meta-set 0 3", "meta-get 0", "meta-get 0 --key 0x1002", "meta-set 0 1 --scope 1", "meta-get 9",
               "slot-get 0 --version 3")
    expect(r, 1, rc30=0, status=3, bank=-1, product_id=0, product="Custom Patches", vendor="Unknown User",
           name="*Tessiv.ProbeSine|-", w12="0x00000000", w16="0x00000000")
    expect(r, 2, rc30=0, status=3, w12="0xA5A5A5A5", w16="0xA5A5A5A5")
    expect(r, 3, rc30=0, status=1)
    expect(r, 4, rc30=0)
    expect(r, 5, rc30=0, status=2)
    expect(r, 6, rc30=0, status=1)
    expect(r, 7, rc30=0, status=1, got=1, value=3)
    expect(r, 8, rc30=0, status=2)
    expect(r, 9, rc30=0, status=4)
    expect(r, 10, rc30=0, status=3)
    expect(r, 11, rc30=2, status=0xA5A5A5A5)
    check(" VEXA_ENGINE_SLOT_GET version:3" in (r.log() or ""), "bad version logged")

    r = vendor("probe-bank", 'slot-set 0 "Sine B"', "slot-get 0")
    expect(r, 1, rc30=0)
    expect(r, 2, status=3, bank=1902, product_id=1902, category="Leads", name="Sine B", product="ProbeTwo",
           vendor="Tessiv")
    check(" Engine::setProgram(Sine B, bankID:1902" in (r.log() or ""), "Sine B loaded from bank 1902")


def group_lists():
    r = vendor("probe-bank", "banks", "banks --count 2", "banks --count 7", "programs 1902 --count 2",
               "programs 4711", "programs 1902", "presets", "presets --count 3", "presets --count 2",
               "preset-info Pads --count 5", "preset-info Pads --count 1")
    expect(r, 1, rc30=0, count=3)
    expect(r, 2, rc30=0, count=2, **{"entry0.id": 1901, "entry1.id": 1902, "entry1.name": "Probe Two",
                                     "entry1.programs": 2, "entry1.version": 2, "entry1.product": "ProbeTwo",
                                     "entry1.vendor": "Tessiv"})
    check(r["2.entry2.id"] is None, "no third entry")
    expect(r, 3, rc30=0, count=3, **{"entry2.id": 1903})
    expect(r, 4, rc30=0, count=2, **{"entry0.name": "Sine A", "entry0.category": "Pads",
                                     "entry1.name": "Sine B", "entry1.category": "Leads"})
    expect(r, 5, rc30=2)
    expect(r, 6, rc30=0, count=2)
    expect(r, 7, rc30=0, count=2)
    expect(r, 8, rc30=2)
    expect(r, 9, rc30=0, count=2, **{"entry0.name": "Leads", "entry0.count": 1, "entry1.name": "Pads"})
    expect(r, 10, rc30=2)
    expect(r, 11, rc30=0, **{"entry0.name": "Warm", "entry0.folder": 0})
    log = r.log() or ""
    check(" VEXA_ENGINE_BANK_PROGRAM_LIST invalid bank" in log, "invalid bank logged")
    check(" VEXA_ENGINE_PRESET_INFO discrepancy in number of presets allocated" in log, "discrepancy logged")

    r = vendor("probe-bank", "preset-load 0 Nope", "preset-load 0 Warm --group Pads --target Root",
               "preset-load 0 Warm --group Leads")
    expect(r, 1, rc30=2)
    expect(r, 2, rc30=0)
    expect(r, 3, rc30=2)
    log = r.log() or ""
    check(" VEXA_ENGINE_PRESET_LOAD cannot find presetUID" in log, "missing preset logged")
    warm = os.path.join(r.root, "system", "Presets", "Pads", "Warm.castinep")
    check("Engine::onCTRLCommand (0,2,0,load:castinep," + warm in log, "Warm loaded through load:castinep")


def group_fill():
    # Texts that fill their fields without a NUL: ASan stops any read past them.
    r = vendor("probe-bank", "slot-set 0 Sine --fill", "preset-load 0 Warm --group Pads --target Root --fill",
               "slot-get 0")
    expect(r, 1, rc30=0)
    expect(r, 2, rc30=2)
    expect(r, 3, rc30=0)
    log = r.log() or ""
    check(" VEXA_ENGINE_SLOT_SET: -1,0" in log, "slot set logged")


{"info": group_info, "slots": group_slots, "lists": group_lists, "fill": group_fill}[GROUP]()
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
