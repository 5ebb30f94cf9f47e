#!/usr/bin/python3
"""Launches the standalone of a build tree again and again, as a user would, under
xvfb-run: each launch on a fresh copy of the staged system folder and a fresh HOME
must show its main window and end with status 0 through its Quit action.

usage: xvfb-run -a tools/standalone-launches.py STANDALONE STAGE_DIR [COUNT]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from daskell_stage import make_root  # noqa: E402
from private_pulse import no_server_env  # noqa: E402
from script_checks import check, finish  # noqa: E402
from standalone_window import TITLE, find_window, program_env, quit_with_keys, window_info  # noqa: E402

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)

# Bounds for a loaded machine; each wait ends as soon as its event is seen.
WINDOW_TIMEOUT = 120
QUIT_TIMEOUT = 60


def launch(program, stage, tmp, number):
    """One launch; True when it showed its window and quit with 0."""
    root = make_root(stage, tmp)
    env = program_env(no_server_env(root.env(), root.base))
    out_path = os.path.join(root.base, "out.txt")
    with open(out_path, "w") as out:
        process = subprocess.Popen([program], env=env, stdout=out, stderr=subprocess.STDOUT, cwd=root.base)
        status = None
        try:
            ids = find_window(env, WINDOW_TIMEOUT, process)
            shown = len(ids) == 1 and "Map State: IsViewable" in window_info(env, ids[0])
            if shown:
                status = quit_with_keys(env, process, ids[0], QUIT_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
    with open(out_path, errors="replace") as f:
        tail = f.read()[-1500:]
    ok = check(shown, "launch %d: one window named %r shown: %r, status %r\n%s"
               % (number, TITLE, ids, process.returncode, tail))
    ok = ok and check(status == 0, "launch %d: the Quit action ends the program with 0: %r\n%s"
                      % (number, status, tail))
    if ok:
        shutil.rmtree(root.base, ignore_errors=True)
    return ok


def main():
    program, stage = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    tmp = tempfile.mkdtemp(prefix="standalone-launches-", dir=os.environ.get("TMPDIR") or None)
    passed = sum(launch(program, stage, tmp, n + 1) for n in range(count))
    print("standalone launches: %d of %d showed their window and quit with 0" % (passed, count))
    if passed == count:
        shutil.rmtree(tmp, ignore_errors=True)
    finish()


main()
