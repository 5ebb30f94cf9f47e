#!/bin/bash
# Checks the output of tvk-cli's text subcommands line by line.
# Usage: text_cli.sh PATH-TO-TVK-CLI
set -u
cli="$1"
failures=0

# expect "what" "expected output" command args...
expect() {
    local what="$1" expected="$2"
    shift 2
    local actual status
    actual="$("$cli" "$@" 2>&1)"
    status=$?
    if [[ $status -ne 0 || "$actual" != "$expected" ]]; then
        echo "FAIL $what: exit $status"
        echo "  expected: $(printf '%q' "$expected")"
        echo "  actual:   $(printf '%q' "$actual")"
        failures=$((failures + 1))
    else
        echo "ok   $what"
    fi
}

expect "number comma"        "1.5 ok"                    number "1,5"
expect "number trailing"     "2 fail"                    number "2 "
expect "number overflow"     "4294967295 ok ERANGE"      number 1e400
expect "number zero e-1"     "0 ok ERANGE"               number 0e-1
# Used to scale 2^31 times; ctest's timeout is the backstop, nothing here is timed.
expect "number zero huge e"  "0 ok"                      number 0e2147483647
expect "number several"      $'1.5 ok\n2 fail'           number "1,5" "2 "

expect "format integral"     "3.0"                       format 3
expect "format small"        "9.9999999999999995e-08"    format 1e-7
expect "format huge"         "1.0000000000000000e+19"    format 1e19
# NaN once went through an integer conversion; a sanitizer report would change the exit status.
expect "format nan"          "nan"                       format nan
expect "format infinity"     $'inf\n-inf'                format inf -inf

expect "detect mark"         "UTF16LE mark 2"            detect FF FE 00 00 41
expect "detect latin"        $'WINDOWS_LATIN/CP_ACP mark 0\nBinary detected! off:3 = 233 Exhausted heuristics! Will use WINDOWS LATIN encoding!' \
                                                         detect 63 61 66 E9
expect "detect ascii"        "ASCII mark 0"              detect 61 62

expect "midi note on"        "Chn:  2 Note On ( 60): 100" midi-text 91 3C 64
expect "midi pitch bend"     "Chn:  1 Pitch Bend: 8191"  midi-text E0 7F 7F

# Bad input is refused with the usage exit code.
for args in "detect ZZ" "detect 100" "midi-text" "midi-text 90 3C 64 00" "format abc" "number"; do
    # shellcheck disable=SC2086
    "$cli" $args >/dev/null 2>&1
    status=$?
    if [[ $status -ne 2 ]]; then
        echo "FAIL refused '$args': exit $status"
        failures=$((failures + 1))
    fi
done

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all text checks passed"
