#!/usr/bin/python3
"""tools/failure-summary --skipped names each case of a tree's last ctest run that
skipped itself, with its reason, once though it ran whole and alone; a run without
skips prints nothing.

usage: failure_summary_check.py FAILURE_SUMMARY
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_checks import check, finish  # noqa: E402

TOOL = sys.argv[1]


def section(index, name, output):
    return ["%d/5 Testing: %s" % (index, name), "%d/5 Test: %s" % (index, name), 'Command: "x"', "Output:",
            "-" * 58] + output + ["-" * 58, "Test Passed.", '"%s" end time: Dec 29 14:57 UTC' % name, "-" * 58]


def gtest_skip(case):
    return ["[ RUN      ] %s" % case, "/src/tests/FilesTest.cpp:154: Skipped",
            "no mount namespace for a small file system here", "", "[  SKIPPED ] %s (0 ms)" % case]


def summary(lines):
    tree = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
    os.makedirs(os.path.join(tree, "Testing", "Temporary"))
    with open(os.path.join(tree, "Testing", "Temporary", "LastTest.log"), "w") as f:
        f.write("\n".join(["Start testing: Dec 29 14:57 UTC", "-" * 58] + lines) + "\n")
    p = subprocess.run([sys.executable, TOOL, "--skipped", tree], capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, "exit %d: %s" % (p.returncode, p.stderr))
    return p.stdout.splitlines()


case = "Files.AFullDiskIsAFailedWrite"
out = summary(section(1, "whole.tvk_tests", ["[ RUN      ] Files.Other", "[       OK ] Files.Other (1 ms)"]
                      + gtest_skip(case) + ["[  PASSED  ] 1 test.", "[  SKIPPED ] 1 test, listed below:",
                                            "[  SKIPPED ] " + case])
              + section(2, case, gtest_skip(case))
              + section(3, "castine_probe_vendor", ["SKIP: castine-probe vendor refused 'x': no vendor", "ok"])
              + section(4, "tvk_cli_limits", ["SKIP 1024:1048576: cannot set this limit here"])
              + section(5, "whole.other", ["[       OK ] A.B (0 ms)"]))
check(any(line.startswith("skipped: ") and line.endswith("%s: no mount namespace for a small file system here" % case)
          for line in out), "the skipped case with its reason: %s" % out)
check(sum(case in line for line in out) == 1, "run whole and alone, named once: %s" % out)
check("skipped: castine_probe_vendor: castine-probe vendor refused 'x': no vendor" in out,
      "a script's skip: %s" % out)
check("skipped: tvk_cli_limits: 1024:1048576: cannot set this limit here" in out, "a script's named skip: %s" % out)
check(out[-1:] == ["3 skipped (counted as passed by ctest)"], "the count: %s" % out)
check(summary(section(1, "whole.other", ["[       OK ] A.B (0 ms)"])) == [], "no skip, no line")
finish()
