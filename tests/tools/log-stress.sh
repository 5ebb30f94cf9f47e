#!/bin/bash
# tvk-cli log-stress: whole lines from many threads, the closing "@", and the copy
# that the next start keeps of a log whose writer was killed.
set -u
cli="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/log-stress.XXXXXX")
pid=
cleanup() { [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix='^[IWE]:[0-9]+:[0-9]+:-?[0-9]+:'

log="$work/stress.log"
"$cli" log-stress "$log" 8 10000 || fail "log-stress exited $?"
[ "$(tail -c 1 "$log")" = "@" ] || fail "log does not end in @"
bad=$(head -c -1 "$log" | grep -cvE "$prefix")
[ "$bad" -eq 0 ] || fail "$bad malformed lines"
lines=$(grep -c ':log-stress thread ' "$log")
[ "$lines" -eq 80000 ] || fail "expected 80000 stress lines, found $lines"

# Kill a writer mid-run: its log has no closing mark.
crashed="$work/crashed.log"
"$cli" log-stress "$crashed" 8 5000000 &
pid=$!
for _ in $(seq 1 1000); do
    [ -s "$crashed" ] && [ "$(stat -c %s "$crashed")" -gt 200000 ] && break
    sleep 0.01
done
kill -0 "$pid" 2>/dev/null || fail "log-stress ended before it could be killed"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
[ "$(tail -c 1 "$crashed")" != "@" ] || fail "killed log ends in @"
cp "$crashed" "$work/before"

"$cli" log-stress "$crashed" 1 1 || fail "reopening exited $?"
shopt -s nullglob
copies=("$work"/crashed.log_*.log)
[ "${#copies[@]}" -eq 1 ] || fail "expected one copy, found ${#copies[@]}"
name=$(basename "${copies[0]}")
[[ "$name" =~ ^crashed\.log_[A-Z][a-z]{2}\ [A-Z][a-z]{2}\ [\ 0-9][0-9]\ [0-9]{2}_[0-9]{2}_[0-9]{2}\ [0-9]{4}\.log$ ]] \
    || fail "unexpected copy name '$name'"
cmp -s "${copies[0]}" "$work/before" || fail "the copy differs from the killed log"
[ "$(tail -c 1 "$crashed")" = "@" ] || fail "reopened log does not end in @"

# A log closed normally is not copied again.
"$cli" log-stress "$crashed" 1 1 || fail "second reopening exited $?"
copies=("$work"/crashed.log_*.log)
[ "${#copies[@]}" -eq 1 ] || fail "a closed log was copied"
echo "log-stress checks passed"
