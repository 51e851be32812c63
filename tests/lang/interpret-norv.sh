#!/bin/bash
# interpret-norv.sh <file.norv> [options...]: norv_interpreter with the suite's keyword file, the
# file's folder and the standard library's folder as include folders (the input file comes first).
# With NORV_MEMCHECK set (a valgrind command line) it runs under that checker.
src=$1
shift
exec $NORV_MEMCHECK "$NORV_INTERPRETER" "$src" ":I$(dirname "$src")" ":I$NORV_STDLIB" ":source_code_language_file=$NORV_LANGUAGE_FILE" "$@"
