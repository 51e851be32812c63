#!/usr/bin/env bash
# Demo: the runtime driven by its harness, as a compiled program drives it.
set -u
harness="$(realpath "${1:-build}")/tests/harness/norv_harness"
run() {
  local case="$1" work status
  shift
  work="$(mktemp -d)"
  echo "--- $case $*"
  (cd "$work" && NORV_HARNESS_CASE="$case" "$harness" "$@")
  status=$?
  echo
  echo "[exit status $status]"
  rm -rf "$work"
}
echo "== Runtime harness"
run character_mode
run character_mode :ascii_only
run large_copy_warning
run syexit_3
run error_report
run array_error 1125
