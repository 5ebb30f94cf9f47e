"""Shared frame of the effect plug-in script checks: collected failures, a private
system folder holding the libraries under test, and runs of the probe tools in it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL: " + what)

    def finish(self):
        print("FAILED" if self.failures else "OK")
        sys.exit(1 if self.failures else 0)


def system_folder(libraries, engine=None):
    """A fresh folder with home/ and system/Plugins/ holding `libraries` (and a system
    configuration naming `engine`): (root, environment for the tools)."""
    root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    home, system = os.path.join(root, "home"), os.path.join(root, "system")
    os.makedirs(home)
    os.makedirs(os.path.join(system, "Plugins"))
    for library in libraries:
        shutil.copy(library, os.path.join(system, "Plugins"))
    if engine:
        with open(os.path.join(system, ".config"), "w") as f:
            json.dump({"path": engine}, f)
    return root, dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root)


def run(checks, env, *args, cwd=None):
    """Runs a tool; a non-zero exit is a failure. The completed process."""
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, env=env, cwd=cwd, timeout=300)
    if result.returncode != 0:
        checks.check(False, "%s exited %d: %s" % (" ".join(map(str, args)), result.returncode, result.stderr[-3000:]))
    return result
