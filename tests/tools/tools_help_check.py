#!/usr/bin/python3
"""Every program and script under tools/ answers -h and --help with its usage on
standard output and status 0, and does nothing else: it writes no file, starts no
build, test, package manager or X server (those commands are stand-ins here that
leave a mark), and loads nothing.

usage: tools_help_check.py SOURCE_DIR BUILD_DIR
"""
import os
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_checks import check, finish  # noqa: E402

SOURCE, BUILD = sys.argv[1:3]
TOOLS = os.path.join(SOURCE, "tools")
# What a tool asked for help must not run.
STAND_INS = ["cmake", "ninja", "ctest", "cpack", "apt-get", "sudo", "dpkg-query", "Xvfb", "xvfb-run",
             "xdotool", "stress-ng", "zenity", "kdialog"]


def programs():
    """(name, command) of every script and every built developer program."""
    found = []
    for root, dirs, files in os.walk(TOOLS):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.stat(path).st_mode & stat.S_IXUSR:
                found.append((os.path.relpath(path, TOOLS), [path]))
            elif name.endswith(".py"):
                found.append((os.path.relpath(path, TOOLS), ["/usr/bin/python3", path]))
    for name in sorted(os.listdir(TOOLS)):
        if os.path.isfile(os.path.join(TOOLS, name, "CMakeLists.txt")):
            binary = os.path.join(BUILD, "tools", name, name)
            if check(os.access(binary, os.X_OK), "%s is built at %s" % (name, binary)):
                found.append((name + " (built)", [binary]))
    return found


def main():
    scratch = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    stubs, marks = os.path.join(scratch, "bin"), os.path.join(scratch, "marks")
    os.makedirs(stubs)
    os.makedirs(marks)
    for name in STAND_INS:
        stub = os.path.join(stubs, name)
        with open(stub, "w") as f:
            f.write("#!/bin/sh\necho \"$0 $*\" > '%s/%s'\nexit 97\n" % (marks, name))
        os.chmod(stub, 0o755)
    found = programs()
    check(len(found) >= 40, "at least 40 programs and scripts found (%d)" % len(found))
    for name, command in found:
        for flag in ("--help", "-h"):
            cwd = tempfile.mkdtemp(dir=scratch)
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ.get("PATH", ""), HOME=cwd,
                       TESSIV_SYSTEM_ROOT=cwd)
            try:
                p = subprocess.run(command + [flag], cwd=cwd, env=env, capture_output=True, text=True,
                                   timeout=120, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                check(False, "%s %s ends" % (name, flag))
                continue
            what = "%s %s" % (name, flag)
            check(p.returncode == 0, "%s exits 0 (%d: %s)" % (what, p.returncode, p.stderr.strip()[-300:]))
            check("usage" in p.stdout.lower(), "%s prints its usage on standard output: %r" % (what, p.stdout[:200]))
            check("Traceback" not in p.stderr, "%s raises nothing: %s" % (what, p.stderr[-300:]))
            left = sorted(os.listdir(cwd))
            check(not left, "%s writes nothing (%s)" % (what, left))
            ran = sorted(os.listdir(marks))
            check(not ran, "%s runs nothing (%s)" % (what, ran))
            for mark in ran:
                os.remove(os.path.join(marks, mark))
    finish()


main()
