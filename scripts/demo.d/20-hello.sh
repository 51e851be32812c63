#!/usr/bin/env bash
# Demo: a small program that uses the standard library, compiled, built and run as a user does,
# then run by the interpreter.
set -eu
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/hello.norv" <<'NORV'
include "stdlib.norvh";

function int main(int argc, resizable array of string argv)
{
    var resizable array of double prices;
    var list seen;
    var string name;
    print("Hello from Norv");
    setsize prices<4>;
    prices[0] = 12.5;
    prices[1] = 7.0;
    prices[2] = 30.0;
    prices[3] = 7.0;
    print("average " & vec_average(prices) & ", median " & vec_percentile(prices, 0.5));
    seen.create(0);
    seen.insert_s("pear", NULL_LINK);
    seen.insert_s("apple", NULL_LINK);
    seen.insert_s("fig", NULL_LINK);
    scan_list_keys (name in seen) print("fruit " & name);
    seen.free_list();
    result = 0;
}
NORV
echo "== A program using the standard library"
cd "$work"
"$build/compiler/norv_compile" hello.norv :ohello.c :I"$root/libraries/stdlib" \
    :source_code_language_file="$root/languages/english.norvlanguage"
gcc -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv -I"$root/runtime" -c hello.c -o hello.o
g++ hello.o "$build/lib/libnorv.a" -lm -o hello.exe
./hello.exe
echo "== The same program, interpreted"
"$build/interpreter/norv_interpreter" hello.norv :I"$root/libraries/stdlib" \
    :source_code_language_file="$root/languages/english.norvlanguage"
