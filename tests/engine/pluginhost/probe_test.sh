#!/bin/bash
# plugin-probe end to end: record sizes, scan and cache reuse, creation order,
# and the export table of every fake. Args: <plugin-probe> <fakes folder>
set -u
probe=$1
fakes=$2
fail() { echo "FAIL: $*"; exit 1; }
# Fresh folders of our own, so earlier runs leave no caches behind.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TESSIV_SYSTEM_ROOT=$work/system
mkdir -p "$HOME" "$TESSIV_SYSTEM_ROOT"

sizes=$("$probe" layout | tr '\n' ' ')
[ "$sizes" = "36 16 45 32 65544 64 8 16 48 44 36 2048 352 64 56 " ] || fail "layout: $sizes"

plugins=$TESSIV_SYSTEM_ROOT/Plugins
mkdir -p "$plugins"
cp "$fakes"/proc.so "$fakes"/instr.so "$fakes"/source.so "$plugins"/
export FAKE_PLUGIN_MARKER=$HOME/marker
first=$("$probe" scan 2>&1) || fail "first scan"
grep -q "PluginFactory found 3 files" <<<"$first" || fail "no found line"
cache=$HOME/.config/Tessiv/Castine
[ "$(head -1 "$cache/plugins.cache")" = "2123" ] || fail "cache header"
[ "$(wc -l <"$cache/plugins.cache")" -eq 4 ] || fail "cache lines"
[ "$(wc -l <"$cache/pluginsfilelist.cache")" -eq 3 ] || fail "file list lines"
before=$(cat "$FAKE_PLUGIN_MARKER")
second=$("$probe" scan 2>&1) || fail "second scan"
grep -q "investigating:" <<<"$second" && fail "second scan opened a library"
[ "$(cat "$FAKE_PLUGIN_MARKER")" = "$before" ] || fail "a constructor ran on the second scan"

ops=$("$probe" create test.proc 2>&1 | sed -n 's/.*Plugin::host_dispatch1:op:\([0-9]*\).*/\1/p' | tr '\n' ' ')
[ "$ops" = "19 7 17 2 24 8 10 15 9 " ] || fail "creation order: $ops"

for lib in "$fakes"/*.so; do
    case $lib in *nodelete.so) want=3 ;; *notplugin.so) continue ;; *) want=4 ;; esac
    n=$(objdump -T "$lib" | grep -v '\*UND\*' | grep ' DF ' | grep -c ' VEXASDK_1.0 ')
    [ "$(objdump -T "$lib" | grep -v '\*UND\*' | grep -c ' DF ')" -eq "$want" ] || fail "exports of $lib"
    [ "$n" -eq "$want" ] || fail "version node of $lib"
done
echo OK
