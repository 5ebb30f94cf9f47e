#!/usr/bin/env python3
"""Picture views through libCastine: gui-harness product on the staged quorvella Daskell
system folder (its GUI replaced by a screen-sized Picture8Data on the emulator's screen
block and an ImageHolder) under a real X server. Sampled pixels of the picture show the
palette colours of the block's indices; a published copy of adwaita-icon-theme's
audio-card.png shows as ImageMagick decodes it; at zoom 2 the "@2x" file beside it is
shown at scale 2; a FIFO and /dev/zero are refused with an error line while the editor
keeps idling.

usage: pictures_check.py HARNESS STAGE_DIR SOURCE_DIR
Run under xvfb-run -a.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HARNESS, STAGE, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daskell_stage import make_root  # noqa: E402
from editor_tree import FAILURES, Driven, absolute_rects, check, lsan_suppressions  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
CARD = "/usr/share/icons/Adwaita/48x48/legacy/audio-card.png"
SCREEN_KEY = "com.Tessiv.Emulator.OPLL|0|8B17|00"
IMAGE_KEY = "card|0|F113|00"
HOLDER = (660, 8)  # where the image holder sits, at zoom 1

GUI = """<GUI w="720" h="480" backgroundColor="#000000FF">
  <Picture8Data x="0" y="0" w="640" h="480" target="%s"/>
  <ImageHolder x="%d" y="%d" w="48" h="48" target="%s"/>
</GUI>
""" % (SCREEN_KEY, HOLDER[0], HOLDER[1], IMAGE_KEY)


def stage():
    root = make_root(STAGE, WORK)
    root.replace(os.path.join("gui", "pictures.xml"), GUI.encode())
    with open(os.path.join(root.product, "Product.xml"), encoding="utf-8") as f:
        description = f.read()
    root.replace("Product.xml", description.replace("gui/Daskell.xml", "gui/pictures.xml").encode())
    return root


def magick(*args):
    p = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def rgb(png):
    """(width, height, bytes) of a PNG as 8-bit RGB."""
    _, out, _ = magick("identify", "-format", "%w %h", png)
    w, h = [int(v) for v in out.split()]
    raw = os.path.join(WORK, "raw.rgb")
    magick("convert", png, "-depth", "8", "rgb:" + raw)
    with open(raw, "rb") as f:
        return w, h, f.read()


def differing_fraction(shot, rect, reference):
    """The fraction of pixels of the screenshot's rect that differ by more than 5 %."""
    l, t, r, b = rect
    crop = os.path.join(WORK, "crop.png")
    magick("convert", shot, "-crop", "%dx%d+%d+%d" % (r - l, b - t, l, t), "+repage", crop)
    _, _, err = magick("compare", "-metric", "AE", "-fuzz", "5%", crop, reference, "null:")
    try:
        return float(err.split()[0]) / float((r - l) * (b - t))
    except (ValueError, IndexError):
        return 1.0


class Session(Driven):
    def __init__(self, root, *options):
        env = root.env(LSAN_OPTIONS="suppressions=" + lsan_suppressions(WORK, SOURCE))
        env.pop("TESSIV_GUI_TEST_INBOX", None)
        super().__init__([HARNESS, "product", "--product", root.product, "--interactive"] + list(options), env)

    def settle(self, rounds=4):
        for _ in range(rounds):
            self.cmd("wait 50")
            self.cmd("pump")

    def block(self, key):
        fields = dict(l.split("=", 1) for l in self.cmd("custom-data %s 0" % key) if "=" in l)
        return bytes.fromhex(fields.get("data", ""))

    def publish(self, path):
        data = os.path.join(WORK, "path.bin")
        with open(data, "wb") as f:
            f.write(b"\0" * 512 + path.encode() + b"\0")
        self.cmd("set-custom-data %s 0 %s" % (IMAGE_KEY, data))
        self.settle()

    def holder(self):
        for text, rect in absolute_rects(self.cmd("tree")):
            if text.startswith("CImageHolder "):
                return text, rect
        return "", None

    def shot(self, name):
        path = os.path.join(WORK, name)
        self.cmd('screenshot "%s"' % path)
        return path


def picture(s):
    """Twenty pixels of the picture view against the block's palette."""
    for attempt in range(20):
        s.settle()
        before = s.block(SCREEN_KEY)
        shot = s.shot("screen.png")
        after = s.block(SCREEN_KEY)
        if before == after and len(before) > 812:
            break
    else:
        check(False, "picture: the screen block stood still for a screenshot")
        return
    w = before[40] | before[41] << 8
    h = before[42] | before[43] << 8
    check(w > 0 and h > 0 and 812 + w * h <= len(before), "picture: a %d x %d screen in the block" % (w, h))
    if not (w > 0 and h > 0 and 812 + w * h <= len(before)):
        return
    sw, sh, pixels = rgb(shot)
    def colour(x, y):
        index = before[812 + y * w + x]
        return before[44 + index], before[300 + index], before[556 + index]

    # Half spread over the picture, half among its non-black pixels when it has any.
    points = [((i * 97 + 13) % min(w, sw), (i * 61 + 7) % min(h, sh)) for i in range(10)]
    lit = [(x, y) for y in range(min(h, sh)) for x in range(min(w, sw)) if colour(x, y) != (0, 0, 0)]
    points += [lit[i * len(lit) // 10] for i in range(10)] if lit else [((i * 31 + 5) % w, (i * 17 + 3) % h) for i in range(10)]
    print("picture: %d of %d pixels not black" % (len(lit), w * h))
    wrong = []
    for x, y in points:
        index = before[812 + y * w + x]
        want = (before[44 + index], before[300 + index], before[556 + index])
        got = tuple(pixels[(y * sw + x) * 3:(y * sw + x) * 3 + 3])
        if got != want:
            wrong.append("(%d,%d) index %d: %s, palette %s" % (x, y, index, got, want))
    check(not wrong, "picture: sampled pixels show the palette colours of their indices: %s" % wrong[:5])


def crafted_picture(s):
    """A palette and indices put into the screen block: the view draws them."""
    w, h = 64, 32
    header = bytearray(780)  # the payload from byte 32 of the block to the indices
    header[8:10] = w.to_bytes(2, "little")
    header[10:12] = h.to_bytes(2, "little")
    for i in range(256):
        header[12 + i], header[268 + i], header[524 + i] = i, 255 - i, (i * 7) % 256
    indices = bytes((x * 4 + y) % 256 for y in range(h) for x in range(w))
    data = os.path.join(WORK, "picture.bin")
    with open(data, "wb") as f:
        f.write(bytes(header) + indices)
    s.cmd("set-custom-data %s 0 %s" % (SCREEN_KEY, data))
    s.settle()
    sw, sh, pixels = rgb(s.shot("crafted.png"))
    wrong = []
    for i in range(20):
        x, y = (i * 13 + 1) % w, (i * 7 + 2) % h
        c = (x * 4 + y) % 256
        want = (c, 255 - c, (c * 7) % 256)
        got = tuple(pixels[(y * sw + x) * 3:(y * sw + x) * 3 + 3])
        if got != want:
            wrong.append("(%d,%d): %s, palette %s" % (x, y, got, want))
    check(not wrong, "crafted picture: pixels show the palette colours of their indices: %s" % wrong[:5])


def main():
    root = stage()
    card = os.path.join(WORK, "card.png")
    shutil.copy(CARD, card)
    reference = os.path.join(WORK, "reference.png")
    magick("convert", CARD, "-background", "black", "-flatten", reference)

    s = Session(root)
    s.settle(8)
    picture(s)
    crafted_picture(s)

    s.publish(card)
    text, rect = s.holder()
    check("shows=card.png scale=1" in text, "image holder: the published file is shown (%s)" % text)
    if rect:
        fraction = differing_fraction(s.shot("card-shot.png"), rect, reference)
        check(fraction <= 0.02, "image holder: as ImageMagick decodes it (%.1f %% differ)" % (fraction * 100))

    fifo = os.path.join(WORK, "pipe.png")
    os.mkfifo(fifo)
    for path in (fifo, "/dev/zero"):
        log_before = (root.read("CastineEngine_gui-harness.log") or "").count("Cannot open image " + path)
        s.publish(path)
        s.settle()
        log_after = (root.read("CastineEngine_gui-harness.log") or "").count("Cannot open image " + path)
        check(log_after == log_before + 1, "image holder: %s refused with one error line (%d)" % (path,
                                                                                             log_after - log_before))
        text, _ = s.holder()
        check("shows=card.png" in text, "image holder: %s leaves the shown image (%s)" % (path, text))
    code, rest, err = s.quit()
    check(code == 0, "exit 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "no sanitizer report: %s" % err[-1500:])

    # At zoom 2 the "@2x" file beside the published one is loaded, at scale 2 (made
    # different from the plain file so that a stretched plain image would show).
    double = os.path.join(WORK, "card@2x.png")
    magick("convert", card, "-resize", "200%", "-channel", "RGB", "-negate", double)
    double_reference = os.path.join(WORK, "reference@2x.png")
    magick("convert", double, "-background", "black", "-flatten", double_reference)
    s = Session(root, "--zoom", "2")
    s.settle(8)
    s.publish(card)
    text, rect = s.holder()
    check("shows=card@2x.png scale=2" in text, "zoom 2: the @2x file at scale 2 (%s)" % text)
    if rect:
        # The editor is zoomed as well: its holder is twice as large and shows the @2x
        # pixels one to one; the plain file would be stretched to that size.
        stretched = os.path.join(WORK, "reference-stretched.png")
        magick("convert", reference, "-resize", "200%", stretched)
        shot = s.shot("card2-shot.png")
        fraction = differing_fraction(shot, rect, double_reference)
        plain = differing_fraction(shot, rect, stretched)
        # Scaled down by cairo and by ImageMagick the pixels differ a little; the plain
        # file's colours are the negated ones.
        check(fraction * 2 < plain, "zoom 2: drawn from the @2x file (%.1f %% differ from it, %.1f %% from the "
              "plain file)" % (fraction * 100, plain * 100))
    code, rest, err = s.quit()
    check(code == 0, "zoom 2: exit 0 (%d): %s" % (code, err[-1500:]))
    check("Sanitizer" not in err and "runtime error" not in err, "zoom 2: no sanitizer report: %s" % err[-1500:])
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    print("pictures through the harness: ok")


if __name__ == "__main__":
    main()
