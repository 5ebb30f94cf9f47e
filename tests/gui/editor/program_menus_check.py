#!/usr/bin/env python3
"""The file menus through libCastine list the product's programs by type: on a copy of
tests/fixtures/gui/slots-4x2 whose default bank holds an instrument program, a
superseded instrument program and an effect program, the instrument slot's file menu
lists only the instrument program and the effect slot's only the effect program.

usage: program_menus_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "slots-4x2")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, check, lsan_suppressions, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))

# Version 2 of the bank: "Older" is a superseded entry of version 1.
BANK = """<?xml version="1.0" encoding="UTF-8"?>
<Bank id="1903" version="2" name="Probes" vendor="Tessiv" product="SlotsProbe">
  <Program name="Lead" version="2"><Element id="0" path="*Tessiv.ProbeSine|-"/></Program>
  <Program name="Older" version="1"><Element id="0" path="*Tessiv.ProbeSine|-"/></Program>
  <Program name="Echo" version="2" type="effect"><Element id="0" path="*Tessiv.ProbeDelay|-"/></Program>
</Bank>
"""

GUI = """<?xml version="1.0" encoding="UTF-8"?>
<GUI w="300" h="100" backgroundColor="#336699FF">
  <FileMenu param="DID_FILENAME" x="10" y="10" w="120" h="18"/>
  <FileMenu param="DID_EFILENAME" eslot="0" x="10" y="40" w="120" h="18"/>
</GUI>
"""


def entries(tree, category):
    """The entries text of the file menu bound to that data-id category."""
    for line in tree:
        if line.lstrip().startswith("CFileMenu ") and re.search(r" did=%d,\d+,\d+ " % category, line):
            m = re.search(r" entries=(\S*)", line)
            return m.group(1) if m else ""
    return None


def main():
    # The product registered in its system folder, so that the catalogue reads its bank.
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE,
                                                      os.path.join("system", "Tessiv", "SlotsProbe"),
                                                      ("ProbeSine.so", "ProbeDelay.so"))
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump({"path": LIBRARY, "Products": {"9903": {"product": "SlotsProbe", "vendor": "Tessiv"}}}, f)
    with open(os.path.join(product, ".config"), "w") as f:
        json.dump({"base_dir": product}, f)
    with open(os.path.join(product, "bank.xml"), "w") as f:
        f.write(BANK)
    with open(os.path.join(product, "gui", "slots.xml"), "w") as f:
        f.write(GUI)
    setup = os.path.join(product, "Product.xml")
    with open(setup) as f:
        text = f.read()
    with open(setup, "w") as f:
        f.write(text.replace('<Property name="guiPath"', '<Property name="default_bank" value="bank.xml"/>\n'
                             '  <Property name="guiPath"', 1))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    p = subprocess.run([HARNESS, "product", "--product", product, "--idles", "2", "--dump-tree"], env=env,
                       capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, "exit 0 (%d): %s" % (p.returncode, p.stderr[-1500:] if p.returncode else ""))
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "no sanitizer report")
    tree = [l[6:] for l in p.stdout.splitlines() if l.startswith("tree: ")]
    instrument, effect = entries(tree, 2), entries(tree, 5)
    check(instrument is not None and re.search(r"Probes:-?\d+\{Lead:\d+\}", instrument) is not None,
          "the instrument menu lists Lead under its bank (%s)" % instrument)
    check(instrument is not None and "Older" not in instrument and "Echo" not in instrument,
          "the instrument menu lists neither the superseded nor the effect program (%s)" % instrument)
    check(effect is not None and re.search(r"Probes:-?\d+\{Echo:\d+\}", effect) is not None,
          "the effect menu lists Echo under its bank (%s)" % effect)
    check(effect is not None and "Lead" not in effect and "Older" not in effect,
          "the effect menu lists no instrument program (%s)" % effect)


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
