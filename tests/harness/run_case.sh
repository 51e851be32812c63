#!/usr/bin/env bash
# Runs one harness case in a fresh folder and compares its exit status and its standard
# output, byte for byte, with the expectation; the case's standard error is shown on failure.
# usage: run_case.sh <harness> <case> <status> <expected-output-file> [program arguments...]
set -u
harness="$(realpath "$1")" case="$2" want_status="$3" expected="$(realpath "$4")"
shift 4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
cd "$work/run"
NORV_HARNESS_CASE="$case" "$harness" "$@" >"$work/stdout" 2>"$work/stderr"
status=$?
fail=0
# A sanitizer report fails the case even when the status and the output match.
if grep -E -q 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer' "$work/stderr"; then
  cat "$work/stderr"
  fail=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
if ! cmp -s "$expected" "$work/stdout"; then
  echo "standard output differs from $expected:"
  diff <(od -c "$expected") <(od -c "$work/stdout") | head -40
  fail=1
fi
if [ "$fail" != 0 ] && [ -s "$work/stderr" ]; then
  echo "standard error:"
  head -40 "$work/stderr"
fi
exit $fail
