#!/usr/bin/env bash
# Runs every demo step found in scripts/demo.d, in name order, against the build folder $1. Every
# step runs even when an earlier one failed, so each shows what it can; the demo then ends with
# status 1 and names the steps that failed.
set -uo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
failed=()
for s in "$here"/demo.d/*.sh; do
  [ -e "$s" ] || continue
  bash "$s" "$build" || failed+=("$(basename "$s")")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "The demo failed at: ${failed[*]}"
  exit 1
fi
