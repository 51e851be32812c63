#!/usr/bin/env python3
"""Times loops a beginner writes first at n and 8n repetitions, compiled and interpreted, and
prints the ratio of the two times: about 8 while the cost of one repetition stays the same, near
64 when each one walks what the earlier ones built.

- keys: a keyed list given the keys 1..n in order, then a tree given the binary keys 31*i;
- grow_int, grow_string: a resizable array of ints, of strings, grown by one element at a time;
- appends: a text built by `s &= w[i] & ","` and `s = s & w[i] & ","` from an array's
  elements, then by `s &= p..name & ","` from a linked object's member;
- html_entities: `iconvert_from_html` of a text of n entities and line breaks between letters.

A benchmark, never a test: it prints figures and fails only when a build or run fails.

    growth_scaling.py [--build DIR] [--only keys,grow_int,grow_string,appends,html_entities] [--n N] [--rounds N] [--smoke]

--smoke runs each pattern once at a small n (ctest runs this) and prints the same lines."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LANGUAGE = os.path.join(ROOT, 'languages', 'english.norvlanguage')
STDLIB = os.path.join(ROOT, 'libraries', 'stdlib')
GEN_FLAGS = ['-std=gnu17', '-fcommon', '-fno-strict-aliasing', '-fwrapv', '-O2', '-w']
LINK_FLAGS = ['-static-libstdc++', '-static-libgcc']

HEAD = '''include "stdlib.norvh";
type node object { string name; };

function int main(int argc, resizable array of string argv)
{
    var int n, i;
    n = cstring_to_int(argv[1]);
'''

# Each pattern's body; n is the repetition count, the program prints a line that shows its work.
PATTERNS = {
    'keys': '''    var list l;
    var link to general t, at;
    var int total, count;
    l.create(0);
    for (i = 1 to n) l.insert_i(i, NULL_LINK);
    total = 0;
    scan_list_keys (i in l) total += i;
    l.free_list();
    t = c_bst_init(0);
    for (i = 1 to n) bst_insert_b(t, cint_to_binary(i * 31), NULL_LINK);
    count = 0;
    at = bst_tree_first_item2(t, true);
    while (at != NULL_LINK)
    {
        count++;
        at = bst_tree_next_item2(at, true);
    }
    print("keys " & total & " " & count);
    bst_free(t);
''',
    'grow_int': '''    var resizable array of int a;
    for (i = 0 to n - 1)
    {
        setsize a<i + 1>;
        a[i] = i;
    }
    print("grow " & a[n - 1]);
''',
    'grow_string': '''    var resizable array of string a;
    for (i = 0 to n - 1)
    {
        setsize a<i + 1>;
        a[i] = "item " & i;
    }
    print("grow " & a[n - 1]);
''',
    'appends': '''    var resizable array of string w;
    var link to node p;
    var string s, t, u;
    setsize w<100>;
    for (i = 0 to 99) w[i] = "w" & i;
    p = new node;
    p..name = "member";
    s = "";
    t = "";
    u = "";
    for (i = 1 to n)
    {
        s &= w[i mod 100] & ",";
        t = t & w[i mod 100] & ",";
        u &= p..name & ",";
    }
    free p;
    print("appends " & slength(s) & " " & slength(t) & " " & slength(u));
''',
    'html_entities': '''    var string s;
    s = "";
    for (i = 1 to n) s &= "a&lt;b&amp;<br>";
    s = iconvert_from_html(s);
    print("decoded " & slength(s));
''',
}

# Repetitions of the smaller run of each pattern (the larger is eight times as many).
SIZES = {'keys': 50000, 'grow_int': 100000, 'grow_string': 20000, 'appends': 20000, 'html_entities': 10000}


def write_program(work, name):
    source = os.path.join(work, name + '.norv')
    with open(source, 'w') as f:
        f.write(HEAD + PATTERNS[name] + '    result = 0;\n}\n')
    return source


def build(build_dir, work, source):
    c_file = source[:-5] + '.c'
    exe = source[:-5] + '.exe'
    compiled = subprocess.run([os.path.join(build_dir, 'compiler', 'norv_compile'), source, ':o' + c_file,
                               ':I' + STDLIB, ':source_code_language_file=' + LANGUAGE, ':no_show_warnings',
                               ':infinite_loop_threshold=0'],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
    if compiled.returncode != 0:
        sys.exit('norv_compile failed on %s:\n%s' % (source, compiled.stdout.decode(errors='replace')))
    subprocess.run(['gcc'] + GEN_FLAGS + ['-I' + os.path.join(ROOT, 'runtime'), '-c', c_file, '-o', exe + '.o'],
                   check=True)
    subprocess.run(['g++'] + LINK_FLAGS + [exe + '.o', os.path.join(build_dir, 'lib', 'libnorv.a'), '-lm',
                                           '-o', exe], check=True)
    return [exe]


def seconds(cmd, rounds):
    """The best CPU time (user plus system) of cmd and its output line."""
    best, line = None, ''
    for _ in range(rounds):
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit('%s failed:\n%s' % (' '.join(cmd), out.decode(errors='replace')))
        line = out.decode(errors='replace').strip()
        t = usage.ru_utime + usage.ru_stime
        best = t if best is None else min(best, t)
    return best, line


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--only', default=','.join(PATTERNS))
    parser.add_argument('--n', type=int, default=0, help='the smaller repetition count of every pattern')
    parser.add_argument('--rounds', type=int, default=1)
    parser.add_argument('--smoke', action='store_true')
    args = parser.parse_args()
    # The programs are built and run in a folder of their own: a build folder given relative to
    # where the script was started (as `make bench` gives it) is made absolute first.
    args.build = os.path.abspath(args.build)
    interpreter = os.path.join(args.build, 'interpreter', 'norv_interpreter')
    with tempfile.TemporaryDirectory() as work:
        print('%-12s %-12s %9s %9s %7s' % ('pattern', 'tool', 'n', 'time n', 'ratio'))
        for name in args.only.split(','):
            source = write_program(work, name)
            tools = (('compiled', build(args.build, work, source)),
                     ('interpreted', [interpreter, source, ':I' + STDLIB, ':source_code_language_file=' + LANGUAGE]))
            n = 64 if args.smoke else (args.n or SIZES[name])
            for tool, cmd in tools:
                arg = (lambda k: [str(k)]) if tool == 'compiled' else (lambda k: [':argv1=%d' % k])
                small, line = seconds(cmd + arg(n), args.rounds)
                if args.smoke:
                    print('%-12s %-12s %9d %8.3fs %7s  %s' % (name, tool, n, small, '-', line))
                    continue
                large, _ = seconds(cmd + arg(8 * n), args.rounds)
                ratio = large / small if small > 0 else float('inf')
                print('%-12s %-12s %9d %8.3fs %7.1f  (8n: %.3fs)' % (name, tool, n, small, ratio, large))
                sys.stdout.flush()


if __name__ == '__main__':
    main()
