#!/usr/bin/env bash
# Demo: the console samples as the build made them (build/samples), each under its heading.
# accounts_demo logs in with the settings NORV_DB_USER / NORV_DB_PASSWORD (scripts/services/mariadb.sh).
set -u
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
status_of_all=0
run() {
  local status
  "$@"
  status=$?
  echo "[exit status $status]"
  echo
  [ "$status" -eq 0 ] || status_of_all=1
}
echo "== feature_tour: loops, a binary tree through links, recursion, maths, number formatting"
run "$build/samples/feature_tour"
echo "== accounts_demo: the active accounts of quenby_accounts.accounts, code:display_name"
run "$build/samples/accounts_demo"
echo "== french_demo: a program written with French keywords (languages/french.norvlanguage)"
cat "$root/samples/french_demo.norv"
echo "--- its output"
run "$build/samples/french_demo"
exit "$status_of_all"
