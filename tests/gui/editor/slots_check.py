#!/usr/bin/env python3
"""The product editor's registrations and custom data through libCastine:
gui-harness product on tests/fixtures/gui/slots-4x2 (four ProbeSine slots, two
ProbeDelay effect slots, a GUI without an image) must open on the GUI's background
colour, list its registrations, write and read a slot's custom data, refuse a payload
that does not fit, and refuse unknown options; a whole-instrument preset menu's
"empty" on active slot 2 empties slots 2 and 3.

usage: slots_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import re
import subprocess
import sys
import tempfile

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "slots-4x2")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import FAILURES, Driven, check, lsan_suppressions, png, stage_probe_product  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
KEY = "note|0|7E87|00"


def stage():
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, FIXTURE, "slots",
                                                      ("ProbeSine.so", "ProbeDelay.so"))
    png(os.path.join(product, "gui", "select.png"), 20, 40, (200, 200, 60, 255))
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    return product, home, env


def log_of(home):
    path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def run(product, env, *args):
    p = subprocess.run([HARNESS, "product", "--product", product] + [str(a) for a in args], env=env,
                       capture_output=True, text=True, timeout=120)
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "%s: no sanitizer report" % (args,))
    return p


def values(stdout):
    out = {}
    for line in stdout.splitlines():
        if "=" in line and not line.startswith(("tree:", "registry:", "host:")):
            k, v = line.split("=", 1)
            out[k] = v
    return out


def unknown_option():
    product, home, env = stage()
    p = run(product, env, "--frobnicate", "3")
    check(p.returncode == 2, "--frobnicate 3 exits 2 (%d)" % p.returncode)
    check("usage: gui-harness product" in p.stderr, "--frobnicate 3 prints the usage")
    check("rc9=" not in p.stdout, "--frobnicate 3 starts no engine")


def registry_and_custom_data():
    product, home, env = stage()
    payload = bytes(range(1, 41))
    data = os.path.join(WORK, "f.bin")
    with open(data, "wb") as f:
        f.write(payload)
    shot = os.path.join(WORK, "slots.png")
    p = run(product, env, "--idles", 2, "--dump-registry", "--set-custom-data", KEY, data, "--dump-custom-data", KEY,
            "--screenshot", shot, "--dump-tree")
    check(p.returncode == 0, "registry run exit %d %s" % (p.returncode, p.stderr[-1500:] if p.returncode else ""))
    v = values(p.stdout)
    registry = [l[len("registry: "):] for l in p.stdout.splitlines() if l.startswith("registry: ")]
    for line in ("controls did=0,65535,5,0 count=2", "controls did=2,1,148,0 count=2", "controls did=2,0,148,0 count=1",
                 "custom-data-client key=mod|0|30D1|00 count=1"):
        check(line in registry, "registry lists %s: %s" % (line, registry))
    check(not any(l.startswith("custom-data-owner") for l in registry), "the editor's own client has no owner")
    tree = [l for l in p.stdout.splitlines() if l.startswith("tree: ") and "COnOffButton" in l]
    check(len(tree) == 2 and "did=2,0,148 value=1" in tree[0] and "did=2,1,148 value=0" in tree[1],
          "the first slot's select button starts on, the second's off: %s" % tree)
    check(v.get("set_custom_data") == "ok", "set-custom-data answered ok: %s" % v)
    check(v.get("custom_data_size") == str(32 + len(payload)), "size is 32 + 40: %s" % v.get("custom_data_size"))
    check(v.get("custom_data_type") == str(0x7E87), "type of the key: %s" % v.get("custom_data_type"))
    check(v.get("custom_data", "")[64:] == payload.hex().upper(), "the bytes after the header are the file's")
    pixel = subprocess.run(["convert", shot, "-format", "%[pixel:p{150,80}]", "info:"], capture_output=True,
                           text=True).stdout
    check(pixel.replace(" ", "") in ("srgb(51,102,153)", "rgb(51,102,153)", "srgba(51,102,153,1)"),
          "the frame shows backgroundColor #336699: %s" % pixel)


def too_long():
    product, home, env = stage()
    small, large = os.path.join(WORK, "small.bin"), os.path.join(WORK, "large.bin")
    with open(small, "wb") as f:
        f.write(b"\xAA" * 8)
    with open(large, "wb") as f:
        f.write(b"\x55" * 32737)
    h = Driven([HARNESS, "product", "--product", product, "--interactive"], env)
    h.cmd("set-custom-data %s 0 %s" % (KEY, small))
    before = h.cmd("custom-data %s 0" % KEY)
    h.p.stdin.write("set-custom-data %s 0 %s\n" % (KEY, large))
    h.p.stdin.flush()
    answer = ""
    while not answer.startswith(("error", "ok")):
        answer = h.p.stdout.readline().strip()
    check(answer.startswith("error"), "a payload of 32,737 bytes is refused: %s" % answer)
    after = h.cmd("custom-data %s 0" % KEY)
    check(before == after and "size=40" in before, "the block is unchanged: %s" % after[:2])
    registry = h.cmd("registry")
    check("custom-data-client key=mod|0|30D1|00 count=1" in registry, "interactive registry: %s" % registry)
    code, rest, err = h.quit()
    check(code == 0, "interactive exit %d %s" % (code, err[-1500:]))
    log = log_of(home)
    check(any(l.startswith("E:") and "32737 bytes" in l for l in log.splitlines()),
          "the refusal is logged at level E")


def empty_from_slot_two():
    """A whole-instrument preset menu's "empty" on active slot 2 of 4 empties slots 2 and 3."""
    product, home, env = stage()
    gui = os.path.join(product, "gui", "slots.xml")
    with open(gui) as f:
        text = f.read()
    with open(gui, "w") as f:
        f.write(text.replace("</GUI>", '<OnOffButton param="DID_SLOTSELECT" slot="2" x="150" y="10" w="20" h="20" image="select.png"/>\n'
                             '<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="100" y="76" '
                             'w="90" h="18"/>\n</GUI>'))
    h = Driven([HARNESS, "product", "--product", product, "--interactive"], env)
    win = str(int(h.editor, 16))

    def click(x, y):
        subprocess.run(["xdotool", "mousemove", "--window", win, str(int(x)), str(int(y))], capture_output=True,
                       timeout=20)
        h.cmd("wait 60")
        subprocess.run(["xdotool", "click", "1"], capture_output=True, timeout=20)
        h.cmd("wait 120")
        h.cmd("pump")

    def line(kind, did):
        return next((l for l in h.cmd("tree") if l.strip().startswith(kind + " ") and (" did=%s " % did) in l), "")

    h.cmd("pump")
    click(160, 20)
    check(" value=1" in line("COnOffButton", "2,2,148"), "slot 2's select button is on")
    click(145, 85)
    popup = re.search(r" popup=(\S+) rowheight=(\S+)", line("CPresetMenu", "2,65535,149"))
    check(popup is not None, "the preset list opens")
    if popup:
        left, top = [float(v) for v in popup.group(1).split(",")][:2]
        click(left + 10, top + 1 + 3.5 * float(popup.group(2)))  # load, reload, save, empty
    code, rest, err = h.quit()
    check(code == 0, "empty run exit %d %s" % (code, err[-1500:]))
    emptied = [l.split("Engine::onCTRLCommand (", 1)[1] for l in log_of(home).splitlines()
               if "Engine::onCTRLCommand (" in l and ",empty," in l]
    check(emptied == ["2,2,149,empty,,0)", "3,2,149,empty,,0)"], "empty on slot 2 empties slots 2 and 3: %s" % emptied)


def main():
    unknown_option()
    registry_and_custom_data()
    too_long()
    empty_from_slot_two()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
