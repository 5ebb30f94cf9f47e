#!/bin/bash
# tvk-cli scan: patterns, hidden symlink loops and the error line of a missing folder.
set -u
cli=$1
fail=0

check() { # name expected actual
    if [[ "$2" != "$3" ]]; then
        echo "FAIL $1"; echo "expected:"; echo "$2"; echo "got:"; echo "$3"; fail=1
    fi
}

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
D=$T/lib
mkdir -p "$D/sub" "$D/d.sfz"
touch "$D/a.sfz" "$D/sub/b.sfz" "$D/c.SFZ" "$D/e.txt"
ln -s .. "$D/sub/loop"

sfz="$D/a.sfz"$'\n'"$D/d.sfz"$'\n'"$D/sub/b.sfz"
check star "$sfz" "$(timeout 60 "$cli" scan "$D" '*.sfz')"
check dot "$sfz" "$(timeout 60 "$cli" scan "$D" .sfz)"
check bare "" "$(timeout 60 "$cli" scan "$D" sfz)"
check lone-star "" "$(timeout 60 "$cli" scan "$D" '*')"
all=$(cd "$D" && find . -mindepth 1 | sed "s|^\.|$D|" | LC_ALL=C sort)
check every "$all" "$(timeout 60 "$cli" scan "$D" '.*')"
check two "$D/a.sfz"$'\n'"$D/d.sfz"$'\n'"$D/e.txt"$'\n'"$D/sub/b.sfz" "$(timeout 60 "$cli" scan "$D" .txt '*.sfz')"

err=$(timeout 60 "$cli" scan "$T/missing" .sfz 2>&1 >/dev/null)
elines=$(grep -c '^E:' <<<"$err")
check error-count 1 "$elines"
msg=$(grep '^E:' <<<"$err" | cut -d: -f5-)
[[ "$msg" == "fs::filesystem_error "*" on $T/missing" ]] || { echo "FAIL error line: $err"; fail=1; }
exit $fail
