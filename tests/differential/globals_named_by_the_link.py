#!/usr/bin/env python3
"""A global named as each name the link of a compiled program brings in, compiled and interpreted.

    globals_named_by_the_link.py [--build DIR] [--only NAME]... helpers.norv

The names are asked of the system. The helpers are built as the README builds a program that uses
the database (norv_compile; gcc with the flags of generated code; g++ with lib/norv_mysql.o,
lib/libnorv.a, -lmariadb and -lm), the linker listing the files it reads (--trace): every global
symbol of the objects and archives among them but the program's own (nm -g), and every dynamic
symbol of each shared library the built program loads (ldd, nm -D), is a name. Names C keeps for
itself (`__x`, `_X`) are left out: the compiler refuses them by their spelling.

The helpers with one global of each name, started at 41, are compiled in batches: a name that
norv_compile refuses at its line is done with. The names it takes all go into one program, with a
function that adds their globals up, built as above and run, and run by norv_interpreter: both runs
must print the same and end with status 0. When they do not, the names are halved until a name
whose global alone makes the runs differ is found, and it is named. With --only, those names are
tried instead of the link's.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_both  # noqa: E402

IDENTIFIER = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
REPORT = re.compile(r'^Error number: \d+: Line (\d+): ', re.M)
# Far below the compiler's limit of reports before "Too many errors.".
BATCH = 400


def program(helpers, names, with_sum):
    """The helpers, a global of each name (one a line) and globals_sum(); the first global's line."""
    first_line = helpers.count('\n') + 1
    text = helpers + ''.join('var int %s = 41;\n' % name for name in names)
    text += 'function int globals_sum()\n{\n    result = 0;\n'
    if with_sum:
        text += ''.join('    result = result + %s;\n' % name for name in names)
    return text + '}\n', first_line


def build(source, work, trace=False):
    """norv_compile, gcc and the link as the README gives them; the executable, or None and what
    failed, and the linker's trace."""
    stem = os.path.join(work, 'program')
    link = ['g++'] + run_both.setting('NORV_LINK_FLAGS').split() + [
        stem + '.o', run_both.setting('NORV_DB_OBJECT'), run_both.setting('NORV_LIBRARY'), '-lmariadb', '-lm',
        '-o', stem + '.exe'] + (['-Wl,--trace'] if trace else [])
    steps = [run_both.compile_command(source, stem, []),
             ['gcc', '-std=gnu17', '-fcommon', '-fno-strict-aliasing', '-fwrapv'] +
             os.environ.get('NORV_GENERATED_CFLAGS', '').split() +
             ['-I' + run_both.setting('NORV_RUNTIME_INCLUDE'), '-c', stem + '.c', '-o', stem + '.o'], link]
    for step in steps:
        status, out, err = run_both.run(step, work, None)
        if status != 0:
            return None, 'status %d of %s\n%s' % (status, ' '.join(step), (out + err).decode('utf-8', 'replace')), ''
    return stem + '.exe', '', out.decode()


def is_static(path):
    """An object or an archive (not a shared library nor a linker script)."""
    with open(path, 'rb') as f:
        head = f.read(18)
    return head.startswith(b'!<arch>') or (head.startswith(b'\x7fELF') and head[16] == 1)


def names_of_the_link(helpers, work):
    """Every name the files of a program's link and the libraries it loads hold."""
    source = os.path.join(work, 'helpers.norv')
    with open(source, 'w') as f:
        f.write(program(helpers, [], False)[0])
    exe, failure, trace = build(source, work, trace=True)
    if exe is None:
        sys.exit('globals_named_by_the_link.py: the helpers do not build: ' + failure)
    files = {re.sub(r'\(.*\)$', '', line.strip()) for line in trace.splitlines()}
    static = [path for path in files if os.path.isfile(path) and not path.startswith(work) and is_static(path)]
    status, out, _ = run_both.run(['ldd', exe], work, None)
    shared = re.findall(r'(?:=> )?(/\S+) \(0x', out.decode())
    if status != 0 or not shared or not static:
        sys.exit('globals_named_by_the_link.py: no files of the link found (ldd: %s, trace: %s)' % (out, trace))
    names = set()
    for options, paths in ((['-g'], static), (['-D'], shared)):
        for path in paths:
            _, out, _ = run_both.run(['nm'] + options + [path], work, None)
            for line in out.decode().splitlines():
                name = line.split()[-1].split('@')[0] if len(line.split()) >= 2 else ''
                if IDENTIFIER.fullmatch(name) and not name.startswith('__') and not re.match(r'_[A-Z]', name):
                    names.add(name)
    return sorted(names)


def taken_by_the_compiler(helpers, names, work):
    """The names norv_compile takes as globals: those with no report at their line."""
    taken = []
    source = os.path.join(work, 'batch.norv')
    for start in range(0, len(names), BATCH):
        batch = names[start:start + BATCH]
        text, first_line = program(helpers, batch, False)
        with open(source, 'w') as f:
            f.write(text)
        _, out, _ = run_both.run(run_both.compile_command(source, os.path.join(work, 'batch'), []), work, None)
        refused = {int(line) for line in REPORT.findall(out.decode('utf-8', 'replace'))}
        if 'Too many errors' in out.decode('utf-8', 'replace'):
            sys.exit('globals_named_by_the_link.py: a batch drew too many reports')
        taken += [name for k, name in enumerate(batch) if first_line + k not in refused]
    return taken


def fault(helpers, names, top):
    """None when the program with these globals runs alike compiled and interpreted, else why not."""
    work = tempfile.mkdtemp(dir=top)
    try:
        source = os.path.join(work, 'globals.norv')
        with open(source, 'w') as f:
            f.write(program(helpers, names, True)[0])
        exe, failure, _ = build(source, work)
        if exe is None:
            return failure
        interpreter = [run_both.setting('NORV_INTERPRETER'), source,
                       ':source_code_language_file=' + run_both.setting('NORV_LANGUAGE_FILE'), ':I' + work,
                       ':I' + run_both.setting('NORV_STDLIB'), ':no_show_warnings']
        runs = []
        for command in ([exe], interpreter):
            folder = tempfile.mkdtemp(dir=work)
            runs.append(run_both.run(command, folder, None))
        (c_status, c_out, c_err), (i_status, i_out, i_err) = runs
        if (c_status, c_out) == (i_status, i_out) and c_status == 0:
            return None
        return 'compiled: status %d\n%s%s\ninterpreted: status %d\n%s%s' % (
            c_status, c_out.decode('utf-8', 'replace'), c_err.decode('utf-8', 'replace')[-3000:],
            i_status, i_out.decode('utf-8', 'replace'), i_err.decode('utf-8', 'replace')[-3000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(run_both.ROOT, 'build'))
    parser.add_argument('--only', action='append', default=[], help="a name to try instead of the link's")
    parser.add_argument('helpers')
    options = parser.parse_args()
    run_both.DEFAULTS.update(run_both.build_settings(os.path.abspath(options.build)))
    with open(options.helpers) as f:
        helpers = f.read()
    top = tempfile.mkdtemp(prefix='norv-link-globals-')
    try:
        why = fault(helpers, [], top)
        if why is not None:
            sys.exit('globals_named_by_the_link.py: the helpers alone do not run alike:\n' + why)
        names = sorted(set(options.only)) or names_of_the_link(helpers, top)
        taken = taken_by_the_compiler(helpers, names, top)
        why = fault(helpers, taken, top)
        if why is None:
            print('%d names, %d refused by the compiler, %d run alike' % (len(names), len(names) - len(taken),
                                                                        len(taken)))
            return 0
        # Halve down to one name whose global alone makes the runs differ.
        suspects = taken
        while len(suspects) > 1:
            half = suspects[:len(suspects) // 2]
            rest = suspects[len(half):]
            half_why = fault(helpers, half, top)
            if half_why is not None:
                suspects, why = half, half_why
                continue
            rest_why = fault(helpers, rest, top)
            if rest_why is None:
                break
            suspects, why = rest, rest_why
        print('globals_named_by_the_link.py: norv_compile takes a global of the name%s %s, and the program '
              'does not run as interpreted:\n%s' % ('' if len(suspects) == 1 else 's', ' '.join(suspects[:50]), why))
        return 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
