#!/usr/bin/env python3
"""Static and named GUI containers through libCastine: gui-harness product on the
fixture tests/fixtures/gui/containers (a ProbeSine product). A static file is clipped
to its parent unless the parent scrolls, named containers are empty and the last of a
name is registered, a missing file and a FIFO fail with their log lines (the FIFO
without blocking), a self-including GUI macro is built once, macro texts need text
and colour macros may name earlier ones.

usage: containers_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "containers")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, absolute_rects, check, lsan_suppressions, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def main():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "containers")
    gui = os.path.join(product, "gui")
    os.mkfifo(os.path.join(gui, "pipe.xml"))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    try:
        p = subprocess.run([HARNESS, "product", "--product", product, "--idles", "1", "--dump-tree",
                            "--dump-registry"], env=env, capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        check(False, "the harness finished (a FIFO as GUI file must not block)")
        return
    check(p.returncode == 0, "exit %d %s" % (p.returncode, p.stderr[-1500:]))
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "no sanitizer report")
    tree = [l[6:] for l in p.stdout.splitlines() if l.startswith("tree: ")]
    rects = absolute_rects(tree)
    panel = os.path.join(gui, "panel.xml")
    static = [(line, r) for line, r in rects if ("file=" + panel) in line]
    check(len(static) == 2, "two static containers of panel.xml: %s" % static)
    if len(static) == 2:
        check(static[0][1] == (10, 0, 400, 200), "in the 400 x 200 frame it spans 10-400 x 0-200: %s" % (static[0],))
        # Inside the scroll view's own container, which starts at the scroll view's corner.
        left, top, right, bottom = static[1][1]
        check((right - left, bottom - top) == (500, 300) and left == 10,
              "in the scroll view it spans 10-510 x 0-300: %s" % (static[1],))
    labels = [line for line, r in rects if "did=0,65535,1 " in line or "did=0,65535,2 " in line]
    check(len(labels) >= 2, "the defines bind the panels' labels to 1 and 2: %s" % labels)
    named = [(line, r) for line, r in rects if "file=none" in line]
    check(len(named) == 2 and named[0][1] == (5, 6, 400, 200),
          "named containers are empty, from their offsets to the frame's size: %s" % named)
    registry = [l[len("registry: "):] for l in p.stdout.splitlines() if l.startswith("registry: ")]
    gui_lines = [l for l in registry if l.startswith("gui-container")]
    check(len(gui_lines) == 1 and "name=*MY_CONTROLS" in gui_lines[0] and "did=2,65535,146" in gui_lines[0],
          "one registry entry for *MY_CONTROLS, following DID_FILENAME: %s" % gui_lines)
    # The macro's row is built once (param 1 + 3) 200 px right; its self-inclusion is refused.
    rows = [(line, r) for line, r in rects if "did=0,65535,4 " in line]
    check(len(rows) == 1 and rows[0][1][0] == 200 and rows[0][1][1] == 150, "the macro's label once at 200,150: %s" % rows)
    menus = [line for line in tree if "COptionMenu" in line]
    check(len(menus) == 2 and "one" in menus[0] and "two" in menus[0] and "never" not in menus[1],
          "a text macro fills the first menu, an element-valued one defines nothing: %s" % menus)
    check(any("named colour" in line and "color=#FF8000FF" in line for line in tree),
          "a colour macro naming an earlier one takes its colour")
    log_path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read().splitlines()
    check(sum("Load static GUIContainer failed! exists:0" in l for l in log) == 1, "the missing file's line")
    fifo = [l for l in log if l.startswith("E:") and ("pipe.xml" in l or "exists:1" in l)]
    check(len(fifo) >= 1, "the FIFO is refused in an E: line: %s" % fifo)
    loops = [l for l in log if l.startswith("E:") and "includes itself" in l]
    check(len(loops) == 1 and "row.xml" in loops[0], "the self-including macro is logged once: %s" % loops)


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
