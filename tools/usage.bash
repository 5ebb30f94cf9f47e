# Sourced first by the tools' shell scripts: -h or --help, given first, prints the
# script's head comment (what it does, and its usage line) and exits 0 before the
# script does anything else.
case "${1:-}" in
-h | --help)
    sed -n '2,/^[^#]/{/^#/!d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
esac
