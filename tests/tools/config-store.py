#!/usr/bin/python3
"""tvk-cli config: the per-user store's bytes, its refusals and damaged files."""
import json
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def cli(home, *args):
    env = dict(os.environ, HOME=home)
    return subprocess.run([CLI, "config", *args], env=env, capture_output=True, text=True)


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as home:
    path = os.path.join(home, ".config/Tessiv/Castine/.config")
    check(cli(home, "set", "Tessiv/Castine", "a", "1").returncode == 0, "set a 1")
    check(cli(home, "set", "Tessiv/Castine", "b", "x").returncode == 0, "set b x")
    check(read(path) == b'{"a":1,"b":"x"}', "first two values: %r" % read(path))

    # Integers that fit 32 bits are numbers; everything else is text.
    values = {"n": "-12", "big": "4294967296", "f": "1.5", "t": "true", "z": "007",
              "u": "caf\u00e9 \"q\" \\ \u263a", "ctl": "a\tb"}
    for key, value in values.items():
        check(cli(home, "set", "Tessiv/Castine", key, value).returncode == 0, "set " + key)
    expected = {"a": 1, "b": "x", "n": -12, "big": "4294967296", "f": "1.5", "t": "true", "z": "007",
                "u": "caf\u00e9 \"q\" \\ \u263a", "ctl": "a\tb"}
    check(read(path) == canonical(expected), "bytes differ from json.dumps: %r" % read(path))
    got = cli(home, "get", "Tessiv/Castine", "u")
    check(got.returncode == 0 and got.stdout == expected["u"] + "\n", "get u: %r" % got.stdout)
    got = cli(home, "get", "Tessiv/Castine", "n")
    check(got.returncode == 0 and got.stdout == "-12\n", "get n: %r" % got.stdout)
    check(cli(home, "get", "Tessiv/Castine", "missing").returncode == 1, "get of a missing key")

    # A damaged file is never overwritten.
    damaged = b'{"a":1,"b":'
    with open(path, "wb") as f:
        f.write(damaged)
    check(cli(home, "set", "Tessiv/Castine", "c", "2").returncode == 1, "set on a damaged file")
    check(read(path) == damaged, "damaged file changed")

with tempfile.TemporaryDirectory() as home:
    # The domain's folder is a plain file: the save fails and says so.
    os.makedirs(os.path.join(home, ".config/Tessiv"))
    blocker = os.path.join(home, ".config/Tessiv/Castine")
    with open(blocker, "wb") as f:
        f.write(b"plain")
    check(cli(home, "set", "Tessiv/Castine", "a", "1").returncode == 1, "set below a plain file")
    check(read(blocker) == b"plain", "plain file changed")

with tempfile.TemporaryDirectory() as top:
    home = os.path.join(top, "home")
    os.mkdir(home)
    for domain in ["../x", "a/b/c", "Tessiv/..", "Tessiv", "", "/Tessiv/Castine"]:
        check(cli(home, "set", domain, "a", "1").returncode == 1, "domain %r accepted" % domain)
    created = [os.path.join(d, n) for d, dirs, files in os.walk(top) for n in dirs + files]
    check(created == [os.path.join(top, "home")], "refused domains created %r" % created)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
