#!/usr/bin/env python3
"""gui-harness end to end: colours, primitives, text and images, read back as pixels.

usage: gui_harness_check.py lightness|primitives|text|images HARNESS
Pixels are read with ImageMagick; fonts are pinned by tests/fixtures/gui/fonts.conf.
"""
import colorsys
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "fixtures", "gui")
ICON = "/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg"
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


class Harness:
    def __init__(self, exe, work):
        self.exe = exe
        self.work = work
        share = os.path.join(work, "share")
        os.makedirs(os.path.join(share, "fonts"), exist_ok=True)
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
        self.env = dict(os.environ, FONTCONFIG_FILE=os.path.join(FIXTURES, "fonts.conf"), XDG_DATA_HOME=share,
                        XDG_DATA_DIRS=share, XDG_CACHE_HOME=os.path.join(work, "cache"),
                        LSAN_OPTIONS="suppressions=" + os.path.join(FIXTURES, "fontconfig.lsan"))
        self.count = 0

    def run(self, args, timeout=60):
        return subprocess.run([self.exe] + args, env=self.env, capture_output=True, text=True, timeout=timeout)

    def draw(self, script, size="40x40", scale=None, expect=0):
        """Runs a script; returns (key=value dict, pixel reader, stderr)."""
        self.count += 1
        path = os.path.join(self.work, "s%d.txt" % self.count)
        out = os.path.join(self.work, "s%d.png" % self.count)
        with open(path, "w") as f:
            f.write(script)
        args = ["draw", path, "--size", size, "--out", out] + (["--scale", str(scale)] if scale else [])
        r = self.run(args)
        check(r.returncode == expect, "exit %d (want %d) for script:\n%s\n%s" % (r.returncode, expect, script, r.stderr))
        values = {}
        for line in r.stdout.splitlines():
            key, _, value = line.partition("=")
            values.setdefault(key, []).append(value)
        return values, (Pixels(out) if r.returncode == 0 else None), r.stderr


class Pixels:
    def __init__(self, png):
        self.png = png
        text = subprocess.run(["convert", png, "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
        self.px = {}
        for line in text.splitlines():
            m = re.match(r"(\d+),(\d+):\s*\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)", line)
            if m:
                self.px[(int(m.group(1)), int(m.group(2)))] = tuple(round(float(m.group(i))) for i in (3, 4, 5))

    def __call__(self, x, y):
        return self.px[(x, y)]

    def white(self, x, y):
        return self.px[(x, y)] == (255, 255, 255)

    def inked(self):
        return {p for p, c in self.px.items() if c != (255, 255, 255)}


def lightness(h):
    rows = [((0, 0, 255, 255), -0.25, (0, 0, 127, 255)),
            ((255, 255, 255, 0), -0.1, (255, 255, 255, 0)),
            ((255, 255, 255, 255), -0.1, (229, 229, 229, 255)),
            ((255, 255, 255, 255), 0.1, (255, 255, 255, 255)),
            ((128, 128, 128, 255), 0.5, (255, 255, 255, 255)),
            ((255, 0, 0, 255), 0.6, (255, 255, 255, 255)),
            ((255, 0, 0, 255), -5.0, (0, 0, 0, 255)),
            ((12, 200, 90, 77), 1e300, (255, 255, 255, 77)),
            ((12, 200, 90, 77), "nan", (12, 200, 90, 77))]
    rng = random.Random(1234)
    expected = []
    lines = []
    while len(lines) < 1000:
        r, g, b, a = (rng.randrange(256) for _ in range(4))
        if (r, g, b, a) == (255, 255, 255, 0):
            continue
        hh, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
        d = rng.uniform(-0.3, 0.3)
        if not 0 <= l + d <= 1:
            continue
        want = tuple(int(v * 255) for v in colorsys.hls_to_rgb(hh, l + d, s)) + (a,)
        lines.append("%d %d %d %d %r" % (r, g, b, a, d))
        expected.append(want)
    for colour, delta, want in rows:
        lines.append("%d %d %d %d %s" % (colour + (delta,)))
        expected.append(want)
    path = os.path.join(h.work, "batch.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    r = h.run(["lightness", "--batch", path])
    check(r.returncode == 0, "lightness exit %d: %s" % (r.returncode, r.stderr))
    got = [tuple(int(v) for v in line.split()) for line in r.stdout.splitlines()]
    check(len(got) == len(expected), "lightness answered %d lines for %d" % (len(got), len(expected)))
    for i, (g, w) in enumerate(zip(got, expected)):
        exact = i >= 1000
        ok = g == w if exact else all(abs(x - y) <= 1 for x, y in zip(g, w))
        check(ok, "lightness line %d: %s -> %s, want %s" % (i + 1, lines[i], g, w))
    with open(path, "w") as f:
        f.write("1 2 3\n")
    r = h.run(["lightness", "--batch", path])
    check(r.returncode == 2 and "line 1" in r.stderr, "a short line is a usage error with its number")


def primitives(h):
    # The clip bounds a fill exactly.
    _, px, _ = h.draw("clip 0 0 10 10\nfill 255 0 0 255\nrect 5 5 20 20 1\n")
    inked = px.inked()
    check(inked == {(x, y) for x in range(5, 10) for y in range(5, 10)}, "clip: inked %s" % sorted(inked)[:12])

    # Dashes of the line width: 2 on, 2 off.
    _, px, _ = h.draw("frame 0 0 0 255\nlinewidth 2\nlinestyle 1\nlines 0 20 40 20\n")
    row = ["x" if not px.white(x, 19) else "." for x in range(0, 16)]
    check("".join(row) == "xx..xx..xx..xx..", "dashes: %s" % "".join(row))
    check(all(px.white(x, 21) for x in range(40)), "dashes stay within the line width")

    # Arcs: 0 at 12 o'clock, turning counter-clockwise.
    _, px, _ = h.draw("frame 0 0 0 255\nlinewidth 2\narc 5 5 35 35 0 0 90\n")
    # The butt ends stop exactly at the centre lines: look at the pixels just before them.
    top, left, right, bottom = (not px.white(19, 5)), (not px.white(5, 19)), (not px.white(34, 20)), (not px.white(20, 34))
    check(top and left and not right and not bottom, "arc 0..90: top %s left %s right %s bottom %s" % (top, left, right, bottom))
    _, px, _ = h.draw("frame 0 0 0 255\nlinewidth 2\narc 5 5 35 35 0 -160 160\n")
    check(px.white(20, 34) and not px.white(20, 5) and not px.white(5, 20) and not px.white(34, 20),
          "arc -160..160 leaves only the bottom centre blank")

    # Round rectangle: radius = factor x the smaller side.
    _, px, _ = h.draw("fill 0 0 0 255\nroundrect 10 10 30 20 1 0.5\n")
    check(px.white(10, 11) and not px.white(12, 11) and not px.white(10, 15) and not px.white(20, 10),
          "roundrect 20x10 at 0.5 has radius 5")

    # Degenerate ellipse and stretched bitmap draw nothing and spoil nothing.
    png = os.path.join(h.work, "red.png")
    subprocess.run(["convert", "-size", "8x8", "xc:red", png], check=True)
    _, px, _ = h.draw("frame 0 0 0 255\nellipse 10 10 10 30 0\nbitmap %s 5 5 5 5 stretch\nbitmap %s 0 0 0 0\n"
                      "fill 0 255 0 255\nrect 20 20 30 30 1\n" % (png, png))
    check(px.inked() == {(x, y) for x in range(20, 30) for y in range(20, 30)},
          "after a zero-size ellipse and bitmap only the later rect is drawn")

    # Curves too large to flatten are skipped rather than hang; more than a turn is one turn.
    _, px, _ = h.draw("frame 0 0 0 255\nfill 0 0 0 255\nellipse 0 0 1e308 1e-300 2\narc 0 0 1e300 1e300 0 0 90\n"
                      "roundrect 0 0 1e300 10 2 1e30\narc 5 5 35 35 0 0 1e30\nfill 0 0 255 255\nrect 36 36 40 40 1\n")
    check(px is not None and px(38, 38) == (0, 0, 255) and not px.white(20, 5) and px.white(1, 1),
          "absurd curves: only the bounded ones are drawn")

    # Polygon closed and filled; a point is one pixel.
    _, px, _ = h.draw("fill 0 0 255 255\npolygon 1 1 0 0 20 0 0 20\npoint 30 30 255 0 0 255\n")
    check(not px.white(3, 3) and px.white(15, 15), "filled polygon")
    # One pixel long, its one-pixel width centred on y 30: half of rows 29 and 30.
    check(px(30, 30) == px(30, 29) and px(30, 30)[1] < 200 and px(30, 30)[0] == 255 and px.white(31, 30),
          "point at 30,30: %s" % (px(30, 30),))

    # Usage errors name their line.
    for script, line in (("rect 0 0 1 1 1\nrect 0 0 1\n", 2), ("\n\nbogus 1\n", 3), ('text 0 0 1 1 0 "open\n', 1),
                         ("fill 256 0 0 0\n", 1), ("arc 0 0 1 1 0 0 1e39\n", 1)):
        _, _, err = h.draw(script, expect=2)
        check("line %d" % line in err, "usage error names line %d: %s" % (line, err.strip()))


def text(h):
    values, _, _ = h.draw('font Arial 12 0\nmeasure "iiii"\nmeasure "WWWW"\n')
    widths = [float(v) for v in values.get("width", [])]
    check(len(widths) == 2 and 0 < widths[0] < widths[1], "iiii narrower than WWWW: %s" % widths)
    values, _, _ = h.draw('font Arial 12 0\nmeasure "WWWW"\n', scale=2)
    scaled = [float(v) for v in values.get("width", [])]
    check(scaled and len(widths) == 2 and abs(scaled[0] - 2 * widths[1]) <= 2, "scale 2 doubles: %s" % scaled)

    for align in (0, 1, 2):
        rect = (4, 8, 36, 28)
        _, px, _ = h.draw('font Arial 12 0\nfontcolor 0 0 0 255\ntext %d %d %d %d %d "Hig"\n' % (rect + (align,)))
        inked = px.inked()
        inside = {(x, y) for (x, y) in inked if rect[0] <= x < rect[2] and rect[1] <= y < rect[3]}
        check(inked and inked == inside, "align %d: ink inside %s only (outside: %s)" % (align, rect, sorted(inked - inside)[:5]))
    # A rectangle smaller than the text clips it.
    _, px, _ = h.draw('font Arial 18 1\nfontcolor 0 0 0 255\ntext 10 10 20 22 0 "WWWWWW"\n')
    check(px.inked() and all(10 <= x < 20 and 10 <= y < 22 for x, y in px.inked()), "text clipped to its rectangle")


def images(h):
    quad = os.path.join(h.work, "quad.png")
    subprocess.run(["convert", "(", "-size", "50x50", "xc:red", "xc:lime", "+append", ")",
                    "(", "-size", "50x50", "xc:blue", "xc:black", "+append", ")", "-append", quad], check=True)
    values, px, _ = h.draw("bitmap %s 0 0 50 50\n" % quad, size="60x60")
    check(values.get("bitmap_width") == ["100"] and values.get("bitmap_height") == ["100"], "quad size %s" % values)
    check([px(12, 12), px(37, 12), px(12, 37), px(37, 37)] == [(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)],
          "stretched quarters: %s" % [px(12, 12), px(37, 12), px(12, 37), px(37, 37)])
    check(px.white(55, 55), "nothing drawn outside the rectangle")
    _, px, _ = h.draw("bitmap %s 0 0 50 50 angle 0\n" % quad, size="60x60")
    check(all(px(x, y) == (255, 0, 0) for x, y in ((2, 2), (47, 2), (2, 47), (47, 47))), "unstretched shows the top-left quarter")

    # The icon at scale 2 against librsvg's own command-line rendering.
    values, px, _ = h.draw("bitmap %s 0 0 32 32\n" % ICON, size="32x32", scale=2)
    ref = os.path.join(h.work, "ref.png")
    with open(ref, "wb") as f:
        subprocess.run(["rsvg-convert", "-z", "2", "-b", "white", ICON], stdout=f, check=True)
    r = subprocess.run(["compare", "-metric", "RMSE", px.png, ref, "null:"], capture_output=True, text=True)
    m = re.search(r"\(([\d.e-]+)\)", r.stderr)
    check(m and float(m.group(1)) <= 0.02, "icon RMSE against rsvg-convert: %s" % r.stderr.strip())
    check(len(px.inked()) > 20, "the icon has ink")

    # Empty bitmaps: missing, wrong case, unknown extension.
    upper = os.path.join(h.work, "x.SVG")
    shutil.copy(ICON, upper)
    jpg = os.path.join(h.work, "x.jpg")
    subprocess.run(["convert", "-size", "4x4", "xc:red", jpg], check=True)
    for path in (os.path.join(h.work, "missing.png"), upper, jpg):
        values, px, _ = h.draw("bitmap %s 0 0 20 20\n" % path)
        check(values.get("bitmap_width") == ["0"] and not px.inked(), "%s is an empty bitmap" % path)

    # A cut PNG is empty and spoils nothing.
    cut = os.path.join(h.work, "cut.png")
    with open(quad, "rb") as f, open(cut, "wb") as g:
        g.write(f.read()[:100])
    values, px, _ = h.draw("bitmap %s 0 0 20 20\nfill 0 0 255 255\nrect 10 10 20 20 1\n" % cut)
    check(values.get("bitmap_width") == ["0"] and px(15, 15) == (0, 0, 255), "cut PNG: later rect still drawn")

    # Too large or not a file: refused with an error line, without hanging.
    huge = os.path.join(h.work, "huge.svg")
    with open(huge, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100"><rect width="10" height="10"/></svg>')
    fifo = os.path.join(h.work, "x.png")
    os.mkfifo(fifo)
    for path in (huge, fifo):
        values, px, err = h.draw("bitmap %s 0 0 20 20\nfill 0 0 255 255\nrect 10 10 20 20 1\n" % path)
        check(values.get("bitmap_width") == ["0"], "%s refused" % path)
        check(any(line.startswith("E:") for line in err.splitlines()), "%s: an E: line (%s)" % (path, err.strip()))
        check(px is not None and px(15, 15) == (0, 0, 255), "%s: later rect still drawn" % path)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("lightness", "primitives", "text", "images"):
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        globals()[sys.argv[1]](Harness(sys.argv[2], work))
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
