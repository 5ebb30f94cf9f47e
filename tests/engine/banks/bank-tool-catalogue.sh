#!/usr/bin/env bash
# bank-tool catalogue, defines and resolve over the fixture install root.
set -u
tool=$1
fixtures=$2
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/bank-tool-catalogue.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/system
export HOME=$work/home TESSIV_SYSTEM_ROOT=$root TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$2" <<<"$1" || fail "missing \"$2\" in $3"; }
lacks() { ! grep -qF -- "$2" <<<"$1" || fail "unexpected \"$2\" in $3"; }
once() { [ "$(grep -cF -- "$2" <<<"$1")" -eq 1 ] || fail "\"$2\" not exactly once in $3"; }

install() { # [products file] -> a fresh root
    rm -rf "$root"
    cp -r "$fixtures" "$root"
    find "$root" -name dot-config | while read -r f; do
        sed "s|@ROOT@|$root|g" "$f" >"$(dirname "$f")/.config"
        rm "$f"
    done
    [ $# -eq 0 ] || sed "s|@ROOT@|$root|g" "$root/$1" >"$root/.config"
}
run() { # args -> out, err, rc
    out=$("$tool" "$@" 2>"$work/err"); rc=$?
    err=$(cat "$work/err")
}
language() { # display language of the full product; "" removes it
    rm -rf "$HOME/.config"
    if [ -n "$1" ]; then
        mkdir -p "$HOME/.config/Tessiv/Daskell"
        printf '{"displayLanguage":"%s"}' "$1" >"$HOME/.config/Tessiv/Daskell/.config"
    fi
}

# --- catalogue -------------------------------------------------------------
install
run catalogue 7
[ "$rc" -eq 0 ] || fail "catalogue exit $rc"
has "$out" "bank 1003 name=\"Daskell\"" catalogue
has "$out" "folder=\"$root/Daskell/Banks\" guifolder=\"GUI\"" catalogue
has "$out" "product 7 folder=\"$root/Daskell\"" catalogue
has "$out" "bank 1205 name=\"Strings b\" vendor=\"Acme\" product=\"Strings\" version=0 programs=2" catalogue
lacks "$out" "bank 1400" catalogue
lacks "$out" "bank 4000" catalogue
once "$err" "Acme Wide invalid range" catalogue
once "$err" "Acme Copy has problems" catalogue
once "$err" "Bank manager created" catalogue
[ "$(grep -cE ':External banks loaded in [0-9.e-]+ seconds\.$' <<<"$err")" -eq 1 ] || fail "load time line"
a=$(grep -nF "Bank::open before create doc:$root/Strings/A.xml" <<<"$err" | cut -d: -f1)
b=$(grep -nF "Bank::open before create doc:$root/Strings/b.xml" <<<"$err" | cut -d: -f1)
[ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "Strings files not opened A then b ($a, $b)"

for case in "fr GUI_fr" "ja GUI" "sys GUI"; do
    set -- $case
    language "$1"
    run catalogue
    has "$out" "folder=\"$root/Daskell/Banks\" guifolder=\"$2\"" "catalogue with displayLanguage $1"
done
language ""

# --- defines ---------------------------------------------------------------
install
printf '{"Products":{"1003":{"vendor":"Tessiv Instruments, Inc","product":"Daskell"}}}' >"$root/.config"
run defines
expected=$(printf '%s\n' "\$1003_guifolder=GUI" "\$1003_path=$root/Daskell/Banks" "\$TKEYON=hdcc151")
[ "$rc" -eq 0 ] && [ "$out" = "$expected" ] || fail "defines printed: $out"

# --- resolve ---------------------------------------------------------------
install products-resolve.json
mkdir -p "$TMPDIR/Inst"
echo '<region> sample=*sine' >"$TMPDIR/Inst/Lone.SFZ"
cp "$fixtures/../program.castineg" "$TMPDIR/P.CASTINEG"
lone=$(tr / '\\' <<<"$TMPDIR/Inst/Lone.SFZ")

check() { # rc, stdout text, stderr text, args...
    local want=$1 text=$2 log=$3; shift 3
    run resolve "$@"
    [ "$rc" -eq "$want" ] || fail "resolve $* exit $rc"
    [ -z "$text" ] || has "$out" "$text" "resolve $*"
    [ -z "$log" ] || has "$err" "$log" "resolve $*"
}
check 0 'resolved "Lead" bank=1100 version=2' "" 1100 Lead 3
check 0 'element 0 path="s/second.sfz"' "" 1100 Twin 2
check 0 'resolved "Gap" bank=1100 version=1' \
    "BankManager::getProgramWrapper: progNameGapv:2 entry exists in bank but its missing important files!" 1100 Gap 2
check 0 "element 0 path=\"$TMPDIR/Inst/Lone.SFZ\"" "" -1 "$lone" 0
[ "$(grep -c '^  element' <<<"$out")" -eq 1 ] || fail "lone SFZ: not one element"
check 0 "resolved \"$TMPDIR/P.CASTINEG\" bank=-1 version=0" "" -1 "$TMPDIR/P.CASTINEG" 0
check 1 "" "Required plugin to load this filetypewav is not available com.acme.Absent" -1 "*com.acme.Absent|/x/loop.wav" 0
check 0 'resolved "Conv+Hal" bank=1012' "" -1 com.Halvoren.Hallmere 0
check 1 "" "" -1 x.txt 0
grep -qE ':0x[0-9a-f]+ BankManager::getProgramWrapper x.txt unknown extension!$' <<<"$err" ||
    fail "x.txt line: $err"
install products-legacy.json
check 0 'resolved "Hallmere" bank=1004' "" -1 com.Halvoren.Hallmere 0
run resolve 1100 Lead
[ "$rc" -eq 2 ] || fail "resolve without a version should exit 2"

[ "$failures" -eq 0 ] && echo "bank-tool catalogue: all checks passed"
exit $((failures > 0))
