#!/usr/bin/env bash
# Runs every demo step found in scripts/demo.d, in name order, against the build folder $1.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
for s in "$here"/demo.d/*.sh; do
  [ -e "$s" ] || continue
  bash "$s" "$build"
done
