#!/usr/bin/env python3
"""Times norv_compile and norv_interpreter on generated programs that hold one construct at a
size n and at 8n, and prints the ratio of the two times per construct and tool: about 8 (less
where the tools' start-up dominates) while the work grows with the program, near 64 when it grows
with the square, and far more when it grows exponentially. The type constructs stay within the
tools' limits on how deeply types nest (README); nested array types are timed at 16 and 22
levels, the sizes an exponential cost once showed.

Compiling is timed up to the C file (norv_compile alone); interpreting is a whole run of the
program, which does next to nothing once it is read. A benchmark, never a test: it prints figures
and fails only when a tool fails on a program within its limits.

    construct_scaling.py [--build DIR] [--only NAME,...] [--rounds N] [--smoke]

--smoke runs every construct once at a small size (ctest runs this) and prints the same lines."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LANGUAGE = os.path.join(ROOT, 'languages', 'english.norvlanguage')
STDLIB = os.path.join(ROOT, 'libraries', 'stdlib')

MAIN = 'function int main(int argc, resizable array of string argv)\n{\n'
LEAF = 'type t0 object { string s; int v; };\n'


def nested_array_types(n):
    types = ''.join('type t%d array [1] of t%d;\n' % (k, k - 1) for k in range(1, n + 1))
    return LEAF + types + MAIN + 'var t%d deep;\ndeep%s.s = "leaf";\nresult = slength(deep%s.s) - 4;\n}\n' % (
        n, '[0]' * n, '[0]' * n)


def inline_array_types(n):
    return LEAF + MAIN + 'var %st0 deep;\ndeep%s.s = "leaf";\nresult = slength(deep%s.s) - 4;\n}\n' % (
        'array [1] of ' * n, '[0]' * n, '[0]' * n)


def chained_types(n):
    types = ''.join('type t%d t%d;\n' % (k, k - 1) for k in range(1, n + 1))
    return LEAF + types + MAIN + 'var t%d x, y;\nx = y;\nresult = 0;\n}\n' % n


def nested_object_types(n):
    types = ''.join('type t%d object { t%d a; int v; };\n' % (k, k - 1) for k in range(1, n + 1))
    return LEAF + types + MAIN + 'var t%d deep;\ndeep%s.s = "leaf";\nresult = slength(deep%s.s) - 4;\n}\n' % (
        n, '.a' * n, '.a' * n)


FAMILY = 150  # levels of each family of nested object types, within both tools' limits


def object_type_families(n):
    lines = [LEAF]
    for k in range(1, n + 1):
        below = 't0' if k % FAMILY == 1 else 't%d' % (k - 1)
        lines.append('type t%d object { %s a; int v; };\n' % (k, below))
    tops = [k for k in range(1, n + 1) if k % FAMILY == 0 or k == n]
    body = ''.join('var t%d d%d;\n' % (k, k) for k in tops)
    return ''.join(lines) + MAIN + body + 'result = 0;\n}\n'


def records_of_arrays(n):
    types = ''.join('type r%d object { array [1] of r%d a; int v; };\n' % (k, k - 1) for k in range(1, n + 1))
    path = '.a[0]' * n
    return ('type r0 object { string s; int v; };\n' + types + MAIN +
            'var r%d deep, copy;\ndeep%s.s = "leaf";\ncopy = deep;\nresult = slength(copy%s.s) - 4;\n}\n' % (n, path, path))


def long_expression(n):
    return MAIN + 'var int x, y;\nx = 1;\ny = ' + ' + '.join(['x'] * n) + ';\nresult = y - %d;\n}\n' % n


def link_chain(n):
    return ('type node object { link to node next; int v; };\n' + MAIN +
            'var link to node p;\np = new node;\np..next = p;\np..v = 7;\nresult = p' + '..next' * n + '..v - 7;\n}\n')


def bracketed_constant(n):
    return 'const int K = ' + '(' * n + '1' + ')' * n + ';\n' + MAIN + 'result = K - 1;\n}\n'


def many_functions(n):
    functions = ''.join('function int f%d(int a) { result = a + %d; }\n' % (k, k) for k in range(n))
    return functions + MAIN + 'var int t;\nt = f%d(1);\nresult = t - %d;\n}\n' % (n - 1, n)


def many_variables(n):
    return ''.join('var int v%d;\n' % k for k in range(n)) + MAIN + 'v%d = 1;\nresult = v%d - 1;\n}\n' % (n - 1, n - 1)


def long_statement_list(n):
    return MAIN + 'var int x;\nx = 0;\n' + 'x = x + 1;\n' * n + 'result = x - %d;\n}\n' % n


def deep_blocks(n):
    return MAIN + 'var int x;\nx = 1;\n' + 'if (x > 0) {\n' * n + 'x = 2;\n' + '}\n' * n + 'result = x - 2;\n}\n'


# name, program maker, n, 8n (or the two sizes to compare), smoke sizes, what is measured
CONSTRUCTS = [
    ('array_types', nested_array_types, 16, 22, (4, 6), 'nested array types (type tK array [1] of tK-1), levels'),
    ('inline_arrays', inline_array_types, 16, 22, (4, 6), 'nested array types written in place, levels'),
    ('chained_types', chained_types, 1250, 10000, (50, 400), 'chained type names (type tK tK-1)'),
    ('object_types', nested_object_types, 24, 192, (6, 48), 'nested object types (type tK object { tK-1 a; int v; }), levels'),
    ('object_families', object_type_families, 1200, 9600, (150, 1200), 'nested object types in families of 150 levels, types'),
    ('records_of_arrays', records_of_arrays, 12, 96, (3, 24), 'records holding arrays of records, levels'),
    ('long_expression', long_expression, 3000, 24000, (100, 800), 'one expression y = x + x + ..., terms'),
    ('link_chain', link_chain, 50, 400, (5, 40), 'a .. link chain, steps'),
    ('bracketed_constant', bracketed_constant, 50, 400, (5, 40), 'a bracketed constant, brackets'),
    ('many_functions', many_functions, 180, 1440, (20, 160), 'functions'),
    ('many_variables', many_variables, 2000, 16000, (50, 400), 'global variables'),
    ('statement_list', long_statement_list, 1500, 12000, (50, 400), 'statements in one function'),
    ('deep_blocks', deep_blocks, 30, 240, (4, 32), 'nested if blocks'),
]


def run_seconds(command, work, rounds):
    """The best CPU time (user plus system) of the command and its exit status and first line."""
    best, status, first = None, 0, ''
    for _ in range(rounds):
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
        output = proc.stdout.read()
        _, wait_status, usage = os.wait4(proc.pid, 0)
        status = os.waitstatus_to_exitcode(wait_status)
        first = output.decode('utf-8', 'replace').strip().split('\n')[0] if output.strip() else ''
        seconds = usage.ru_utime + usage.ru_stime
        best = seconds if best is None else min(best, seconds)
    return best, status, first


def time_tool(tool, build, work, name, n, text, rounds):
    source = os.path.join(work, '%s_%d.norv' % (name, n))
    with open(source, 'w') as f:
        f.write('include "stdlib.norvh";\n' + text)
    options = [':I' + STDLIB, ':source_code_language_file=' + LANGUAGE, ':no_show_warnings']
    if tool == 'compile':
        command = [os.path.join(build, 'compiler', 'norv_compile'), source, ':o' + source[:-5] + '.c'] + options
    else:
        command = [os.path.join(build, 'interpreter', 'norv_interpreter'), source] + options
    seconds, status, first = run_seconds(command, work, rounds)
    if status != 0:
        sys.exit('%s failed (status %d) on %s at %d: %s' % (tool, status, name, n, first))
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--only', default='')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--smoke', action='store_true')
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    chosen = [c for c in CONSTRUCTS if not args.only or c[0] in args.only.split(',')]
    if args.smoke:
        args.rounds = 1
    print('%-82s %7s %7s | %9s %9s %6s | %9s %9s %6s' %
          ('construct', 'n', 'large', 'compile', 'compile', 'ratio', 'interp', 'interp', 'ratio'))
    with tempfile.TemporaryDirectory() as work:
        for name, make, small, large, smoke, what in chosen:
            if args.smoke:
                small, large = smoke
            row = []
            for tool in ('compile', 'interpret'):
                a = time_tool(tool, args.build, work, name, small, make(small), args.rounds)
                b = time_tool(tool, args.build, work, name, large, make(large), args.rounds)
                row += [a, b, b / max(a, 1e-3)]
            print('%-82s %7d %7d | %8.3fs %8.3fs %6.1f | %8.3fs %8.3fs %6.1f' % ((what, small, large) + tuple(row)))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
