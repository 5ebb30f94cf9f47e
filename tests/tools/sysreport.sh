#!/bin/bash
# tvk-cli sysreport: the report is written once although it is asked for twice.
set -u
cli="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/sysreport.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

log="$work/report.log"
"$cli" sysreport "$log" >/dev/null || fail "sysreport exited $?"
[ "$(tail -c 1 "$log")" = "@" ] || fail "log does not end in @"
for text in ':System: Little Endian$' ':Math assessments passed$' ':Initialising System Done!$' \
            ':Testing random numbers: [-0-9.e]+ [-0-9.e]+ [-0-9.e]+ [-0-9.e]+$'; do
    n=$(grep -cE "$text" "$log")
    [ "$n" -eq 1 ] || fail "'$text' found $n times"
done
lines=$(head -c -1 "$log" | grep -cE "^[IWE]:")
[ "$lines" -gt 10 ] || fail "report too short"

# Without a file the log goes below TMPDIR and its path is printed.
path=$(TMPDIR="$work" "$cli" sysreport) || fail "sysreport without a file exited $?"
[ "${path#"$work"/}" != "$path" ] && [ -f "$path" ] || fail "default log '$path' not below TMPDIR"
grep -q ':Math assessments passed$' "$path" || fail "default log lacks the report"
echo "sysreport checks passed"
