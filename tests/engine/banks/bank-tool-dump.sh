#!/usr/bin/env bash
# bank-tool dump over the bank fixtures: what it prints, logs and returns.
set -u
tool=$1
fixtures=$2
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$2" <<<"$1" || fail "missing \"$2\" in output of $3"; }

run() { # file -> sets out, err, rc
    out=$("$tool" dump "$1" 2>"$TMPDIR/err"); rc=$?
    err=$(cat "$TMPDIR/err")
}

run "$fixtures/basic.xml"
[ "$rc" -eq 0 ] || fail "basic.xml exit $rc"
for line in \
    'program "Piano" version=3 olderThanBank=1 type=1 category="Keys"' \
    'program "Piano" version=7 olderThanBank=0 type=2 category=""' \
    '  element 1 path="samples/piano.sfz" ain=1 aout=2 param_offset=16 param_gate=1 vendor_specific="/opt/x/a.wav $own"' \
    '  element -1 path="*Output"' \
    '  param_default 5 = 0.3' \
    '  param 6 type=3 flags=3' \
    '  host_param 0 -> 11' \
    '  host_param 65535 -> 10' \
    '  gui *LEGACY_CONTROLS = gui/piano.xml'; do
    has "$out" "$line" basic.xml
done
# Links in file order.
links=$(grep '^  link ' <<<"$out" | head -2 | tr '\n' '|')
[ "$links" = "  link 0:m0 -> 1:m0|  link 1:a0 -> 4294967295:a0|" ] || fail "links: $links"
has "$err" "Unknown param unit for 5 (percent)" basic.xml

run "$fixtures/legacy.xml"
[ "$rc" -eq 0 ] || fail "legacy.xml exit $rc"
has "$err" "Legacy VEXA Bank found!!!" legacy.xml

run "$fixtures/notxml.xml"
[ "$rc" -ne 0 ] || fail "notxml.xml exit 0"
has "$err" "Bank::open doc not loaded! exists:1 row:1 col:1" notxml.xml

run "$TMPDIR/none.xml"
[ "$rc" -ne 0 ] || fail "missing file exit 0"
has "$err" "Cannot find instrument bank file at $TMPDIR/none.xml" none.xml

run "$fixtures/program.castineg"
[ "$rc" -eq 0 ] || fail "program.castineg exit $rc"
has "$out" 'program "Loose" version=2' program.castineg
has "$out" 'vendor_specific="/s/loop.wav"' program.castineg

"$tool" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments should exit 2"

[ "$failures" -eq 0 ] && echo "bank-tool dump: all checks passed"
exit $((failures > 0))
