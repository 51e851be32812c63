#!/bin/bash
# replay_fails_on_reports.sh <replay.sh> <sanitizer probe>
# The replay must fail an input that makes a sanitized front end report a fault (a sanitizer
# ends with status 1 by default, which the replay would take for a clear compile error), and
# must still pass an input that ends with a clear error. The probe stands in for both front ends
# and commits the fault that its input names.
replay=$1 probe=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
# case: the input's text, and whether the replay must pass
while read -r fault must_pass; do
    for front in compile interpreter; do
        saved="$work/$fault-$front"
        mkdir -p "$saved/$front"
        echo "$fault" >"$saved/$front/input"
        bash "$replay" "$probe" "$probe" /dev/null /dev/null "$saved" >"$work/out" 2>&1
        status=$?
        if { [ "$must_pass" = yes ] && [ $status -ne 0 ]; } ||
           { [ "$must_pass" = no ] && { [ $status -eq 0 ] || ! grep -q "^FAIL" "$work/out"; }; }; then
            echo "replay of a $front input '$fault' ended with status $status:"
            head -c 2000 "$work/out"
            failed=1
        fi
    done
done <<'EOF'
heap-overflow no
signed-overflow no
stack-overflow no
clear-error yes
EOF
exit $failed
