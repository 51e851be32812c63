#!/usr/bin/env python3
"""Runs the benchmark suite side by side: each program of this folder in C (gcc -O2), Norv
compiled with run-time checks and without, Norv interpreted (checks on, the default), PHP, Lua
and Python. Prints a table of the best CPU time (user plus system) of each and its ratio to C, and the geomean of the
ratios. Every program must print the same line as its C version; a differing line is reported.

    run.py [--build DIR] [--rounds N] [--only a,b] [--skip-peers] [--smoke] [--markdown]

--smoke builds the Norv programs with norv_compile and checks their output against C, timing
nothing (ctest runs this)."""
import argparse
import math
import os
import platform
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LANGUAGE = os.path.join(ROOT, 'languages', 'english.norvlanguage')
STDLIB = os.path.join(ROOT, 'libraries', 'stdlib')
GEN_FLAGS = ['-std=gnu17', '-fcommon', '-fno-strict-aliasing', '-fwrapv', '-O2']
# Further flags for the generated C (ctest gives the build's checks): with them gcc's warnings stay
# on, as -w would silence the checks too; without them the warnings are silenced.
CHECKS = os.environ.get('NORV_GENERATED_CFLAGS', '').split()
PROGRAMS = ['calls', 'doubles', 'strings', 'appends', 'quicksort', 'keyed_list', 'sieve', 'decimals', 'objects']
NO_CHECKS = [':no_runtime_checks', ':no_array_bounds_checks']
# The runtime is C++: linked in statically, its few C++ library pieces cost nothing at start,
# where loading the shared C++ library costs some 20 ms of CPU per run on this kind of machine.
NORV_LINK_FLAGS = ['-static-libstdc++', '-static-libgcc']
# A run this long is not repeated: one round already says what it has to say.
LONG_RUN = 10.0


def build_c(work, name):
    exe = os.path.join(work, name + '.c.exe')
    subprocess.run(['gcc', '-O2', '-w', os.path.join(HERE, name + '.c'), '-o', exe], check=True)
    return [exe]


def build_norv(build, work, name, label, options):
    c_file = os.path.join(work, '%s.%s.c' % (name, label))
    subprocess.run([os.path.join(build, 'compiler', 'norv_compile'), os.path.join(HERE, name + '.norv'),
                    ':o' + c_file, ':I' + STDLIB, ':source_code_language_file=' + LANGUAGE,
                    ':no_show_warnings'] + options, check=True, stdout=subprocess.DEVNULL, cwd=work)
    exe = c_file[:-2] + '.exe'
    subprocess.run(['gcc'] + GEN_FLAGS + (CHECKS or ['-w']) + ['-I' + os.path.join(ROOT, 'runtime'), '-c', c_file,
                    '-o', exe + '.o'],
                   check=True)
    subprocess.run(['g++'] + NORV_LINK_FLAGS + [exe + '.o', os.path.join(build, 'lib', 'libnorv.a'), '-lm', '-o', exe],
                   check=True)
    return [exe]


def implementations(build, work, skip_peers):
    """(label, command maker) pairs; a maker takes a program name and returns its command."""
    interpreter = os.path.join(build, 'interpreter', 'norv_interpreter')
    impls = [('C', lambda n: build_c(work, n)),
             ('Norv compiled', lambda n: build_norv(build, work, n, 'checked', [])),
             ('Norv compiled, no checks', lambda n: build_norv(build, work, n, 'unchecked', NO_CHECKS)),
             ('Norv interpreted', lambda n: [interpreter, os.path.join(HERE, n + '.norv'), ':I' + STDLIB,
                                             ':source_code_language_file=' + LANGUAGE])]
    if not skip_peers:
        for label, tool, ext in (('PHP', 'php', 'php'), ('Lua', 'lua5.4', 'lua'), ('Python', 'python3', 'py')):
            if shutil.which(tool):
                impls.append((label, lambda n, t=tool, e=ext: [t, os.path.join(HERE, '%s.%s' % (n, e))]))
    return impls


def run_once(cmd, cwd):
    """Runs cmd; returns (exit status, output, CPU seconds of the process: user plus system).
    CPU time rather than wall time: on a shared machine it is what the program itself costs."""
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode('utf-8', 'replace')
    return proc.returncode, text, usage.ru_utime + usage.ru_stime


def timed_run(cmd, rounds, cwd):
    """Best CPU time over the rounds and the program's output line, or (None, error text)."""
    best, output = None, None
    for _ in range(rounds):
        status, text, elapsed = run_once(cmd, cwd)
        if status != 0:
            return None, 'exit %d: %s' % (status, text.strip()[-200:])
        lines = [l for l in text.splitlines() if l.strip() and not l.startswith('Warning')]
        output = lines[-1].strip() if lines else ''
        best = elapsed if best is None else min(best, elapsed)
        if elapsed > LONG_RUN:
            break
    return best, output


def geomean(values):
    values = [v for v in values if v]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def print_table(labels, names, times, markdown):
    ratio = {(l, n): times[l][n] / times['C'][n] for l in labels for n in names
             if times[l].get(n) and times['C'].get(n)}
    cells = [['program'] + labels]
    for n in names:
        row = [n]
        for l in labels:
            t = times[l].get(n)
            row.append('-' if t is None else '%.3f s' % t if l == 'C' else '%.3f s (%.2fx)' % (t, ratio[(l, n)]))
        cells.append(row)
    means = ['geomean vs C'] + ['1.00x' if l == 'C' else '%.2fx' % geomean([ratio.get((l, n)) for n in names])
                                if geomean([ratio.get((l, n)) for n in names]) else '-' for l in labels]
    cells.append(means)
    widths = [max(len(r[i]) for r in cells) for i in range(len(cells[0]))]
    for k, r in enumerate(cells):
        if markdown:
            print('| ' + ' | '.join(c.ljust(w) for c, w in zip(r, widths)) + ' |')
            if k == 0:
                print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
        else:
            print('  '.join(c.ljust(w) for c, w in zip(r, widths)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--only', default='', help='comma-separated program names')
    parser.add_argument('--skip-peers', action='store_true', help='leave out PHP, Lua and Python')
    parser.add_argument('--smoke', action='store_true', help='build and check compiled Norv only')
    parser.add_argument('--markdown', action='store_true')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    names = [n for n in args.only.split(',') if n] or PROGRAMS
    failed = set()
    with tempfile.TemporaryDirectory() as work:
        impls = implementations(build, work, args.skip_peers or args.smoke)
        if args.smoke:
            impls = impls[:2]
        times = {label: {} for label, _ in impls}
        for n in names:
            expected = None
            for label, make in impls:
                seconds, output = timed_run(make(n), 1 if args.smoke else args.rounds, work)
                if label == 'C':
                    expected = output
                if seconds is None or output != expected:
                    print('%s / %s: %s (C printed %r)' % (n, label, output, expected), file=sys.stderr)
                    failed.add(n)
                    continue
                times[label][n] = seconds
            if not args.smoke:
                print('%-11s %s' % (n, expected), file=sys.stderr)
    if args.smoke:
        print('%d passed, %d failed' % (len(names) - len(failed), len(failed)))
        return 1 if failed else 0
    print('%s, %d cores, %s; best of %d rounds (one when a run takes over %d s)'
          % (platform.node() or 'this machine', os.cpu_count(), platform.processor() or platform.machine(),
             args.rounds, LONG_RUN))
    print_table([label for label, _ in impls], names, times, args.markdown)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
