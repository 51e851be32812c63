#!/usr/bin/env bash
# Starts every server the tests and the demo need. Each service script is idempotent.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for s in "$here"/services/*.sh; do
  [ -e "$s" ] || continue
  bash "$s"
done
