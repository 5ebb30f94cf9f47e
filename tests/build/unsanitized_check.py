#!/usr/bin/python3
"""Compiles, without sanitizers and as a release build would, every source of the
tree that changes with the build kind (sanitizer or NDEBUG conditionals), so a
helper that only compiles in the sanitized test build fails here instead of in the
first command a user runs.

usage: unsanitized_check.py <build dir> <source dir>

The sources come from the build's compile_commands.json; a header with such a
conditional is checked through the first compiled source that includes it.
Syntax only: nothing is written.
"""
import concurrent.futures
import functools
import json
import os
import re
import shlex
import subprocess
import sys

CONDITIONAL = re.compile(r"__SANITIZE_(ADDRESS|THREAD)__|__has_feature\s*\(|sanitizer/|\bNDEBUG\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SKIP_DIRS = {".git", "fuzz-side"}


def project_files(source):
    for folder, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".c")):
                yield os.path.join(folder, name)


@functools.lru_cache(maxsize=None)
def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


@functools.lru_cache(maxsize=None)
def included(path):
    """The file names a source includes, read once per source."""
    return frozenset(os.path.basename(i) for i in INCLUDE.findall(read(path)))


def unsanitized(command):
    """The compile command as a plain release build would run it, syntax only."""
    args = shlex.split(command)
    # The compiler launcher goes: ccache, perhaps under env with its settings.
    while args and (os.path.basename(args[0]) in ("env", "ccache") or "=" in args[0]):
        args = args[1:]
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if arg.startswith(("-fsanitize", "-fno-sanitize")) or arg in ("-MD", "-c", "-g") or arg.startswith("-O"):
            continue
        if arg.endswith("ccache"):
            continue
        out.append(arg)
    return out[:1] + ["-fsyntax-only", "-O2", "-DNDEBUG"] + out[1:]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    build, source = (os.path.realpath(a) for a in argv)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    by_file = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        by_file.setdefault(path, entry)

    conditional = [p for p in project_files(source) if CONDITIONAL.search(read(p))]
    targets = {}
    for path in conditional:
        if path in by_file:
            targets[path] = by_file[path]
            continue
        name = os.path.basename(path)
        user = next((f for f in sorted(by_file) if f.startswith(source + "/") and name in included(f)), None)
        if user is None:
            print("no compiled source includes %s" % os.path.relpath(path, source))
        else:
            targets[user] = by_file[user]

    def compile_one(item):
        path, entry = item
        result = subprocess.run(unsanitized(entry["command"]), cwd=entry["directory"],
                                capture_output=True, text=True)
        return path, result

    failures = 0
    workers = max(1, min(len(os.sched_getaffinity(0)), 4))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for path, result in pool.map(compile_one, sorted(targets.items())):
            rel = os.path.relpath(path, source)
            if result.returncode == 0:
                print("ok    %s" % rel)
            else:
                failures += 1
                print("FAIL  %s\n%s" % (rel, result.stderr[-3000:]))
    print("%d passed, %d failed" % (len(targets) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
