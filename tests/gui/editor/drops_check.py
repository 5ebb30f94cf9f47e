#!/usr/bin/env python3
"""Drops through the harness: gui-harness product --interactive on the pool-menu fixture
(a ProbeSine product) under a real X server, the fake dialog program as zenity. drop-text
and drop-files hand the editor's frame a drag container at (X, Y); where no view takes the
items the editor's own listener gets them (the text is logged, the file goes to the slot,
whose engine tells through a message box that nothing reads it); requests without items
are refused and the editor goes on.

usage: drops_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import sys
import tempfile
import time

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "pool-menu")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, check, lsan_suppressions, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))


def answer(s, line):
    """The answer's lines, "ok" or the error included (host log lines such as "rc26=0" too)."""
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
    bin_dir = os.path.join(WORK, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.join(SOURCE, "tests", "fixtures", "dialogs", "fake-dialog"), os.path.join(bin_dir, "zenity"))
    dialog = os.path.join(WORK, "dialog")
    env.update(PATH=bin_dir + ":" + os.environ["PATH"], FAKE_DIALOG_LOG=dialog, FAKE_DIALOG_ANSWER="")
    missing = os.path.join(WORK, "none", "gone.wav")
    s = Driven([HARNESS, "product", "--product", product, "--interactive"], env)
    s.cmd("pump")
    got = answer(s, "drop-text 3 4 POOL;2 and more")
    check(got[-2:] == ["drop=1", "ok"], "a text drop is understood: %s" % got)
    got = answer(s, "drop-files 3 4 %s" % missing)
    check(got[-2:] == ["drop=1", "ok"], "a file drop is understood: %s" % got)
    for bad in ("drop-files 3 4", "drop-text 3 4", "drop-text three 4 x"):
        got = answer(s, bad)
        check(got[-1].startswith("error " + bad.split()[0]) and not any(l.startswith("drop=") for l in got),
              "%r is refused: %s" % (bad, got))
    # The engine's message box about the dropped file runs as a child: wait for it, bounded.
    args = ""
    for _ in range(300):
        s.cmd("pump")
        if os.path.exists(dialog + ".args"):
            with open(dialog + ".args", encoding="utf-8", errors="replace") as f:
                args = f.read()
            if "wav" in args:
                break
        time.sleep(0.1)
    check("wav" in args, "the dropped file reached the slot's import: %r" % args[-300:])
    # The box may still run when the editor goes: it is ended at exit, not leaked.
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
