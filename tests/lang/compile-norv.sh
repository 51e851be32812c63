#!/bin/bash
# compile-norv.sh <file.norv> [options...]: norv_compile with the suite's keyword file and the
# file's folder as include folder (the input file must come first on the command line).
src=$1
shift
exec "$NORV_COMPILE" "$src" ":I$(dirname "$src")" ":source_code_language_file=$NORV_LANGUAGE_FILE" "$@"
