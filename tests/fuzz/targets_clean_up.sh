#!/bin/bash
# targets_clean_up.sh <seed folder> <fuzz target>...
# Each fuzz target, run on a few inputs as a fuzzing job is, leaves no folder of its own in the
# temporary folder when it ends.
seeds=$1
shift
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
for target in "$@"; do
    rm -rf "$work/tmp" "$work/corpus"
    mkdir -p "$work/tmp" "$work/corpus"
    cp "$seeds"/*.norv "$work/corpus/"
    if ! TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=0 "$target" -runs=200 -close_fd_mask=3 "$work/corpus" \
            >"$work/out" 2>&1; then
        echo "$target failed:"
        tail -c 2000 "$work/out"
        failed=1
    fi
    left=$(ls -A "$work/tmp")
    if [ -n "$left" ]; then
        echo "$target left behind in the temporary folder: $left"
        failed=1
    fi
done
exit $failed
