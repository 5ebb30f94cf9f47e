#!/bin/bash
# OlderGain (magic 1979) created by the engine's host through plugin-probe: the
# opcodes it receives, in order, and the host version it reads.
# Args: <plugin-probe> <OlderGain.so>
set -u
probe=$1
lib=$2
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TESSIV_SYSTEM_ROOT=$work/system
mkdir -p "$HOME" "$TESSIV_SYSTEM_ROOT/Plugins"
cp "$lib" "$TESSIV_SYSTEM_ROOT/Plugins/"
log=$("$probe" create test.older.gain 2>&1) || fail "create: $log"
ops=$(sed -n 's/.*older op:\([0-9]*\).*/\1/p' <<<"$log" | tr '\n' ' ')
[ "$ops" = "19 17 2 24 8 10 15 9 " ] || fail "opcodes: $ops"
grep -q "older init host:2123" <<<"$log" || fail "host version: $log"
grep -q "initEx: 1" <<<"$log" || fail "not ready: $log"
echo OK
