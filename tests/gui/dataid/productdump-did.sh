#!/usr/bin/env bash
# productdump did: the table size and the packed ids of a few targets.
set -u
tool=$1
fail=0
check() {
    local expected=$1; shift
    local got
    got=$("$tool" did "$@") || { echo "FAIL: did $* exited $?"; fail=1; return; }
    [ "$got" = "$expected" ] || { echo "FAIL: did $*: got '$got', want '$expected'"; fail=1; }
}
check 217 --count
check 0x0002000300910000 'param=DID_KEYVELS slot=3'
check 0x0002000200920000 'param=-400 eslot=2'
check 0x0003FFFF00050000 'param=5 eslot='
check 0x0000FFFF00690000 'param=5' --offset 100
check 0x0000FFFFFFFF0000 'param=-1'
check 0x0005000100030000 'param=DID_EFILENAME eslot=1' --default-slot 4
if "$tool" did 'param' 2>/dev/null; then echo "FAIL: a word without = was accepted"; fail=1; fi
exit $fail
