#!/usr/bin/env python3
"""Times bench/compiled/workload.norv under norv_interpreter (with run-time checks and with
:no_runtime_checks) next to the same algorithm in Python, PHP and Lua, and prints the best
time of each and its ratio to Python. Usage: run.py <build dir> [n] [rounds]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORKLOAD = os.path.join(ROOT, 'bench', 'compiled', 'workload.norv')
LANGUAGE = os.path.join(ROOT, 'languages', 'english.norvlanguage')

# The workload declares its three library functions for the compiler; the interpreter reaches
# the same functions by built-in number.
BUILTINS = {'print': 19, 'slength': 21, 'cstring_to_int': 227}


def interpreter_source(work):
    """workload.norv with its external declarations turned into built-in declarations."""
    with open(WORKLOAD) as f:
        text = f.read()

    def builtin(match):
        return '<< builtin %d >>' % BUILTINS[match.group(1)] + match.group(0)[len('<< external >>'):]

    text = re.sub(r'<< external >> function \w+ (\w+)\(.*', builtin, text)
    path = os.path.join(work, 'workload.norv')
    with open(path, 'w') as f:
        f.write(text)
    return path


def best_time(cmd, rounds, cwd):
    best, output = None, None
    for _ in range(rounds):
        start = time.perf_counter()
        result = subprocess.run(cmd, capture_output=True, text=True, cwd=cwd)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            return None, (result.stdout + result.stderr).strip()[-300:]
        best = elapsed if best is None else min(best, elapsed)
        output = result.stdout.strip()
    return best, output


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    interpreter = os.path.join(build, 'interpreter', 'norv_interpreter')
    with tempfile.TemporaryDirectory() as work:
        programs = [('python3', ['python3', os.path.join(HERE, 'workload.py'), str(n)]),
                    ('php (CLI)', ['php', os.path.join(HERE, 'workload.php'), str(n)]),
                    ('lua5.4', ['lua5.4', os.path.join(HERE, 'workload.lua'), str(n)])]
        programs = [p for p in programs if shutil.which(p[1][0])]
        if os.path.exists(interpreter):
            source = interpreter_source(work)
            common = [interpreter, source, ':I' + os.path.join(ROOT, 'libraries', 'stdlib'),
                      ':source_code_language_file=' + LANGUAGE, ':argv1=' + str(n)]
            programs += [('norv_interpreter, checks', common),
                         ('norv_interpreter, no checks', common + [':no_runtime_checks', ':no_array_bounds_checks'])]
        results = [(label,) + best_time(cmd, rounds, work) for label, cmd in programs]
    print('n = %d, best of %d runs' % (n, rounds))
    base = results[0][1]
    failed = 0
    for label, seconds, output in results:
        if seconds is None:
            print('%-30s failed: %s' % (label, output))
            failed = 1
        else:
            print('%-30s %8.3f s  %6.2f x %s' % (label, seconds, seconds / base, results[0][0]))
    outputs = {r[2] for r in results if r[1] is not None}
    if len(outputs) != 1:
        print('outputs differ: %s' % sorted(outputs))
        return 1
    print('output: %s' % outputs.pop())
    return failed


if __name__ == '__main__':
    sys.exit(main())
