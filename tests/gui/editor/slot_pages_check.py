#!/usr/bin/env python3
"""The generic controls page of the quorvella Daskell product through libCastine: a GUI
holding only the "*VEXA_CONTROLS" container (written into a private copy of the staged
product) shows, once the engine reported slot 0's program and its parameter
descriptors, a caption and a drag label for each of the synthesizer's parameters; a
hundred program loads rebuild the page and leave the registrations as after the first.

usage: slot_pages_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import re
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import BANK_ID, make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LOADS = 100

PAGES = """<GUI w="560" h="320" backgroundColor="#202830FF" color_text="#E6E6E6FF">
  <ScrollView x="0" y="0" w="560" h="320" internalwidth="560" internalheight="320">
    <GUIContainer path="*VEXA_CONTROLS"/>
  </ScrollView>
</GUI>
"""


def stage():
    root = make_root(STAGE, WORK, program="Violin")
    gui = os.path.join(root.product, "gui")
    root.replace(os.path.join("gui", "pages.xml"), PAGES.encode())
    root.replace(os.path.join("gui", "generic_control.xml"), b'<GUI w="540"/>\n')
    with open(os.path.join(root.product, "Product.xml"), encoding="utf-8") as f:
        description = f.read()
    root.replace("Product.xml", description.replace("gui/Daskell.xml", "gui/pages.xml").encode())
    check(os.path.exists(os.path.join(gui, "pages.xml")), "staged: pages.xml written")
    return root


def page_lines(tree):
    """The lines inside the GUI container, whose line names the file it shows."""
    out, depth = [], None
    for line in tree:
        text = line[6:] if line.startswith("tree: ") else line
        indent = len(text) - len(text.lstrip(" "))
        if depth is not None and indent <= depth:
            depth = None
        if depth is not None:
            out.append(text.strip())
        elif " file=" in text and text.rstrip().endswith("generic_control.xml"):
            depth = indent
    return out


def loaded_pages(root):
    log = root.read("CastineEngine_gui-harness.log") or ""
    return len(re.findall(r"Load Controls GUI .*generic_control\.xml", log))


def main():
    root = stage()
    env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    s = Driven([HARNESS, "product", "--product", root.product, "--interactive"], env)

    def pump_until(condition, rounds=400):
        for _ in range(rounds):
            if condition():
                return True
            s.cmd("pump")
            s.cmd("wait 10")
        return condition()

    check(pump_until(lambda: loaded_pages(root) >= 1), "open: the generic page is loaded (%d)" % loaded_pages(root))
    page = page_lines(s.cmd("tree"))
    caption = [l for l in page if 'text="Mod Level"' in l]
    drag = [l for l in page if " did=0,65535,774 " in l + " "]
    check(len(caption) == 1 and caption[0].startswith("CTextLabel "), "page: a caption \"Mod Level\" (%s)" % caption)
    # "%3.f%%" with factor 100: the synthesizer's 39 reads 3900%.
    check(len(drag) == 1 and 'text="3900%"' in drag[0], "page: a drag label on 774 at 39, factor 100 (%s)" % drag)
    first = s.cmd("registry")
    check(any("did=0,65535,774,0 count=1" in l for l in first), "registry: 774 registered once")

    before = loaded_pages(root)
    for i in range(LOADS):
        s.cmd("load-program 0 %d Violin" % BANK_ID)
        if not pump_until(lambda: loaded_pages(root) >= before + i + 1):
            check(False, "load %d: the page is loaded again" % (i + 1))
            break
    check(loaded_pages(root) >= before + LOADS, "%d loads: the page was built %d times" % (LOADS, loaded_pages(root) - before))
    last = s.cmd("registry")
    check(last == first, "registry after %d loads as after the first (%d lines, %d before)" % (LOADS, len(last), len(first)))
    # A host change still reaches the rebuilt page's drag label.
    s.cmd('set-param "Mod Level" 20')

    def level():
        return [l for l in page_lines(s.cmd("tree")) if " did=0,65535,774 " in l + " "]
    check(pump_until(lambda: any('text="2000%"' in l for l in level()), 100),
          "page: the drag label follows a host change after the loads (%s)" % level())
    code, rest, err = s.quit()
    check(code == 0, "exit 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)


if __name__ == "__main__":
    main()
