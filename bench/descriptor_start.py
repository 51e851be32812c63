#!/usr/bin/env python3
"""Times the start of a tool given many inherited descriptors: what the tools note of the
descriptors open at start (so that /proc/self/fd/N names only an inherited one) should cost
about the same with 3 descriptors as with many. Prints the CPU time (user plus system) of one
start of norv_compile (printing its usage) and of norv_translate_keywords, with the standard
streams only and with --count descriptors inherited besides, for each build given. A benchmark,
never a test: it prints figures and fails only when a run cannot be made.

    descriptor_start.py [--build DIR] [--base DIR] [--count N] [--rounds N] [--smoke]

--base names a second build to show beside the first; --smoke runs each case once with 100
descriptors (ctest runs this)."""
import argparse
import os
import resource
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = (('compile', 'compiler/norv_compile'), ('translate', 'libraries/stdlib/norv_translate_keywords'))


def start_time(command, count, rounds):
    """The least CPU time, in ms, of `rounds` runs of `command` with descriptors 3..count+2 open."""
    spare = os.open('/dev/null', os.O_RDONLY)
    held = []
    try:
        for fd in range(3, count + 3):
            if fd != spare:
                os.dup2(spare, fd)
                held.append(fd)
        best = None
        for _ in range(rounds):
            child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False)
            _, _, usage = os.wait4(child.pid, 0)
            child.returncode = 0
            took = (usage.ru_utime + usage.ru_stime) * 1000
            best = took if best is None else min(best, took)
        return best
    finally:
        for fd in held:
            os.close(fd)
        os.close(spare)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(os.path.dirname(HERE), 'build'))
    parser.add_argument('--base')
    parser.add_argument('--count', type=int, default=19000)
    parser.add_argument('--rounds', type=int, default=20)
    parser.add_argument('--smoke', action='store_true')
    args = parser.parse_args()
    if args.smoke:
        args.count, args.rounds = 100, 1
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = args.count + 64
    if soft < wanted:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, max(hard, wanted)))
        except (ValueError, OSError):
            print('cannot open %d descriptors (limit %d)' % (args.count, hard))
            return 1
    builds = [('build', args.build)] + ([('base', args.base)] if args.base else [])
    print('%-10s %-6s %14s %14s' % ('tool', 'build', '3 open (ms)', '%d more (ms)' % args.count))
    for label, path in TOOLS:
        for name, build in builds:
            command = [os.path.join(build, path)]
            few = start_time(command, 0, args.rounds)
            many = start_time(command, args.count, args.rounds)
            print('%-10s %-6s %14.2f %14.2f' % (label, name, few, many))
    return 0


if __name__ == '__main__':
    sys.exit(main())
