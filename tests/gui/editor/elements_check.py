#!/usr/bin/env python3
"""The stock elements' edge cases through libCastine: gui-harness product --dump-tree on
the fixture tests/fixtures/gui/elements (a ProbeSine product) at zoom 1 and 2 must
equal the committed tree texts, and the refused names, styles, colours and formats
must be logged.

usage: elements_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR [--update]
Run under xvfb-run -a. The images are made here; --update rewrites the tree texts.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
UPDATE = "--update" in sys.argv
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "elements")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, check, lsan_suppressions, png, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def stage():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "elements",
                                                      ignore=shutil.ignore_patterns("*.tree"))
    gui = os.path.join(product, "gui")
    # A 64-frame strip and its double-size twin; a two-frame button; an SVG back.
    png(os.path.join(gui, "strip.png"), 64, 4096, (200, 60, 60, 255))
    png(os.path.join(gui, "strip@2x.png"), 128, 8192, (200, 60, 60, 255))
    png(os.path.join(gui, "button.png"), 32, 64, (128, 128, 128, 255))
    png(os.path.join(gui, "on.png"), 32, 32, (60, 200, 60, 255))
    with open(os.path.join(gui, "back.svg"), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">'
                '<rect width="400" height="300" fill="#404850"/></svg>\n')
    os.mkfifo(os.path.join(gui, "styles.fifo"))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    return product, home, env


def tree_of(zoom, name):
    product, home, env = stage()
    try:
        p = subprocess.run([HARNESS, "product", "--product", product, "--zoom", str(zoom), "--idles", "1",
                            "--dump-tree"], env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        check(False, "zoom %s: the harness finished (a FIFO as Styles path must not block)" % zoom)
        return None
    check(p.returncode == 0, "zoom %s: exit %d %s" % (zoom, p.returncode, p.stderr[-1500:]))
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "zoom %s: no sanitizer report" % zoom)
    tree = "".join(l[6:] + "\n" for l in p.stdout.splitlines() if l.startswith("tree: "))
    expected = os.path.join(FIXTURE, name)
    if UPDATE:
        with open(expected, "w") as f:
            f.write(tree)
    with open(expected) as f:
        want = f.read()
    check(tree == want, "zoom %s: the tree equals %s\n%s" % (zoom, name, tree))
    log_path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(log_path, encoding="utf-8", errors="replace") as f:
        return f.read()


def main():
    log = tree_of(1, "elements.tree")
    if log is not None:
        # A build's first lines are written whatever raised them: both unknown elements.
        for line in ("XMLGUI Unknown style: b", "XMLGUI Unknown color:Red", "CViewContainer child->Type()==1 kv01knob",
                     "CViewContainer child->Type()==1 Foo"):
            check(line in log, "logged: %s" % line)
        check("more lines not shown" not in log, "a build of a few lines writes them all")
        check("lost its creator's reference" not in log, "every view kept its creator's reference to the end")
        errors = [l for l in log.splitlines() if l.startswith("E:") and "%s%n" in l]
        check(len(errors) == 1, "the format \"%%s%%n\" is refused in one E: line: %s" % errors)
    tree_of(2, "elements-zoom2.tree")
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
