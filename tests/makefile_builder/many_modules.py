#!/usr/bin/env python3
"""Builds a generated program of 200 modules laid out as the README's several-module recipe lays
it out, with the makefile makefile_builder writes from the README's input.mak, compiled and
interpreted (the same lines). Then it edits, in turn, one module, the project's header, the
keyword file and an option in input.mak; after each `make` every generated C file and the output
must be those of a clean build of the same tree, and each edit rebuilds the C files it reaches
(one module: that module's C file only; the others: every C file).

    many_modules.py <makefile_builder> <norv_compile> <norv_interpreter> <libnorv.a>
                    <runtime include folder> <stdlib folder> <keyword file> [link flags...]

The generated C is built with the further flags NORV_GENERATED_CFLAGS names, if any.
"""
import os
import shutil
import subprocess
import sys
import tempfile

MODULES = ['m%03d' % k for k in range(200)]

MODULE = '''module_name {name};
module_type secondary;
include "library.norvh";

function string {name}_text(int i)
{{
    result = "{name}" & SEPARATOR & stoupper("item") & " " & (i * {number});
#if loud
    result = result & "!";
#end
}}
'''
MAIN = '''include "stdlib.norvh";
include "common.norvh";
include "modules.norvh";

function int main(int argc, resizable array of string argv)
{{
    var string all;
    all = "";
{calls}    print("{count} modules");
    print(all);
    result = 0;
}}
'''
COMMON = 'const string SEPARATOR = ": ";\n'
COMPILED_LIBRARY = '''// Compiled, each module is a program text of its own: it reads the library's header and the
// project's own.
include "stdlib.norvh";
include "common.norvh";
'''
INTERPRETED_LIBRARY = '// Interpreted, the program is one text: the main module has read the headers already.\n'

INPUT_MAK = '''// The program main and its 200 modules; everything built in build/.
#source_files_start
// group name norv c     obj   exe   norv_cmd norv_args c_args - link_args c_deps      o_deps exe_deps  stages
all    main src  build build build norv     norv_args no_item - main_libs main_c_deps o_deps modules_o norv_to_c c_to_o o_to_exe
{rows}#end
#item norv {norv_compile}
#item norv_args :Icompiled :Isrc :I{stdlib} :source_code_language_file=english.norvlanguage :set_false=loud
#item c_compiler gcc -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv {checks} -I{runtime} -c
#item linker g++ {link_flags}
#item modules_o $(patsubst src/%.norv,build/%.o,$(filter-out src/main.norv,$(wildcard src/*.norv)))
#item main_libs $(patsubst src/%.norv,build/%.o,$(filter-out src/main.norv,$(wildcard src/*.norv))) {library} -lm
#item main_c_deps input.mak english.norvlanguage src/common.norvh compiled/modules.norvh {stdlib}/stdlib.norvh
#item c_deps input.mak english.norvlanguage src/common.norvh compiled/library.norvh {stdlib}/stdlib.norvh
#item o_deps input.mak
#item no_item $(nothing)
'''
ROW = 'all    {name} src  build build build norv     norv_args no_item - no_item   c_deps      o_deps no_item   ' \
      'norv_to_c c_to_o\n'


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    if old not in text:
        sys.exit('%s does not hold %r' % (path, old))
    write(path, text.replace(old, new, 1))


def generate(project, tools):
    for k, name in enumerate(MODULES):
        write(os.path.join(project, 'src', name + '.norv'), MODULE.format(name=name, number=k + 1))
    calls = ''.join('    all = all & %s_text(%d) & "; ";\n' % (name, k) for k, name in enumerate(MODULES))
    write(os.path.join(project, 'src', 'main.norv'), MAIN.format(calls=calls, count=len(MODULES)))
    write(os.path.join(project, 'src', 'common.norvh'), COMMON)
    write(os.path.join(project, 'compiled', 'library.norvh'), COMPILED_LIBRARY)
    write(os.path.join(project, 'compiled', 'modules.norvh'),
          ''.join('link_module %s;\n' % name for name in MODULES) +
          ''.join('function string %s_text(int i);\n' % name for name in MODULES))
    write(os.path.join(project, 'interpreted', 'library.norvh'), INTERPRETED_LIBRARY)
    write(os.path.join(project, 'interpreted', 'modules.norvh'),
          ''.join('include "%s.norv";\n' % name for name in MODULES))
    shutil.copyfile(tools['language_file'], os.path.join(project, 'english.norvlanguage'))
    write(os.path.join(project, 'input.mak'),
          INPUT_MAK.format(rows=''.join(ROW.format(name=name) for name in MODULES), **tools))


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    if done.returncode != 0:
        sys.exit('%s failed in %s with status %d:\n%s' % (' '.join(command), cwd, done.returncode,
                                                          done.stdout.decode('utf-8', 'replace')[-4000:]))
    return done.stdout.decode('utf-8', 'replace')


def build(project, tools):
    """Runs the builder and make; the program's lines compiled, which the interpreter must match."""
    os.makedirs(os.path.join(project, 'build'), exist_ok=True)
    run([tools['builder']], project)
    run(['make', '-s', '-j8'], project)
    compiled = run([os.path.join(project, 'build', 'main.exe')], project)
    with open(os.path.join(project, 'input.mak')) as f:
        flag = ':set_true=loud' if ':set_true=loud' in f.read() else ':set_false=loud'
    interpreted = run([tools['interpreter'], 'src/main.norv', ':Isrc', ':Iinterpreted', ':I' + tools['stdlib'],
                       ':source_code_language_file=english.norvlanguage', flag], project)
    if compiled.strip() != interpreted.strip():
        sys.exit('compiled and interpreted runs differ in %s:\n%s\n---\n%s' % (project, compiled[:2000],
                                                                              interpreted[:2000]))
    return compiled


def c_files(project):
    """Every generated C file: its text (the date-free output of norv_compile) and its mtime."""
    folder = os.path.join(project, 'build')
    files = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith('.c'):
            with open(os.path.join(folder, name), 'rb') as f:
                files[name] = (f.read(), os.stat(os.path.join(folder, name)).st_mtime_ns)
    return files


def clean_build(work, root, tools, step):
    """A fresh copy of the work tree's sources, built from nothing."""
    clean = os.path.join(root, 'clean_%d' % step)
    shutil.copytree(work, clean, ignore=shutil.ignore_patterns('build', 'makefile'))
    return build(clean, tools), c_files(clean)


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    tools = dict(builder=sys.argv[1], norv_compile=sys.argv[2], interpreter=sys.argv[3], library=sys.argv[4],
                 runtime=sys.argv[5], stdlib=sys.argv[6], language_file=sys.argv[7],
                 link_flags=' '.join(sys.argv[8:]), checks=os.environ.get('NORV_GENERATED_CFLAGS', ''))
    root = tempfile.mkdtemp(prefix='norv_many_modules_')
    failures = []
    try:
        work = os.path.join(root, 'work')
        generate(work, tools)
        output = build(work, tools)
        if not output.startswith('200 modules') or 'm199: ITEM 39800' not in output:
            sys.exit('unexpected output of the first build:\n' + output[:2000])
        edits = [
            ('one module', lambda: edit(os.path.join(work, 'src', 'm117.norv'), '"m117"', '"module 117"'), ['m117.c']),
            ('the header', lambda: edit(os.path.join(work, 'src', 'common.norvh'), '": "', '" = "'), None),
            ('the keyword file', lambda: edit(os.path.join(work, 'english.norvlanguage'), 'English keyword spellings',
                                              'English keyword spellings, edited'), None),
            ('an option in input.mak', lambda: edit(os.path.join(work, 'input.mak'), ':set_false=loud',
                                                    ':set_true=loud'), None),
        ]
        for step, (what, change, rebuilt) in enumerate(edits):
            before = c_files(work)
            change()
            output = build(work, tools)
            after = c_files(work)
            clean_output, clean = clean_build(work, root, tools, step)
            if output != clean_output:
                failures.append('after editing %s the output differs from a clean build' % what)
            differing = [name for name in clean if after.get(name, (None,))[0] != clean[name][0]]
            if differing or set(after) != set(clean):
                failures.append('after editing %s these C files differ from a clean build: %s' %
                                (what, ', '.join(differing or sorted(set(after) ^ set(clean)))))
            remade = sorted(name for name in after if after[name][1] != before[name][1])
            expected = rebuilt if rebuilt is not None else sorted(after)
            if remade != expected:
                failures.append('editing %s rebuilt %d C files (%s...), not %d' %
                                (what, len(remade), ', '.join(remade[:5]), len(expected)))
        if ' = ITEM' not in output or 'module 117' not in output or 'ITEM 39800!' not in output:
            failures.append('the last build does not show every edit:\n' + output[:2000])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print('FAIL: ' + failure)
    if failures:
        sys.exit(1)
    print('200 modules: built, edited four times and rebuilt as a clean build does')


if __name__ == '__main__':
    main()
