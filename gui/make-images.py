#!/usr/bin/env python3
"""Writes the product editors' SVG images: the Daskell background, its 64-frame
knob strip, its two-state switch, its page tab and the modulator panels'
delete button. Deterministic; standard library only.

usage: make-images.py OUTPUT_FOLDER
"""
import math
import os
import sys

KNOB = 48
FRAMES = 64
SWITCH = 32


def background():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="560" height="600" viewBox="0 0 560 600">',
             '<rect width="560" height="600" fill="#23262b"/>',
             '<rect x="8" y="30" width="268" height="272" rx="6" fill="#2f333a" stroke="#4a505a"/>',
             '<rect x="284" y="30" width="268" height="272" rx="6" fill="#2f333a" stroke="#4a505a"/>',
             '<rect x="0" y="0" width="560" height="24" fill="#1a1c20"/>',
             # The pages' ground below their tabs, the settings strip and the keyboard's.
             '<rect x="4" y="342" width="552" height="198" rx="4" fill="#2f333a" stroke="#4a505a"/>',
             '<rect x="0" y="541" width="560" height="20" fill="#1a1c20"/>',
             '<rect x="0" y="561" width="560" height="39" fill="#181a1e"/>']
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def knob_strip():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (KNOB, KNOB * FRAMES, KNOB, KNOB * FRAMES)]
    c = KNOB / 2
    for i in range(FRAMES):
        top = i * KNOB
        angle = math.radians(-135 + 270 * i / (FRAMES - 1))
        x = c + 17 * math.sin(angle)
        y = top + c - 17 * math.cos(angle)
        parts.append('<circle cx="%g" cy="%g" r="20" fill="#50565f" stroke="#15171a" stroke-width="2"/>' % (c, top + c))
        parts.append('<line x1="%g" y1="%g" x2="%.3f" y2="%.3f" stroke="#f0b030" stroke-width="4" '
                     'stroke-linecap="round"/>' % (c, top + c, x, y))
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def switch():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (SWITCH, SWITCH * 2, SWITCH, SWITCH * 2)]
    for i, fill in enumerate(("#3a3f47", "#f0b030")):
        parts.append('<rect x="3" y="%d" width="26" height="26" rx="5" fill="%s" stroke="#15171a" stroke-width="2"/>'
                     % (i * SWITCH + 3, fill))
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def page_tab():
    # Two 20-px states, off above on; wide enough for the longest page name.
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="96" height="40" viewBox="0 0 96 40">',
             '<rect x="1" y="1" width="94" height="18" rx="3" fill="#2f333a" stroke="#5a6270" stroke-width="1"/>',
             '<rect x="1" y="21" width="94" height="18" rx="3" fill="#3a4048" stroke="#f0b030" stroke-width="1"/>',
             '</svg>']
    return "\n".join(parts) + "\n"


def delete_mark():
    # A modulator panel's delete button: a red square with a light cross.
    return "\n".join(['<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 14 14">',
                      '<rect x="0.5" y="0.5" width="13" height="13" rx="2" fill="#c04040" stroke="#15171a"/>',
                      '<path d="M4 4 L10 10 M10 4 L4 10" stroke="#f0f0f0" stroke-width="2" stroke-linecap="round"/>',
                      '</svg>']) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, text in (("background.svg", background()), ("knob48.svg", knob_strip()), ("switch.svg", switch()),
                       ("page-tab.svg", page_tab()), ("delete.svg", delete_mark())):
        with open(os.path.join(out, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
