#!/usr/bin/env python3
"""Runs make on the makefile that makefile_builder writes for a project whose group, base names and
folders hold characters that make or the shell read as their own: make builds exactly the files
the rows name, each from the source its row names, runs no command from a name, and then finds
everything up to date (a list of prerequisites split over two items of one name included). A project that names a file the makefile cannot hold is refused, so make
has nothing to run.

    names_built.py <makefile_builder>

Each stage's command is a small script that copies its source to its target and adds a line
naming the source, so every file built shows the chain of files it was made from.
"""
import os
import shutil
import subprocess
import sys
import tempfile

STEP = '''# step.sh <source> :o<target> | <source> -o <target>
if [ "$2" = -o ]; then out=$3; else out=${2#:o}; fi
{ cat "$1"; echo "from $1"; } > "$out"
'''
# The executables' prerequisites are a list split over two items of one name, as the README shows.
ITEMS = ['#item norv sh step.sh', '#item c_compiler sh step.sh', '#item linker sh step.sh',
         '#item no_item $(nothing)', '#item exe_deps step.sh $(nothing)', '#item exe_deps input.mak']
GROUP = 'g#1:$x&y'
# Base name, then the folders of the .norv, .c, .o and .exe files.
ROWS = [
    ("it's", 'pri$ce', 'a#b', 'a:b', 'x{y,z}'),
    ('`touch${IFS}INJECTED1`', '$HOME', 'r&d', '"q"', 'a!b<c>d'),
    ('été', './src', 'src/', 'src//.', 'src'),
]
STAGES = ('.norv', '.c', '.o', '.exe')
# What the builder must refuse: a name that ends a command and starts another.
INJECTING_ROW = 'all p src;touch$${IFS}INJECTED2;# gen obj bin norv no_item no_item - no_item no_item no_item ' \
                'no_item norv_to_c c_to_o'


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


def build_project(builder, work, problems):
    project = os.path.join(work, 'project')
    os.mkdir(project)
    with open(os.path.join(project, 'step.sh'), 'w') as f:
        f.write(STEP)
    rows, expected = [], {}
    for base, *folders in ROWS:
        for folder in folders:
            os.makedirs(os.path.join(project, folder), exist_ok=True)
        source = os.path.join(folders[0], base + STAGES[0])
        with open(os.path.join(project, source), 'w') as f:
            f.write('source of %s\n' % base)
        made, content = source, 'source of %s\n' % base
        for folder, extension in zip(folders[1:], STAGES[1:]):
            content += 'from %s\n' % made
            made = folder + '/' + base + extension
            expected[os.path.normpath(made)] = content
        rows.append(' '.join([GROUP, base] + folders + ['norv', 'no_item', 'no_item', '-', 'no_item', 'no_item',
                                                        'no_item', 'exe_deps', 'norv_to_c', 'c_to_o', 'o_to_exe']))
    with open(os.path.join(project, 'input.mak'), 'w') as f:
        f.write('\n'.join(['#source_files_start'] + rows + ['#end'] + ITEMS) + '\n')
    before = files_under(project)
    status, out = run([builder], project)
    if status != 0 or out:
        problems.append('makefile_builder: status %d, %r' % (status, out))
        return
    status, out = run(['make'], project)
    if status != 0:
        problems.append('make: status %d\n%s' % (status, out))
    made = sorted(set(files_under(project)) - set(before) - {'makefile'})
    if made != sorted(expected):
        problems.append('make made %s, expected %s\n%s' % (made, sorted(expected), out))
    for path, content in expected.items():
        if os.path.isfile(os.path.join(project, path)):
            with open(os.path.join(project, path)) as f:
                got = f.read()
            if got != content:
                problems.append('%s holds %r, expected %r' % (path, got, content))
    status, out = run(['make', '-q'], project)
    if status != 0:
        problems.append('make -q after the build: status %d, expected 0 (up to date)\n%s' % (status, out))


def refuse_project(builder, work, problems):
    project = os.path.join(work, 'refused')
    for folder in ('src', 'gen', 'obj'):
        os.makedirs(os.path.join(project, folder))
    with open(os.path.join(project, 'input.mak'), 'w') as f:
        f.write('\n'.join(['#source_files_start', INJECTING_ROW, '#end'] + ITEMS) + '\n')
    status, out = run([builder], project)
    if status != 1 or 'line 2: column 2' not in out:
        problems.append('a name holding ";": status %d, %r' % (status, out))
    run(['make'], project)
    if files_under(project) != ['input.mak']:
        problems.append('the refused project holds %s' % files_under(project))


def main():
    builder = os.path.abspath(sys.argv[1])
    problems = []
    work = tempfile.mkdtemp(prefix='norv-makefile-names-')
    try:
        build_project(builder, work, problems)
        refuse_project(builder, work, problems)
        injected = [path for path in files_under(work) if 'INJECTED' in os.path.basename(path) and
                    not path.endswith(STAGES)]
        if injected:
            problems.append('a command ran from a name: %s' % injected)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print('FAIL: ' + p)
    if not problems:
        print('make built every file the rows name, from the sources they name, and ran nothing else')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
