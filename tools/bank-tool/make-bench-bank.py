#!/usr/bin/env python3
"""Writes a bank file with many programs, shaped like installed banks: a few
elements with properties, links, parameters and host parameters each.

usage: make-bench-bank.py <output file> [program count, default 5000]
"""
import sys

# -h or --help, given first: the usage above, and nothing else done.
if sys.argv[1:2] in (["-h"], ["--help"]):
    print(__doc__.strip())
    sys.exit(0)


def program(index):
    name = f"Program {index:05d}"
    lines = [f'  <Program name="{name}" category="Cat{index % 17}" version="{1 + index % 3}">',
             '    <Define name="$prog_dir" value="$sample_dir/p"/>',
             '    <Element id="0" path="*Input"/>',
             f'    <Element id="1" path="samples/{index}.sfz">',
             '      <Property name="ain" value="2"/>',
             '      <Property name="param_offset" value="16"/>',
             '      <Property name="vendor_specific" value="$prog_dir/data.bin"/>',
             '    </Element>',
             '    <Element id="2" path="*Output"/>']
    for source, pin, destination in ((0, "m0", 1), (0, "a0", 1), (0, "a1", 1), (1, "a0", 2), (1, "a1", 2)):
        lines.append(f'    <Link source="{source}" source_pin="{pin}" destination="{destination}" destination_pin="{pin}"/>')
    for number in range(16, 24):
        lines.append(f'    <Param id="{number}" value="0.5" min="0" max="1" label="P{number}" unit="float"/>')
    lines.append('    <HostParams source_id="0" destination_id="16" size="8"/>')
    lines.append('  </Program>')
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write('<Bank id="1500" version="3" name="Bench" vendor="Acme" product="Bench">\n')
        out.write('  <Define name="$sample_dir" value="/opt/acme/samples"/>\n')
        out.write('  <GUI target="main" path="gui/main.xml"/>\n')
        for index in range(count):
            out.write(program(index) + "\n")
        out.write('</Bank>\n')


if __name__ == "__main__":
    main()
