#!/bin/bash
# browser-dump lister and lister03 over the example folders.
set -u
dump=$1
fail=0

check() { # name expected actual
    if [[ "$2" != "$3" ]]; then
        echo "FAIL $1"; echo "expected:"; echo "$2"; echo "got:"; echo "$3"; fail=1
    fi
}

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
A=$T/A
mkdir -p "$A/a b" "$A/a"
touch "$A/B.wav" "$A/a b/c.wav" "$A/a.wav" "$A/a/d.wav" "$A/e.flac"
example="1 1 B.wav $A/B.wav
2 1 a b
3 2 c.wav $A/a b/c.wav
4 1 a.wav $A/a.wav
5 1 a
6 2 d.wav $A/a/d.wav
maxDepth 2"
check wav "$example" "$(timeout 60 "$dump" lister "$A" '*.wav' 2>/dev/null)"
check dot-wav "$example" "$(timeout 60 "$dump" lister "$A/" '.wav' 2>/dev/null)"
check pattern "$example" "$(timeout 60 "$dump" lister "$A" - '*.wav' 2>/dev/null)"
check empty-filter "maxDepth 0" "$(timeout 60 "$dump" lister "$A" '' '*.wav' 2>/dev/null)"
check one-char "maxDepth 0" "$(timeout 60 "$dump" lister "$A" 'w' 2>/dev/null)"

check two-roots "1 1 FOLDER 1
3 2 B.wav $A/B.wav
4 2 a b
5 3 c.wav $A/a b/c.wav
6 2 a.wav $A/a.wav
7 2 a
8 3 d.wav $A/a/d.wav
2 1 FOLDER 2
9 2 e.flac $A/e.flac
maxDepth 2" "$(timeout 60 "$dump" lister03 "$A" '*.wav' "$A" '*.flac' 2>/dev/null)"

# A missing root: one error line, the root item alone.
err=$(timeout 60 "$dump" lister "$T/missing" '*.wav' 2>&1 >/dev/null)
check error-count 1 "$(grep -c '^E:' <<<"$err")"
check missing "maxDepth 0" "$(timeout 60 "$dump" lister "$T/missing" '*.wav' 2>/dev/null)"

timeout 60 "$dump" lister >/dev/null 2>&1
check usage 1 $?
exit $fail
