#!/usr/bin/env python3
"""Times workload.norv compiled by norv_compile (with and without :no_runtime_checks) against
workload.c, all built with gcc -O2. Usage: run.py <build dir> [n] [rounds]"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GEN_FLAGS = ['-std=gnu17', '-fcommon', '-fno-strict-aliasing', '-fwrapv', '-O2', '-w']


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_norv(build, work, name, options):
    c_file = os.path.join(work, name + '.c')
    run([os.path.join(build, 'compiler', 'norv_compile'), os.path.join(HERE, 'workload.norv'), ':o' + c_file,
         ':I' + HERE, ':source_code_language_file=' + os.path.join(ROOT, 'languages', 'english.norvlanguage'),
         ':no_show_warnings'] + options, stdout=subprocess.DEVNULL)
    exe = os.path.join(work, name)
    run(['gcc'] + GEN_FLAGS + ['-I' + os.path.join(ROOT, 'runtime'), '-c', c_file, '-o', exe + '.o'])
    run(['g++', exe + '.o', os.path.join(build, 'libnorv.a'), '-lm', '-o', exe])
    return exe


def best_time(exe, n, rounds):
    best, output = None, None
    for _ in range(rounds):
        start = time.perf_counter()
        result = subprocess.run([exe, str(n)], check=True, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        output = result.stdout.strip()
    return best, output


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory() as work:
        c_exe = os.path.join(work, 'workload_c')
        run(['gcc', '-O2', '-w', os.path.join(HERE, 'workload.c'), '-o', c_exe])
        programs = [('C (gcc -O2)', c_exe),
                    ('Norv, run-time checks', build_norv(build, work, 'workload_checked', [])),
                    ('Norv, :no_runtime_checks', build_norv(build, work, 'workload_unchecked',
                                                            [':no_runtime_checks', ':no_array_bounds_checks']))]
        results = [(label,) + best_time(exe, n, rounds) for label, exe in programs]
    base = results[0][1]
    outputs = {r[2] for r in results}
    print('n = %d, best of %d runs' % (n, rounds))
    for label, seconds, _ in results:
        print('%-28s %8.3f s  %5.2f x C' % (label, seconds, seconds / base))
    if len(outputs) != 1:
        print('outputs differ: %s' % sorted(outputs))
        return 1
    print('output: %s' % outputs.pop())
    return 0


if __name__ == '__main__':
    sys.exit(main())
