#!/bin/bash
# tvk-cli paths: three lines, with and without TESSIV_SYSTEM_ROOT.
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
default=$'/opt/Tessiv/Castine\n/opt/Tessiv/Castine/.config\n/opt/Tessiv/Daskell/.config'

check unset "$default" "$(env -u TESSIV_SYSTEM_ROOT "$cli" paths)"
check absolute "$T"$'\n'"$T/.config"$'\n'"$T/Tessiv/Daskell/.config" "$(TESSIV_SYSTEM_ROOT=$T "$cli" paths)"
check relative "$default" "$(TESSIV_SYSTEM_ROOT=relative/root "$cli" paths)"
check empty "$default" "$(TESSIV_SYSTEM_ROOT= "$cli" paths)"
exit $fail
