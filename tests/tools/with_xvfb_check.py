#!/usr/bin/python3
"""tools/with-xvfb ends its server and removes its cookie folder however the wrapper
ends: the command's own end (its status passed on), TERM, INT or HUP while the
command runs (at once, not when the command ends; the command is ended too), and
SIGKILL of the wrapper alone.

usage: with_xvfb_check.py WITH_XVFB
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_checks import check, finish  # noqa: E402

WRAPPER = sys.argv[1]
BOUND = 60.0  # generous: a busy machine


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(what, timeout=BOUND):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if what():
            return True
        time.sleep(0.05)
    return what()


def servers_of(folder):
    """The Xvfb processes whose command line names the cookie folder."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]) == b"Xvfb" and (folder + "/auth").encode() in args:
            found.append(int(entry))
    return found


def start():
    """The wrapper running a command that reports its display, cookie and pid and then
    sleeps; (wrapper, command pid, cookie folder, server pids)."""
    p = subprocess.Popen([WRAPPER, "sh", "-c", 'echo "$XAUTHORITY $$"; exec sleep 600'],
                         stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline().split()
    if len(line) != 2:
        return p, None, None, []
    folder = os.path.dirname(line[0])
    return p, int(line[1]), folder, servers_of(folder)


# The command's status comes back; nothing is left.
p = subprocess.run([WRAPPER, "sh", "-c", 'echo "$XAUTHORITY"; xdpyinfo >/dev/null || exit 9; exit 3'],
                   capture_output=True, text=True, timeout=BOUND)
check(p.returncode == 3, "the command's status is passed on: %d" % p.returncode)
folder = os.path.dirname(p.stdout.strip())
check(folder and not os.path.exists(folder) and not servers_of(folder), "nothing left after a plain end")

for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129), (signal.SIGKILL, -9)):
    name = signal.Signals(sig).name
    wrapper, command, folder, servers = start()
    if not check(command and len(servers) == 1, "%s: the command runs against one server" % name):
        wrapper.kill()
        continue
    wrapper.send_signal(sig)
    try:
        code = wrapper.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        code = None
    check(code == status, "%s: the wrapper ends at once with %s (got %s)" % (name, status, code))
    check(wait_until(lambda: not alive(servers[0])), "%s: the server ends" % name)
    check(wait_until(lambda: not os.path.exists(folder)), "%s: the cookie folder is removed" % name)
    if sig != signal.SIGKILL:
        check(wait_until(lambda: not alive(command)), "%s: the command is ended" % name)
    if alive(command):
        os.kill(command, signal.SIGKILL)
    if wrapper.poll() is None:
        wrapper.kill()
finish()
