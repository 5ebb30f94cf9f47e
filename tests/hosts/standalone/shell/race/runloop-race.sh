#!/usr/bin/env bash
# Runs the run-loop race program and passes when ThreadSanitizer, with the tests'
# suppressions, reports its race on the timer listener's counter, reached from the
# run loop's GLib callback. The report itself is not printed: tools/run-tests --thread
# fails on any test output that holds one.
set -u
program=$1
case ${TSAN_OPTIONS:-} in
    *suppressions=*) ;;
    *) echo "FAIL: TSAN_OPTIONS names no suppressions file"; exit 1 ;;
esac
out=$("$program" 2>&1)
status=$?
fail=0
# The sanitized build's short debug information names the listener's method without
# its class: the raced counter and the run loop's callback identify the report.
for want in "ThreadSanitizer: data race" "GLibRunLoop::onTimerFired" "g_ticks"; do
    if ! grep -qF "$want" <<<"$out"; then
        echo "FAIL: the program's output (exit status $status) lacks '$want'"
        fail=1
    fi
done
if [ $fail -ne 0 ]; then
    echo "--- program output ---"
    printf '%s\n' "$out"
    exit 1
fi
echo "reported: the race on g_ticks, reached from GLibRunLoop::onTimerFired"
