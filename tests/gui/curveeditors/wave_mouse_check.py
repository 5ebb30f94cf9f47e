#!/usr/bin/env python3
"""The wave editors' mouse through libCastine under a real X server: gui-harness product
on the wave fixture (Daskell stage). Editor A (loop and region editing) gets a crafted
one-second sine; its start indicator is dragged to x = 100 (137 blocks of 32 frames:
4,384) and then on past the sample end, which it never passes. Editor B (slicing) gets
a crafted sample; a double click on empty wave adds an onset marker, a double click on
its line removes it. Blocks are read back with custom-data; screenshots of both editors
are kept with --keep.

usage: wave_mouse_check.py HARNESS DASKELL_STAGE SOURCE_DIR [--keep]
Run under xvfb-run -a.
"""
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

HARNESS, STAGE, SOURCE = sys.argv[1:4]
KEEP = "--keep" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
from editor_tree import FAILURES, Driven, check, pinned_env, png, rgb_at  # noqa: E402
from daskell_stage import make_root, overlay_fixture  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "gui", "wave")
HEADER = 32
FRAMES_AT = 704
MARKERS_AT = 64
KINDS_AT = 576
START, END, LOOP_START, LOOP_END, ONSET = 1, 2, 3, 4, 5


def fixture_editors():
    """Per wave editor element of the fixture, in document order: its first wave key,
    its mode and the inner view's geometry (wave area and start indicator)."""
    gui = [os.path.join(d, f) for d, _, files in os.walk(FIXTURE) for f in files if f.endswith(".xml")]
    editors = []
    for path in sorted(gui):
        tree = ET.parse(path)
        styles = {st.get("name"): st.attrib for st in tree.iter("Style")}
        for outer in tree.iter("KV01WaveEditorContainer"):
            element = outer.find("KV01WaveEditor")
            if element is None:
                continue
            # The element's own attributes over its style's.
            inner = dict(styles.get(element.get("style"), {}))
            inner.update(element.attrib)
            key = outer.get("target", "")
            if outer.get("targets_multi"):
                prefix, first, _ = outer.get("targets_multi").split(";")
                key = prefix + "%u" % int(first)
            elif outer.get("targets"):
                key = outer.get("targets").split(";")[0]

            def num(name, default=0.0):
                return float(inner.get(name, default))
            editors.append({
                "key": key,
                "mode": int(outer.get("editorMode", -1)),
                "area_top": num("waveArea_y"),
                "area_bottom": num("waveArea_y") + num("waveArea_h"),
                "area_width": num("waveArea_w"),
                "scrollbar": num("scrollbarHeight", 8),
                "indicator": (num("activeIndicator_y"), num("activeIndicator_w"), num("activeIndicator_h")),
            })
    return editors


def stage():
    root = make_root(STAGE, WORK)
    overlay_fixture(root, FIXTURE)
    png(os.path.join(root.product, "gui", "back.png"), 1100, 760, (200, 200, 200, 255))
    return root, pinned_env(root, WORK, SOURCE)


def wave_payload(frames, markers, rate=44100):
    """The bytes after the 32-byte header of a wave block: frames and markers as the
    editor's load writes them ((kind, value) per slot from 0)."""
    body = bytearray(FRAMES_AT - HEADER + 2 * len(frames))
    struct.pack_into("<IIIII", body, 32 - HEADER, len(frames), rate, 0, 0x00010002, 0)
    for slot, (kind, value) in enumerate(markers):
        struct.pack_into("<I", body, MARKERS_AT - HEADER + 4 * slot, value)
        body[KINDS_AT - HEADER + slot] = kind
    struct.pack_into("<%dh" % len(frames), body, FRAMES_AT - HEADER, *frames)
    return bytes(body)


class Session(Driven):
    def __init__(self, product, env):
        super().__init__([HARNESS, "product", "--product", product, "--interactive"], env)

    def block(self, key):
        out = self.cmd("custom-data " + key)
        fields = dict(line.split("=", 1) for line in out if "=" in line)
        return bytes.fromhex(fields.get("data", ""))

    def markers(self, key, kind):
        data = self.block(key)
        if len(data) < FRAMES_AT:
            return []
        return [struct.unpack_from("<I", data, MARKERS_AT + 4 * i)[0] for i in range(128)
                if data[KINDS_AT + i] == kind]

    def craft(self, key, frames, markers):
        path = os.path.join(WORK, "payload.bin")
        with open(path, "wb") as f:
            f.write(wave_payload(frames, markers))
        self.cmd("set-custom-data %s 0 %s" % (key, path))
        self.settle(300)

    def views(self):
        """The wave editing views (tree line, absolute rectangle) in tree order."""
        return self.lines("KV01WaveEditorEditor")

    def drag(self, x0, y, x1, step=10):
        self.move(x0, y)
        self.xdo("mousedown", "1")
        self.settle(60)
        n = max(1, int(abs(x1 - x0) // step))
        for i in range(1, n + 1):
            self.move(x0 + (x1 - x0) * i / n, y, ms=30)
        self.xdo("mouseup", "1")
        self.settle(200)

    def double_click(self, x, y):
        self.move(x, y)
        self.xdo("click", "--repeat", "2", "--delay", "60", "1")
        self.settle(200)


def field(line, name):
    m = re.search(r"\b%s=(\S+)" % name, line)
    return m.group(1) if m else None


def sine(count, hz=441.0, amplitude=16000):
    return [int(amplitude * math.sin(2 * math.pi * hz * i / 44100)) for i in range(count)]


def bursts(count, every=11025, length=2000, amplitude=20000):
    """Silence with a decaying square burst every `every` frames."""
    out = [0] * count
    for start in range(every // 2, count, every):
        for i in range(min(length, count - start)):
            out[start + i] = int(amplitude * (1 - i / length) * (1 if (i // 50) % 2 else -1))
    return out


def loop_editor(s, a, view):
    key = a["key"]
    s.craft(key, sine(44100), [(LOOP_START, 0), (LOOP_END, 44099), (START, 0), (END, 44099)])
    line, rect = s.views()[view]
    check(field(line, "frames") == "44100", "A shows the crafted second (%s)" % line)
    left, top = rect[0], rect[1]
    t, w, h = a["indicator"]
    grab_y = top + a["area_top"] + t + h / 2
    shot = s.screenshot(os.path.join(WORK, "a-before.png"))
    rgb = rgb_at(shot)
    middle = top + (a["area_top"] + a["area_bottom"] - a["scrollbar"]) / 2
    curve = sum(1 for y in range(int(top + a["area_top"]), int(top + a["area_bottom"] - a["scrollbar"]))
                if rgb(left + 300, y) != rgb(left + 300, middle - 50))
    check(curve > 5, "A draws the sine at x 300 (%d pixels differ from the background)" % curve)

    s.drag(left + w / 2, grab_y, left + 100)
    starts = s.markers(key, START)
    check(starts == [4384], "A's start indicator dragged to x 100 is 137 blocks of 32: 4384 (%s)" % starts)
    line = s.views()[view][0]
    check(field(line, "start") == "4384", "the view shows start 4384 (%s)" % line)
    s.screenshot(os.path.join(WORK, "a-start-100.png"))

    x = left + 4384 / 44.1 + w / 2
    s.drag(x, grab_y, left + a["area_width"] + 40)
    starts, ends = s.markers(key, START), s.markers(key, END)
    check(len(starts) == 1 and ends == [44099] and starts[0] < ends[0],
          "dragged on past the end, the start stays before it (start %s, end %s)" % (starts, ends))
    s.screenshot(os.path.join(WORK, "a-start-far.png"))


def slice_editor(s, b, view):
    key = b["key"]
    s.craft(key, bursts(44100), [(START, 0), (END, 44099)])
    line, rect = s.views()[view]
    check(field(line, "frames") == "44100", "B shows the crafted sample (%s)" % line)
    zoom = float(field(line, "zoom"))
    left, top = rect[0], rect[1]
    y = top + (b["area_top"] + b["area_bottom"] - b["scrollbar"]) / 2 + 20
    before = s.markers(key, ONSET)
    s.double_click(left + 400, y)
    after = s.markers(key, ONSET)
    added = [v for v in after if v not in before]
    check(len(added) == 1 and abs(added[0] - 400 * zoom) <= zoom + 1,
          "a double click on empty wave at x 400 adds one onset near frame %d (%s -> %s)" % (400 * zoom, before, after))
    line = s.views()[view][0]
    check(field(line, "onsets") == "%d/%d" % (len(after), len(after)), "the view lists it enabled (%s)" % line)
    s.screenshot(os.path.join(WORK, "b-onset.png"))
    s.double_click(left + 400, y)
    check(s.markers(key, ONSET) == before, "a double click on its line removes it again (%s)" % s.markers(key, ONSET))
    s.screenshot(os.path.join(WORK, "b-removed.png"))


def main():
    editors = fixture_editors()
    modes = [e["mode"] for e in editors]
    if 0 not in modes or 1 not in modes:
        raise SystemExit("the wave fixture needs a loop editor and a slicing editor: %s" % editors)
    root, env = stage()
    s = Session(root.product, env)
    try:
        loop_editor(s, editors[modes.index(0)], modes.index(0))
        slice_editor(s, editors[modes.index(1)], modes.index(1))
        code, _, err = s.quit()
        check(code == 0, "harness exits 0 (%d): %s" % (code, err[-2000:]))
    finally:
        if s.p.poll() is None:
            s.p.kill()
    if KEEP or FAILURES:
        print("kept:", WORK)
    else:
        shutil.rmtree(WORK, ignore_errors=True)
    if FAILURES:
        raise SystemExit("%d failure(s)" % len(FAILURES))
    print("wave mouse: all checks passed")


main()
