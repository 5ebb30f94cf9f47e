#!/usr/bin/env python3
"""The deepest GUI nesting the editor accepts, on a host thread's 256 kB stack, in the
build users run: for each nesting of containers the editor's deep-nesting test builds
(tests/gui/editor/HostileGuiFilesTests.cpp), the staged Daskell product's GUI file is
replaced by 199 of them around one switch, and gui-harness runs the whole editor (its
build, paints, a click on the innermost switch, close) on a 256 kB thread. Each run must
exit 0 and the click must reach the engine (the host is told of the parameter's edit).

usage: nesting-stack-check.py HARNESS STAGE_DIR [STACK_KB]   (run under xvfb-run -a)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

HARNESS, STAGE = sys.argv[1:3]
STACK_KB = int(sys.argv[3]) if len(sys.argv) > 3 else 256
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "tools"))
from daskell_stage import make_root  # noqa: E402

# The editor refuses 200 levels; 199 containers and the switch inside them are the most.
LEVELS = 199
NESTINGS = (
    ("KV01ViewContainer1",),
    ("KV01ViewContainer1", "VisibilityContainer"),
    ("KV01ViewContainer1", "KV01ViewContainer"),
    ("KV01ViewContainer",),
    ("KV01ViewContainer1", "ScrollView"),
    ("KV01ViewContainer1", "KV01CurveEditorContainer", "VisibilityContainer"),
)
# The modulator's first parameter, a host parameter: an edit of it is told to the host.
PARAM = 768


def gui(cycle):
    body = "".join('<%s x="0" y="0" w="100" h="100" internalwidth="100" internalheight="100" showScrollbars="0">'
                   % cycle[i % len(cycle)] for i in range(LEVELS))
    body += '<KV01OnOffButton param="%d" x="0" y="0" w="20" h="10"/>' % PARAM
    body += "".join("</%s>" % cycle[i % len(cycle)] for i in reversed(range(LEVELS)))
    return '<GUI w="300" h="200" backgroundColor="#000000FF">\n%s\n</GUI>\n' % body


def run(work, cycle):
    root = make_root(STAGE, work)
    root.replace(os.path.join("gui", "Daskell.xml"), gui(cycle).encode())
    p = subprocess.Popen([HARNESS, "product", "--product", root.product, "--stack", str(STACK_KB), "--interactive"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=root.env())

    def cmd(line):
        # A harness that ran out of stack is gone: nothing more to ask.
        try:
            p.stdin.write(line + "\n")
            p.stdin.flush()
        except (BrokenPipeError, ValueError):
            return []
        out = []
        for l in iter(p.stdout.readline, ""):
            if l.rstrip("\n") == "ok" or l.startswith("error"):
                return out
            out.append(l.rstrip("\n"))
        return out

    editor = None
    for line in iter(p.stdout.readline, ""):
        m = re.match(r"ready host=0x[0-9a-f]+ editor=(0x[0-9a-f]+)", line)
        if m:
            editor = m.group(1)
            break
    told = False
    if editor:
        cmd("wait 200")
        cmd("pump")
        cmd("hostlog")
        subprocess.run(["xdotool", "mousemove", "--window", str(int(editor, 16)), "5", "5", "click", "1"],
                       capture_output=True, timeout=60)
        for _ in range(50):
            cmd("wait 40")
            cmd("pump")
            if any(" name=" in l for l in cmd("hostlog")):
                told = True
                break
        cmd("quit")
    try:
        p.stdin.close()
    except BrokenPipeError:
        pass
    try:
        err = p.stderr.read()
        p.wait(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    return editor is not None, told, p.returncode, err


def main():
    work = tempfile.mkdtemp(prefix="nesting-stack-")
    failed = 0
    try:
        for cycle in NESTINGS:
            shown, told, code, err = run(work, cycle)
            ok = shown and told and code == 0
            print("%s  %s x %d on a %d kB stack: %s, exit %s" % (
                "ok  " if ok else "FAIL", "/".join(cycle), LEVELS, STACK_KB,
                "the click reached the engine" if told else "shown, the click unheard" if shown else "no editor",
                code))
            if not ok:
                failed += 1
                sys.stdout.write(err[-2000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("FAIL: %d of %d nestings" % (failed, len(NESTINGS)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
