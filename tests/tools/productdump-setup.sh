#!/bin/bash
# productdump setup: the fixture description, version and id-list variants, a
# missing required property, and the display preferences stored per product.
set -euo pipefail
tool=$1
fixtures=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/productdump-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TESSIV_SYSTEM_ROOT=$work/system
mkdir -p "$HOME" "$TESSIV_SYSTEM_ROOT"
source=$fixtures/products/synth/Product.xml

fail() { echo "FAIL: $*" >&2; exit 1; }
has_line() { grep -qxF -- "$2" <<<"$1" || fail "no line '$2' in:"$'\n'"$1"; }
# A copy of the fixture changed by a sed script; prints its path.
variant() {
    mkdir -p "$work/$1"
    sed "$2" "$source" >"$work/$1/Product.xml"
    echo "$work/$1/Product.xml"
}

out=$("$tool" setup "$source" 2>"$work/log")
has_line "$out" "open: 1"
has_line "$out" "displayName: Synth v1.234"
has_line "$out" "version: 1234"
[[ $(grep '^slot ' <<<"$out") == $'slot 1: channel 1 polyphony 32 midiMode 0\nslot 3: channel 3 polyphony 32 midiMode 4' ]] ||
    fail "slots: $(grep '^slot ' <<<"$out")"
has_line "$out" "effect 0: name Echo bankId -1 receiveFullMidi 0 vendorSpecific  params"
grep -q '^effect 1: name Hall ' <<<"$out" || fail "bus audio_aux1"
grep -q '^effect 18446744073709551615: name Far ' <<<"$out" || fail "bus audio_aux-1"
grep -qF "Setup::addEffect Unknown bus type aux1" "$work/log" || fail "bus aux1 not logged"
has_line "$out" "whitelistedBanks: 1001 1005 1006 1007"
has_line "$out" "alias 7: destination 0x0002FFFF00010000 transform "

out=$("$tool" setup "$(variant v12 's/name="version" value="1234"/name="version" value="12"/')" 2>/dev/null)
has_line "$out" "displayName: Synth v1.2"
has_line "$out" "version: 12"
out=$("$tool" setup "$(variant vnone '/name="version"/d')" 2>/dev/null)
has_line "$out" "displayName: Synth v"
has_line "$out" "version: 1"

rc=0
"$tool" setup "$(variant nosupport '/name="supportURL"/d')" >/dev/null 2>"$work/log" || rc=$?
[[ $rc == 1 ]] || fail "missing supportURL exits $rc"
grep -qF "Setup::open in the file MISSING important property in setup" "$work/log" || fail "missing supportURL not logged"

# A range up to the top of int32 is refused at once, in little memory. Leak
# checking at exit is left out: its own memory is not the reader's. The time bound
# is loose on purpose (sanitizers, busy machines): walking the range would take
# minutes, so 10 s still tells a refusal from a walk. The memory is counted beyond
# that of reading the plain fixture: how much of the tool's own file a run maps
# depends on the page cache (a fresh build maps megabytes more), not on the reader.
measure() {
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" /usr/bin/time -f '%e %M' -o "$work/time" \
        "$tool" setup "$1" >"$work/out" 2>"$work/log"
    read -r seconds kilobytes <"$work/time"
}
measure "$source"
plain=$kilobytes
wide=$(variant wide 's/\[1005:1007\]/[0:2147483647]/')
measure "$wide"
awk -v s="$seconds" 'BEGIN { exit !(s < 10.0) }' || fail "wide range took $seconds s"
((kilobytes - plain < 8192)) || fail "wide range used $((kilobytes - plain)) KB more than the plain fixture"
has_line "$(cat "$work/out")" "whitelistedBanks: 1001"
grep -qF "[0:2147483647]" "$work/log" || fail "wide range not logged"

"$tool" setup "$source" --set-language 2 --set-skin 3 >/dev/null 2>&1
stored=$(jq -c . "$HOME/.config/Acme/Synth/.config")
[[ $stored == '{"displayLanguage":"fr","displaySkinVariant":3}' ]] || fail "stored $stored"
out=$("$tool" setup "$source" 2>/dev/null)
has_line "$out" "languagePreference: 2"
has_line "$out" "currentLanguage: 2"
has_line "$out" "skinVariant: 3"

maker=$(variant maker 's/value="Acme"/value="Tessiv Instruments, Inc"/')
"$tool" setup "$maker" --set-skin 1 >/dev/null 2>&1
[[ $(jq -c . "$HOME/.config/Tessiv/Synth/.config") == '{"displaySkinVariant":1}' ]] || fail "maker domain"
echo "productdump setup: ok"
