#!/usr/bin/env python3
"""Drops through the harness: gui-harness product --interactive on the pool-menu fixture
(a ProbeSine product) under a real X server. drop-text and drop-files hand the editor's
frame a drag container at (X, Y); where no view takes the items the editor's own listener
gets them (the text is logged, the files go to the slots); requests without items are
refused and the editor goes on.

usage: drops_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "pool-menu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, check, lsan_suppressions, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def answer(s, line):
    """Every line of the answer, "ok" or the error included."""
    s.p.stdin.write(line + "\n")
    s.p.stdin.flush()
    out = []
    while True:
        l = s.p.stdout.readline()
        if not l:
            raise SystemExit("the harness ended during %r" % line)
        out.append(l.rstrip("\n"))
        if out[-1] == "ok" or out[-1].startswith("error"):
            return out


def main():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "drops")
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    missing = os.path.join(WORK, "none", "gone.wav")
    s = Driven([HARNESS, "product", "--product", product, "--interactive"], env)
    s.cmd("pump")
    got = answer(s, "drop-text 3 4 POOL;2 and more")
    check(got == ["drop=1", "ok"], "a text drop is understood: %s" % got)
    got = answer(s, "drop-files 3 4 %s" % missing)
    check(got == ["drop=1", "ok"], "a file drop is understood: %s" % got)
    for bad in ("drop-files 3 4", "drop-text 3 4", "drop-text three 4 x"):
        got = answer(s, bad)
        check(len(got) == 1 and got[0].startswith("error " + bad.split()[0]), "%r is refused: %s" % (bad, got))
    s.cmd("pump")
    code, rest, err = s.quit()
    check(code == 0, "exit %d %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report")
    log_path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    check("droppedText POOL;2 and more,3,4" in log, "the editor's listener got the text at (3, 4)")
    check(log.count("onDrop type:2") == 1 and log.count("onDrop type:0") == 1,
          "one text item and one file item reached the frame")


if __name__ == "__main__":
    main()
    if FAILURES:
        print("\n".join(FAILURES))
        sys.exit(1)
    print("drops_check: ok")
