#!/usr/bin/env python3
"""Two editor commands of the Daskell editor through libCastine, on a copy of the staged
product whose GUI file gains a named expand button, a command button for it and a
label on the configuration set of the modulation source LFO1:

- a click on the button whose command is "expandingView|extra" (data0
  "expandView|show") shows the hidden panel of the expand button named "extra";
- a modulation links block (type 12499) with one link of LFO1 makes the label read
  the destination's display name, "Mod Level"; with two links "Mod Level | Car Level".

usage: expand_links_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LINKS_KEY = "links|0|30D3|00"
LABEL = (333.0, 290.0, 513.0, 302.0)
BUTTON = (250.0, 4.0, 282.0, 20.0)

ADDED = """
  <Property name="modulationLinksDataSources" value="1"/>
  <KV01ViewConfigurationSet name="LFO1">
    <KVViewConfiguration name="Mod Level"><KV01ViewAssoc container="LFO1" containee="NONE"/></KVViewConfiguration>
  </KV01ViewConfigurationSet>
  <StaticText x="333" y="290" w="180" h="12" command="KV01ViewConfigurationSet" data0="LFO1" text="-"
      color_text="#E6E6E6FF" font_size="small"/>
  <KV01ExpandViewButton x="536" y="4" w="12" h="12" expandingViewButtonName="extra">
    <KV01ViewContainer identifier="EXTRAPANEL" x="200" y="80" w="160" h="80" backgroundColor="#506070FF"/>
  </KV01ExpandViewButton>
  <CommandButton param="DID_COMMANDS" command="expandingView|extra" data0="expandView|show" x="250" y="4"
      w="32" h="16" image_on="switch.svg" image_off="switch.svg"/>
</GUI>"""


def main():
    root = make_root(STAGE, WORK)
    root.edit(os.path.join("gui", "Daskell.xml"), "</GUI>", ADDED)
    env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    s = Driven([HARNESS, "product", "--product", root.product, "--interactive"], env)

    def tree():
        return absolute_rects([l[6:] if l.startswith("tree: ") else l for l in s.cmd("tree")])

    def panel():
        return next((l for l, _ in tree() if l.startswith("KV01ViewContainer ") and " identifier=EXTRAPANEL" in l), "")

    def label():
        return next((l for l, r in tree() if l.startswith("CTextLabel") and r == LABEL), "")

    def pump_until(condition, rounds=300):
        for _ in range(rounds):
            if condition():
                return True
            s.cmd("pump")
            s.cmd("wait 10")
        return condition()

    check(pump_until(lambda: " hidden " in panel()), "the panel starts hidden (%s)" % panel())
    button = next((r for l, r in tree() if " did=9,65535,0 " in l + " " and r == BUTTON), None)
    check(button is not None, "the command button is in the tree")
    if button is not None:
        s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
        check(pump_until(lambda: " visible " in panel()), "the expand command shows the panel (%s)" % panel())

    links = os.path.join(WORK, "links.bin")
    for text, shown in ((b"source=LFO1;destination=Mod Level\n", 'text="Mod Level"'),
                        (b"source=LFO1;destination=Mod Level\nsource=LFO1;destination=Car Level\n",
                         'text="Mod Level | Car Level"')):
        with open(links, "wb") as f:
            f.write(text + b"\0")
        s.cmd("set-custom-data %s 0 %s" % (LINKS_KEY, links))
        check(pump_until(lambda: shown in label()), "%d link(s): the label reads %s (%s)"
              % (text.count(b"\n"), shown, label()))

    code, rest, err = s.quit()
    check(code == 0, "exit 0 (%d): %s" % (code, err[-1500:] if code else ""))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
