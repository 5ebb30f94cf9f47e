#!/bin/bash
# productdump catalogue over a staged tree: the factory folder, products named
# by the system configuration and the user folder with its common folder.
set -euo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/productdump-catalogue.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TESSIV_SYSTEM_ROOT=$work/system
user=$HOME/.config/Tessiv/Castine/Presets
factory=$TESSIV_SYSTEM_ROOT/Presets

fail() { echo "FAIL: $*" >&2; exit 1; }
put() { mkdir -p "$(dirname "$1")"; printf '%s' "${2:-<Preset/>}" >"$1"; }
has_line() { grep -qxF -- "$2" <<<"$1" || fail "no line '$2' in:"$'\n'"$1"; }

put "$factory/Bass/Deep.castine"
put "$TESSIV_SYSTEM_ROOT/.config" '{"Products":{"1234":{"vendor":"Acme","product":"Synth"},"9":{"vendor":"Acme","product":"Nine"},"10":{"vendor":"Acme","product":"Ten"}}}'
put "$TESSIV_SYSTEM_ROOT/Acme/Synth/.config" "{\"preset_dir\":\"$work/synth/Presets\"}"
put "$TESSIV_SYSTEM_ROOT/Acme/Nine/.config" "{\"base_dir\":\"$work/nine\"}"
put "$TESSIV_SYSTEM_ROOT/Acme/Ten/.config" "{\"install_dir\":\"$work/ten\"}"
put "$work/synth/Presets/Keys/Bright.castinep"
put "$work/nine/Presets/Keys/Nine.castinep"
put "$work/ten/Presets/Keys/Ten.castinep"
put "$user/Pads/Warm.castinep"
put "$user/Pads/Sub/Warm.castinep"
put "$user/Lone.castinex"
put "$user/com.Tessiv.Castine/Lead.castinex" '<Save productID="1234" version="2"><Author/></Save>'
put "$user/com.Tessiv.Castine/Pad.castinep" '<Preset productID="1234"/>'
put "$user/com.Tessiv.Castine/Song.castine" '<Save productID="1234"/>'
put "$user/com.Tessiv.Castine/Stray.castinep" '<Preset/>'

out=$("$tool" catalogue 2>"$work/log")
line() { local IFS=$'\t'; echo "$*"; }
has_line "$out" "$(line 0 Bass Deep 0 0 "$factory/Bass/Deep.castine")"
# Product keys in byte order: 10, 1234, 9.
has_line "$out" "$(line 1 Keys Ten 2 10 "$work/ten/Presets/Keys/Ten.castinep")"
has_line "$out" "$(line 2 Keys Bright 2 1234 "$work/synth/Presets/Keys/Bright.castinep")"
has_line "$out" "$(line 3 Keys Nine 2 9 "$work/nine/Presets/Keys/Nine.castinep")"
has_line "$out" "$(line 4 Lone.castinex error 0 1 "$user/Lone.castinex/error.castine")"
has_line "$out" "$(line 5 Pads Sub/Warm 2 1 "$user/Pads/Sub/Warm.castinep")"
has_line "$out" "$(line 6 Pads Warm 2 1 "$user/Pads/Warm.castinep")"
has_line "$out" "$(line 7 com.Tessiv.Castine.Synth Lead 1 1 "$user/com.Tessiv.Castine/Lead.castinex")"
has_line "$out" "$(line 8 com.Tessiv.Castine.Synth Pad 2 1 "$user/com.Tessiv.Castine/Pad.castinep")"
has_line "$out" "$(line 9 com.Tessiv.Castine.Synth Song 0 1 "$user/com.Tessiv.Castine/Song.castine")"
has_line "$out" "$(line 10 com.Tessiv.Castine. Stray 2 1 "$user/com.Tessiv.Castine/Stray.castinep")"
[[ $(wc -l <<<"$out") == 11 ]] || fail "expected 11 entries"
grep -qF "subFill error: *$user*$user/Lone.castinex" "$work/log" || fail "subFill error not logged"

"$tool" catalogue --check-paths >/dev/null 2>"$work/log" || fail "check-paths: $(grep missing "$work/log")"
echo "productdump catalogue: ok"
