#!/usr/bin/env python3
"""put_cases.py <test.norv> <folder>: writes <folder>/<name>.norv for each line
"// CASE <name> | <global declaration> | <statement>" of the test: the program that follows the
comment lines, with @GLOBAL@ and @STATEMENT@ replaced ("\\n" in a statement starts a new line)."""
import os
import sys

source, folder = sys.argv[1], sys.argv[2]
lines = open(source, encoding='utf-8').read().splitlines()
program = '\n'.join(line for line in lines if not line.startswith('//')) + '\n'
for line in lines:
    if not line.startswith('// CASE '):
        continue
    name, global_part, statement = (part.strip() for part in line[len('// CASE '):].split('|'))
    text = program.replace('@GLOBAL@', global_part).replace('@STATEMENT@', statement.replace('\\n', '\n    '))
    with open(os.path.join(folder, name + '.norv'), 'w', encoding='utf-8') as out:
        out.write(text)
