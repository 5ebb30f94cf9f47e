#!/usr/bin/env python3
"""Editor faults through the harness, one harness start per check, under a real X server:
- a link dropped while instrument slot 1 is active (slots-4x2 fixture, a local web
  server) is downloaded and imported into slot 1;
- a knob whose option items share a value shows the first of them;
- a file dragged from a browser carries its name in red beside the pointer until the
  button is released;
- hostile GUI files (a styles file that includes itself, a FIFO as font file, a root
  width of -1e9) open and the harness exits 0; a file of 10,000 nested containers is
  refused before the parser (exit 3). The log holds one "E:" line each. The files are
  made here.

usage: editor_faults_check.py HARNESS LIBRARY PLUGIN_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HARNESS, LIBRARY, PLUGINS, SOURCE = sys.argv[1:5]
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import (FAILURES, Driven, absolute_rects, check, lsan_suppressions, png,  # noqa: E402
                         stage_probe_product)

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
PRESET = ('<?xml version="1.0" encoding="UTF-8"?>\n'
          '<Preset version="1" productID="9903"><Target name="Root" type="Root"/></Preset>\n')


def stage(fixture, name, plugins=("ProbeSine.so",)):
    root, home, system, product = stage_probe_product(WORK, LIBRARY, PLUGINS, os.path.join(FIXTURES, "gui", fixture),
                                                      name, plugins)
    env = dict(os.environ, HOME=home, TESSIV_SYSTEM_ROOT=system, TMPDIR=root,
               LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
    env.pop("TESSIV_GUI_TEST_INBOX", None)
    return product, home, env


def log_of(home):
    path = os.path.join(home, ".config", "Tessiv", "Castine", "CastineEngine_gui-harness.log")
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def url_into_active_slot():
    product, home, env = stage("slots-4x2", "links", ("ProbeSine.so", "ProbeDelay.so"))
    png(os.path.join(product, "gui", "select.png"), 20, 40, (200, 200, 60, 255))
    served = os.path.join(WORK, "served")
    os.makedirs(served, exist_ok=True)
    with open(os.path.join(served, "Warm.castinep"), "w") as f:
        f.write(PRESET)
    server = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "net", "serve.py"), served], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    try:
        h = Driven([HARNESS, "product", "--product", product, "--interactive"], env)
        h.cmd("pump")
        h.click(110, 50)
        h.settle()
        on = [l for l in h.cmd("tree") if "COnOffButton" in l and " did=2,1,148 " in l]
        check(len(on) == 1 and " value=1" in on[0], "slot 1 is active: %s" % on)
        got = h.cmd("drop-text 3 4 http://127.0.0.1:%d/Warm.castinep" % port)
        check(got[-1:] == ["drop=1"], "the link drop is understood: %s" % got)
        imported = ""
        for _ in range(200):
            h.cmd("wait 50")
            h.cmd("pump")
            imported = next((l for l in log_of(home).splitlines() if "Engine importFile:" in l), "")
            if imported:
                break
        code, rest, err = h.quit()
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    check(code == 0, "link run exit %d %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "link run: no sanitizer report")
    check("Warm.castinep on slot:1 nr:1" in imported, "the link is imported into slot 1: %r" % imported)
    commands = [l.split("Engine::onCTRLCommand (", 1)[1] for l in log_of(home).splitlines()
                if "Engine::onCTRLCommand (" in l]
    drops = [c for c in commands if ",dropURL," in c]
    check(len(drops) == 1 and drops[0].startswith("1,9,0,dropURL,"), "dropURL is addressed to {9, 1, 0}: %s" % drops)
    loads = [c for c in commands if ",load:castinep," in c]
    check(len(loads) == 1 and loads[0].startswith("1,2,146,load:castinep,") and "Warm.castinep" in loads[0],
          "slot 1 loads the downloaded preset: %s" % loads)


def first_item_of_a_shared_value():
    product, home, env = stage("pool-menu", "items")
    with open(os.path.join(product, "gui", "pool.xml"), "w") as f:
        f.write('<GUI w="200" h="100" backgroundColor="#303030FF">\n'
                '  <KV01Knob param="500" x="10" y="10" w="60" h="60">\n'
                '    <OptionItem name="first" value="0"/><OptionItem name="second" value="0"/>'
                '<OptionItem name="one" value="1"/>\n'
                '  </KV01Knob>\n</GUI>\n')
    p = subprocess.run([HARNESS, "product", "--product", product, "--idles", "2", "--dump-tree"], env=env,
                       capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, "items run exit %d %s" % (p.returncode, p.stderr[-1500:]))
    knob = [l for l in p.stdout.splitlines() if l.startswith("tree: ") and "KV01Knob" in l]
    check(len(knob) == 1 and " value=0 " in knob[0] and " shows=first " in knob[0],
          "the knob shows the first item of value 0: %s" % knob)


def red_pixels(shot, left, top, width, height):
    """Pixels of the region that are strongly red."""
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                          "-fx", "r>0.7&&g<0.3&&b<0.3", "-format", "%[fx:mean*w*h]", "info:"],
                         capture_output=True, text=True, timeout=60).stdout.strip()
    return int(round(float(out or "0")))


def drag_caption():
    product, home, env = stage("pool-menu", "caption")
    samples = os.path.join(WORK, "samples")
    os.makedirs(samples, exist_ok=True)
    open(os.path.join(samples, "kick.wav"), "w").close()
    user = os.path.join(home, ".config", "Tessiv", "Castine")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, ".config"), "w") as f:
        json.dump({"browserRoot": samples}, f)
    with open(os.path.join(product, "gui", "pool.xml"), "w") as f:
        f.write('<GUI w="400" h="300" backgroundColor="#303030FF">\n'
                '  <KV01BrowserContainer x="0" y="0" w="400" h="300" backgroundColor="#202830FF" '
                'sourceType="fileLister" sourceTypePrefs="1;1;0;browserRoot" sourceTypeExtra="*.wav">\n'
                '    <KV01Browser x="0" y="0" w="400" h="200" target="caption" rootName="Files" entries_indent="16" '
                'entries_height="18" entries_heightSpacing="2" backgroundColor="#101418FF" '
                'entries_fontColor="#E0E0E0FF" dragEnabled="1" dragType="FILE" drag_fontColor="#FF0000FF" '
                'drag_font_size="16"/>\n  </KV01BrowserContainer>\n</GUI>\n')
    h = Driven([HARNESS, "product", "--product", product, "--interactive"], env)

    def browser_line():
        return next((t for t, _ in absolute_rects(h.cmd("tree")) if " rows=" in t), "")

    listed = ""
    for _ in range(200):
        h.settle(50)
        listed = browser_line()
        if "kick.wav" in listed:
            break
    check("kick.wav" in listed, "the browser lists kick.wav: %s" % listed[:300])
    row = (60, 2 + 20 + 9)  # row 1, the item below the root row
    h.move(*row)
    h.xdo("mousedown", "1")
    h.cmd("wait 60")
    for step in range(1, 6):
        h.move(row[0] + 16 * step, row[1] + 20 * step)
    h.settle()
    to = (row[0] + 80, row[1] + 100)
    during, after = os.path.join(WORK, "dragging.png"), os.path.join(WORK, "dropped.png")
    h.cmd("screenshot " + during)
    h.xdo("mouseup", "1")
    h.settle()
    h.cmd("screenshot " + after)
    code, rest, err = h.quit()
    check(code == 0, "caption run exit %d %s" % (code, err[-1500:]))
    near = red_pixels(during, int(to[0]), int(to[1]), 140, 50)
    check(near > 20, "the caption is drawn beside the pointer in its colour (%d red pixels)" % near)
    check(red_pixels(during, 0, 0, 400, 300) == near, "and nowhere else")
    check(red_pixels(after, 0, 0, 400, 300) == 0, "the release takes it away")


def hostile_files():
    cases = {
        "styles": ('<Styles path="styles.xml"/>', "includes itself"),
        "font": ('<Font alias="f" filename="font.ttf" name_linux="Sans" size_linux="9"/>', "font file"),
        "nested": ('<KV01ViewContainer1 x="0" y="0" w="10" h="10">' * 10000 + "</KV01ViewContainer1>" * 10000,
                   "nested deeper than"),
        "width": ("", "outside 1..16384"),
    }
    for name, (body, logged) in cases.items():
        product, home, env = stage("pool-menu", "hostile-" + name)
        gui = os.path.join(product, "gui")
        if name == "styles":
            with open(os.path.join(gui, "styles.xml"), "w") as f:
                f.write('<Styles><Styles path="styles.xml"/><Style name="s" w="20"/></Styles>\n')
        if name == "font":
            os.mkfifo(os.path.join(gui, "font.ttf"))
        width = "-1e9" if name == "width" else "200"
        with open(os.path.join(gui, "pool.xml"), "w") as f:
            f.write('<GUI w="%s" h="100" backgroundColor="#303030FF">%s'
                    '<Label param="9" x="0" y="0" w="20" h="10"/></GUI>\n' % (width, body))
        start = time.monotonic()
        try:
            p = subprocess.run([HARNESS, "product", "--product", product, "--idles", "1", "--dump-tree"], env=env,
                               capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            check(False, "%s: the harness finished" % name)
            continue
        took = time.monotonic() - start
        # Nesting that deep is refused whole, before the parser: no editor at all.
        refused = name == "nested"
        check(p.returncode == (3 if refused else 0), "%s: exit %d %s" % (name, p.returncode, p.stderr[-1500:]))
        check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "%s: no sanitizer report" % name)
        # The probe plug-in reports its floating-point mode at level E in every run.
        errors = [l for l in log_of(home).splitlines() if l.startswith("E:") and "mxcsr" not in l]
        check(len(errors) == 1 and logged in errors[0], "%s: one E: line (%.1f s): %s" % (name, took, errors))
        if not refused:
            check(any(l.startswith("tree: ") and " did=0,65535,9 " in l for l in p.stdout.splitlines()),
                  "%s: the rest of the GUI is built" % name)


def main():
    url_into_active_slot()
    first_item_of_a_shared_value()
    drag_caption()
    hostile_files()
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("all checks passed")


main()
