#!/usr/bin/env python3
"""Times norv_compile on generated programs of many functions and prints how the time grows: n
one-line functions, each with a local of its own, and a main that calls 500 of them. The compile
time should grow with n, so eight times the functions should take about eight times the time (a
ratio near 64 would mean a walk of the whole program per function). A benchmark, never a test:
it prints figures and fails only when a compile fails.

    compile_scaling.py [--build DIR] [--small N] [--large N] [--rounds N] [--smoke]

--smoke compiles two small programs once each (ctest runs this) and prints the same lines."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LANGUAGE = os.path.join(ROOT, 'languages', 'english.norvlanguage')
STDLIB = os.path.join(ROOT, 'libraries', 'stdlib')
CALLS = 500


def program(n):
    """The text of a program of n functions and a main calling CALLS of them, spread evenly."""
    lines = []
    for k in range(n):
        lines.append('function int f%d(int a) { var string s; s = "%d"; result = a + 1; }' % (k, k))
    lines.append('function int main(int argc, resizable array of string argv)')
    lines.append('{')
    lines.append('    var int t;')
    lines.append('    t = 0;')
    for k in range(min(CALLS, n)):
        lines.append('    t = f%d(t);' % (k * n // min(CALLS, n)))
    lines.append('    result = 0;')
    lines.append('}')
    return '\n'.join(lines) + '\n'


def compile_seconds(compiler, work, n, rounds):
    """The best CPU time (user plus system) of norv_compile on the program of n functions."""
    source = os.path.join(work, 'scaling_%d.norv' % n)
    with open(source, 'w') as f:
        f.write(program(n))
    best = None
    for _ in range(rounds):
        proc = subprocess.Popen([compiler, source, ':o' + source[:-5] + '.c', ':I' + STDLIB,
                                 ':source_code_language_file=' + LANGUAGE,
                                 ':no_show_warnings'], stdout=subprocess.DEVNULL, cwd=work)
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit('norv_compile failed on the program of %d functions' % n)
        seconds = usage.ru_utime + usage.ru_stime
        best = seconds if best is None else min(best, seconds)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--small', type=int, default=4000)
    parser.add_argument('--large', type=int, default=32000)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--smoke', action='store_true')
    args = parser.parse_args()
    if args.smoke:
        args.small, args.large, args.rounds = 200, 1600, 1
    compiler = os.path.join(args.build, 'compiler', 'norv_compile')
    with tempfile.TemporaryDirectory() as work:
        small = compile_seconds(compiler, work, args.small, args.rounds)
        large = compile_seconds(compiler, work, args.large, args.rounds)
    print('norv_compile, %d functions: %.2f s' % (args.small, small))
    print('norv_compile, %d functions: %.2f s' % (args.large, large))
    print('ratio %.1f for %g times the functions (linear: about %g)' %
          (large / max(small, 1e-3), args.large / args.small, args.large / args.small))


if __name__ == '__main__':
    main()
