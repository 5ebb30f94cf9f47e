#!/usr/bin/env python3
"""The Daskell editor's patch panels through libCastine: the "PATCHHOST" configuration
set follows parameter 796 ("0" the user panel, "1" to "15" the ROM panel), its menu shows
the placed panel, and a modulation links block (type 12499, given with
set-custom-data) places the panel its link names.

usage: view_config_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, check, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
LINKS_KEY = "links|0|30D3|00"


def panel(tree, name):
    """The panel's line, or '' while it is out of the tree."""
    return next((l for l in tree if "KV01ViewContainer " in l and (" identifier=%s " % name) in l + " "), "")


def frame_line(tree):
    return next((l for l in tree if l.lstrip().startswith("CFrame ")), "")


def main():
    # The Violin is a ROM instrument: "L01 Instrument" (796) starts at 1.
    root = make_root(STAGE, WORK, program="Violin")
    env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    s = Driven([HARNESS, "product", "--product", root.product, "--interactive"], env)

    def tree():
        return [l[6:] if l.startswith("tree: ") else l for l in s.cmd("tree")]

    def pump_until(condition, rounds=300):
        for _ in range(rounds):
            if condition():
                return True
            s.cmd("pump")
            s.cmd("wait 10")
        return condition()

    check(pump_until(lambda: "holder=PATCHHOST" in panel(tree(), "ROMPANEL")),
          "open: 796 at 1 shows ROMPANEL in PATCHHOST (%s)" % panel(tree(), "ROMPANEL"))
    s.cmd('set-param "L01 Instrument" 0')
    check(pump_until(lambda: "holder=PATCHHOST" in panel(tree(), "USERPANEL")),
          "796 at 0: USERPANEL in PATCHHOST (%s)" % panel(tree(), "USERPANEL"))
    s.cmd('set-param "L01 Instrument" 1')
    check(pump_until(lambda: "holder=PATCHHOST" in panel(tree(), "ROMPANEL")),
          "796 at 1: ROMPANEL in PATCHHOST again (%s)" % panel(tree(), "ROMPANEL"))
    t = tree()
    check(panel(t, "USERPANEL") == "", "USERPANEL is out of the tree (%s)" % panel(t, "USERPANEL"))
    check("placements=PATCHHOST:ROMPANEL " in frame_line(t) and " detached=USERPANEL " in frame_line(t),
          "the manager's placements and detached list (%s)" % frame_line(t))
    menus = [l for l in t if "COptionMenu2" in l and "ROM:" in l]
    check(len(menus) == 1 and "index=1 " in menus[0], "the set's menu shows ROM (%s)" % menus)

    s.cmd('set-param "L01 Instrument" 5')
    # Instrument 5 has a configuration of its own: the link below must come after it.
    check(pump_until(lambda: any("did=0,65535,796 value=5 " in l for l in tree())),
          "796 at 5 reaches the editor (%s)" % [l for l in tree() if "did=0,65535,796 " in l])
    check("holder=PATCHHOST" in panel(tree(), "ROMPANEL"), "796 at 5, another ROM instrument: ROMPANEL stays")

    links = os.path.join(WORK, "links.bin")
    with open(links, "wb") as f:
        f.write(b"source=PATCHHOST;destination=USERPANEL;amount=0.5\n\0")
    answer = s.cmd("set-custom-data %s 0 %s" % (LINKS_KEY, links))
    check(not any(l.startswith("E:") for l in answer), "the links block is taken (%s)" % answer)
    check(pump_until(lambda: "holder=PATCHHOST" in panel(tree(), "USERPANEL")),
          "a link PATCHHOST -> USERPANEL shows USERPANEL (%s)" % panel(tree(), "USERPANEL"))
    check(panel(tree(), "ROMPANEL") == "" and " detached=ROMPANEL " in frame_line(tree()),
          "and takes ROMPANEL out (%s)" % frame_line(tree()))

    code, rest, err = s.quit()
    check(code == 0, "exit 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])

    # The same block by the harness option: the first idle's parameters put the user
    # panel up (no program, 796 at 0), then the link the ROM panel.
    other = make_root(STAGE, WORK)
    with open(links, "wb") as f:
        f.write(b"SOURCE=PatchHost;DESTINATION=RomPanel")
    p = subprocess.run([HARNESS, "product", "--product", other.product, "--set-custom-data", LINKS_KEY, links,
                        "--idles", "20", "--dump-tree"], env=other.env(LSAN_OPTIONS=env["LSAN_OPTIONS"]),
                       capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, "--set-custom-data: exit %d %s" % (p.returncode, p.stderr[-1500:]))
    t = [l[6:] for l in p.stdout.splitlines() if l.startswith("tree: ")]
    check("holder=PATCHHOST" in panel(t, "ROMPANEL") and " detached=USERPANEL " in frame_line(t),
          "--set-custom-data: the link shows ROMPANEL, names in any case (%s)" % frame_line(t))
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "--set-custom-data: no sanitizer report")


if __name__ == "__main__":
    main()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")
