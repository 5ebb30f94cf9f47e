#!/usr/bin/env bash
# Seeds for the fuzz targets from Debian's sample files: make-seeds.sh DIR
# gives DIR/iff (sound files of every chunked kind, a MIDI file, an NSFE file) and
# DIR/markup (the project's markup files).
set -euo pipefail
out=${1:?usage: make-seeds.sh DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$out/iff" "$out/markup"
wav=/usr/share/sounds/alsa/Front_Center.wav
sox "$wav" -c 1 -r 8000 "$out/iff/short.wav" trim 0 0.01
for ext in w64 caf aiff rf64; do
    sndfile-convert "$out/iff/short.wav" "$out/iff/short.$ext"
done
cp /usr/share/yoshimi/examples/Out_There.mid "$out/iff/"
printf 'NSFE\4\0\0\0INFO\1\2\3\4\2\0\0\0DATAxy\0\0\0\0NEND' > "$out/iff/tiny.nsfe"
find "$root/products" "$root/tests/fixtures" -name '*.xml' -size -64k -exec cp {} "$out/markup/" \; 2>/dev/null || true
printf '<?xml version="1.0"?>\n<Chip type="x" clock="3"/>\n<a>hello</a>\n<!-- c -->\n' > "$out/markup/sample.xml"
