#!/bin/bash
# replay.sh <norv_compile> <norv_interpreter> <keyword file> <stdlib folder> <regressions folder>
# Runs every saved fuzz input (<regressions>/compile/*, <regressions>/interpreter/*) through its
# front end: each must end with status 0 or 1 (a result or a clear error, never a signal, an
# abort or a sanitizer's report) within 20 seconds of CPU time (tests/cpu_limit.sh).
compile=$1 interpreter=$2 language=$3 stdlib=$4 saved=$5
# In a sanitized or fuzzing tree a report ends the front end with status 1 by default, as a clear
# error does: give reports statuses of their own. Leaks are not looked for, since a front end
# ends on a compile error without freeing what it holds.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:exitcode=87"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
front_end() {  # front_end <compile|interpreter>: the front end on $work/fuzz.norv
    local common=(":I$work" ":I$stdlib" ":source_code_language_file=$language")
    if [ "$1" = compile ]; then
        "$compile" "$work/fuzz.norv" ":o$work/fuzz.c" "${common[@]}"
    else
        "$interpreter" "$work/fuzz.norv" "${common[@]}" ":dont_run_program"
    fi
}
failed=0
for front in compile interpreter; do
    for input in "$saved/$front"/*; do
        [ -f "$input" ] || continue
        cp "$input" "$work/fuzz.norv"
        bash "$(dirname "$0")/../cpu_limit.sh" 20 bash -c "$(declare -p compile interpreter language stdlib work); $(declare -f front_end); front_end $front" \
            >"$work/out" 2>&1
        status=$?
        if [ $status -gt 1 ]; then
            echo "FAIL ($status): $input"
            head -c 2000 "$work/out"
            failed=1
        fi
    done
done
exit $failed
