#!/bin/bash
# tvk-cli watch: appends, a rename-and-replace save (sed -i) and a folder watch call
# back; a watcher stops, also after a failed set-up. How long die took is printed for
# the reader, not judged: timings belong to benchmarks.
set -u
cli=$1
fail=0
T=$(mktemp -d)
pid=
cleanup() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT

# Waits up to 60 s for the output file to hold at least N matching lines.
wait_lines() { # file pattern count
    for _ in $(seq 600); do
        (( $(grep -c -- "$2" "$1") >= $3 )) && return 0
        sleep 0.1
    done
    echo "FAIL waiting for $3 x '$2' in $1:"; cat "$1"; fail=1; return 1
}

start() { # out args...
    local out=$1; shift
    "$cli" watch "$@" >"$out" 2>"$out.err" &
    pid=$!
    wait_lines "$out" '^watching' 1
}

stop() { # out
    kill -TERM "$pid"; wait "$pid"
    local rc=$?
    pid=
    [[ $rc == 0 ]] || { echo "FAIL watch exit $rc"; cat "$1.err"; fail=1; }
    grep '^die took' "$1" || { echo "FAIL no report from die"; fail=1; }
}

mkdir "$T/w"
echo a > "$T/w/f.txt"
start "$T/file.out" "$T/w" f.txt
echo x >> "$T/w/f.txt"; wait_lines "$T/file.out" '^callback: "f.txt"$' 1
n=$(grep -c '^callback' "$T/file.out")
sed -i s/x/y/ "$T/w/f.txt"; wait_lines "$T/file.out" '^callback: "f.txt"$' $((n + 1))
n=$(grep -c '^callback' "$T/file.out")
echo z >> "$T/w/f.txt"; wait_lines "$T/file.out" '^callback: "f.txt"$' $((n + 1))
stop "$T/file.out"
if grep '^callback' "$T/file.out" | grep -v '^callback: "f.txt"$'; then echo "FAIL other names"; fail=1; fi

start "$T/folder.out" "$T/w"
touch "$T/w/new"; wait_lines "$T/folder.out" '^callback: ""$' 1
stop "$T/folder.out"

"$cli" watch "$T/missing" f.txt --seconds 0 >"$T/failed.out" 2>&1
rc=$?
[[ $rc == 1 ]] || { echo "FAIL failed set-up exit $rc"; fail=1; }
grep -q '^E:.*FolderWatcher inotify_add_watch failed$' "$T/failed.out" || { echo "FAIL no set-up error"; cat "$T/failed.out"; fail=1; }
grep '^die took' "$T/failed.out" || { echo "FAIL no report from die after a failed set-up"; fail=1; }
exit $fail
