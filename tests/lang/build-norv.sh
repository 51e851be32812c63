#!/bin/bash
# build-norv.sh <file.norv> <output stem> [compile options...]: compiles a Norv program to C,
# builds the C as generated code is built (no errors allowed) and links it into <stem>.exe.
set -e
src=$1
stem=$2
shift 2
bash "$(dirname "$0")/compile-norv.sh" "$src" ":o$stem.c" "$@"
gcc -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv -Wall -Wno-unused-but-set-variable -Wno-parentheses \
    $NORV_GENERATED_CFLAGS -I"$NORV_RUNTIME_INCLUDE" -c "$stem.c" -o "$stem.o"
g++ $NORV_LINK_FLAGS "$stem.o" "$NORV_LIBRARY" -lm -o "$stem.exe"
