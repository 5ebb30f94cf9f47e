#!/bin/bash
# tvk-cli limits under chosen open-file limits: the progress line and exit 0,
# also when the hard limit is below the wished-for 524288.
set -u
cli=$1
fail=0
skipped=0

# case SOFT:HARD expected-substring
case_() {
    local limits=$1 expected=$2 out rc
    if ! prlimit --nofile="$limits" true 2>/dev/null; then
        echo "SKIP $limits: cannot set this limit here"
        skipped=1
        return
    fi
    out=$(prlimit --nofile="$limits" "$cli" limits 2>&1)
    rc=$?
    if [[ $rc -ne 0 || "$out" != *"$expected"* ]]; then
        echo "FAIL $limits (exit $rc): expected '$expected' in '$out'"
        fail=1
    fi
}

case_ 1024:4096 "SetFileLimits before 1024 4096 setMaxFileHandles after 4096 4096"
case_ 1024:1048576 "SetFileLimits before 1024 1048576 setMaxFileHandles after 524288 1048576"
case_ 1048576:1048576 "SetFileLimits before 1048576 1048576 No need to change anything"
case_ 1024:524288 "setMaxFileHandles after 524288 524288"

# Whatever this machine allows: the soft limit ends at min(524288, hard).
hard=$(ulimit -Hn)
if [[ $hard != unlimited && $hard -gt 2048 && $hard -lt 524288 ]]; then
    case_ 2048:$hard "SetFileLimits before 2048 $hard setMaxFileHandles after $hard $hard"
fi

[[ $fail -ne 0 ]] && exit 1
[[ $skipped -ne 0 ]] && exit 77
exit 0
