#!/bin/sh
# Runs one database program compiled and interpreted with the test account and compares both
# outputs (and exit statuses) with the expected text.
# usage: db_both.sh <compiled program> <norv_interpreter> <program.norv> <expected> <keyword file> <stdlib folder>
compiled=$1 interpreter=$2 program=$3 expected=$4 language=$5 stdlib=$6
user=${NORV_DB_USER:-KQVBRT}
password=${NORV_DB_PASSWORD:-$user}
# A program ends without freeing its values, compiled or interpreted.
export ASAN_OPTIONS=detect_leaks=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$compiled" "$user" "$password" > "$work/compiled" 2>&1
echo "exit status $?" >> "$work/compiled"
"$interpreter" "$program" ":source_code_language_file=$language" ":I$stdlib" :no_show_warnings \
    ":argv1=$user" ":argv2=$password" > "$work/interpreted" 2>&1
echo "exit status $?" >> "$work/interpreted"
status=0
for run in compiled interpreted; do
    if ! diff -u "$expected" "$work/$run" > "$work/diff"; then
        echo "the $run run differs from $expected:"
        cat "$work/diff"
        status=1
    fi
done
exit $status
