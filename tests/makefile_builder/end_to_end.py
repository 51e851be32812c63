#!/usr/bin/env python3
"""Builds two small Norv programs with a makefile that makefile_builder wrote: hello, linked with
the secondary module greeting, and count. Both run; make -q then finds everything up to date;
touching one source rebuilds only what depends on it.

    end_to_end.py <makefile_builder> <norv_compile> <libnorv.a> <runtime include folder>
                  <stdlib folder> <keyword file> [link flags...]

The generated C is built with the further flags NORV_GENERATED_CFLAGS names, if any.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HELLO = '''include "stdlib.norvh";
link_module greeting;
function string greeting_text(string who);

function int main(int argc, resizable array of string argv)
{
    print(greeting_text("world"));
    result = 0;
}
'''
# The module includes the standard library's header as the main module does; only the main
# module links the library.
GREETING = '''module_name greeting;
module_type secondary;
include "stdlib.norvh";

function string greeting_text(string who)
{
    result = "Hello, " & stoupper(who);
}
'''
COUNT = '''include "stdlib.norvh";

function int main(int argc, resizable array of string argv)
{
    var int i;
    var string s;
    s = "";
    for (i = 1 to 3) s = s & i & " ";
    print("count: " & s);
    result = 0;
}
'''
INPUT_MAK = '''// Two programs: hello (with the module greeting) and count.
#source_files_start
// group name  norv c  obj exe norv_cmd norv_args c_args - link_args c_deps o_deps exe_deps stages
all hello    src gen obj bin norv norv_args no_item - hello_libs no_item no_item greeting_o norv_to_c c_to_o o_to_exe
all greeting src gen obj bin norv norv_args no_item - no_item no_item no_item no_item norv_to_c c_to_o
all count    src gen obj bin norv norv_args no_item - libs no_item no_item no_item norv_to_c c_to_o o_to_exe
#end
#item norv {norv_compile}
#item norv_args :I{stdlib} :source_code_language_file={language_file}
#item c_compiler gcc -std=gnu17 -fcommon -fno-strict-aliasing -fwrapv {checks} -I{runtime} -c
#item linker g++ {link_flags}
#item libs {library} -lm
#item hello_libs obj/greeting.o {library} -lm
#item greeting_o obj/greeting.o
#item no_item $(nothing)
'''
PRODUCTS = {
    'hello': ['gen/hello.c', 'obj/hello.o', 'bin/hello.exe'],
    'greeting': ['gen/greeting.c', 'obj/greeting.o'],
    'count': ['gen/count.c', 'obj/count.o', 'bin/count.exe'],
}


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def mtimes(project):
    return {path: os.stat(os.path.join(project, path)).st_mtime_ns
            for paths in PRODUCTS.values() for path in paths}


def main():
    builder, norv_compile, library, runtime, stdlib, language_file = map(os.path.abspath, sys.argv[1:7])
    link_flags = ' '.join(sys.argv[7:])
    problems = []

    def check(condition, message, detail=''):
        if not condition:
            problems.append(message + ('\n' + detail if detail else ''))
        return condition

    project = tempfile.mkdtemp(prefix='norv-makefile-project-')
    try:
        for folder in ('src', 'gen', 'obj', 'bin'):
            os.mkdir(os.path.join(project, folder))
        for name, source in (('hello', HELLO), ('greeting', GREETING), ('count', COUNT)):
            with open(os.path.join(project, 'src', name + '.norv'), 'w') as f:
                f.write(source)
        with open(os.path.join(project, 'input.mak'), 'w') as f:
            f.write(INPUT_MAK.format(norv_compile=norv_compile, stdlib=stdlib, language_file=language_file,
                                     runtime=runtime, link_flags=link_flags, library=library,
                                     checks=os.environ.get('NORV_GENERATED_CFLAGS', '')))

        status, out = run([builder], project)
        check(status == 0 and out == '', 'makefile_builder: status %d' % status, out)
        status, out = run(['make'], project)
        if not check(status == 0, 'the first make failed with status %d' % status, out):
            return report(problems)
        for program, want in (('hello', 'Hello, WORLD\n'), ('count', 'count: 1 2 3 \n')):
            status, out = run([os.path.join(project, 'bin', program + '.exe')], project)
            check(status == 0 and out == want,
                  '%s printed %r with status %d, expected %r' % (program, out, status, want))
        status, out = run(['make', '-q'], project)
        check(status == 0, 'make -q after the build: status %d, expected 0 (up to date)' % status, out)

        # A touched source rebuilds what depends on it, and nothing else.
        for touched, want in (('count', PRODUCTS['count']), ('greeting', PRODUCTS['greeting'] + ['bin/hello.exe'])):
            before = mtimes(project)
            os.utime(os.path.join(project, 'src', touched + '.norv'))
            status, out = run(['make', '-q'], project)
            check(status == 1, 'make -q after touching %s: status %d, expected 1' % (touched, status), out)
            status, out = run(['make'], project)
            check(status == 0, 'make after touching %s failed' % touched, out)
            after = mtimes(project)
            changed = sorted(path for path in after if after[path] != before[path])
            check(changed == sorted(want),
                  'touching src/%s.norv rebuilt %s, expected %s' % (touched, changed, want), out)
            status, out = run(['make', '-q'], project)
            check(status == 0, 'make -q after rebuilding %s: status %d' % (touched, status), out)
        status, out = run([os.path.join(project, 'bin', 'hello.exe')], project)
        check(out == 'Hello, WORLD\n', 'hello after its module was rebuilt printed %r' % out)
    finally:
        shutil.rmtree(project, ignore_errors=True)
    return report(problems)


def report(problems):
    for p in problems:
        print('FAIL: ' + p)
    if not problems:
        print('the generated makefile built, ran and rebuilt both programs as expected')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
