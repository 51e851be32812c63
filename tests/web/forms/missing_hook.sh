#!/bin/bash
# missing_hook.sh <norv_compile> <language file> <stdlib dir> <forms dir> <lib dir>: a page without
# the hook additional_validations compiles, and its link with the files of the lib folder fails
# naming that hook. The C is built with the further flags NORV_GENERATED_CFLAGS names, if any.
set -u
compiler=$1 language=$2 stdlib=$3 forms=$4 lib=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$compiler" "$(dirname "$0")/missing_hook_page.norv" :o"$work/page.c" :I"$stdlib" :I"$forms" \
    :source_code_language_file="$language" :is_web_page || { echo "the page did not compile"; exit 1; }
gcc -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv $NORV_GENERATED_CFLAGS -I"$stdlib/../../runtime" \
    -c page.c -o page.o || exit 1
if g++ page.o "$lib/forms_library.o" "$lib/norv_mysql.o" "$lib/libnorv.a" -lmariadb -lm -o page.exe 2>link.txt; then
    echo "the page linked without additional_validations"
    exit 1
fi
grep -q "undefined reference to \`_norv_additional_validations'" link.txt || { cat link.txt; exit 1; }
echo "link failed naming _norv_additional_validations"
