#!/usr/bin/env python3
"""Times a keyed list given binary keys built to share one hash value under an unkeyed hash of
multiply and fold steps (the key index's hash before it took a secret), against the same number
of random keys, compiled and interpreted, and prints the ratio of the two times: about 1 while
the index spreads every set of keys alike, the number of keys over a few hundred when each
insert and search walks past all the keys before it.

Each key is 16 bytes: a first word i, then the word that undoes what i left in that hash, so
that every key ends it in one state. The program inserts every key with `insert_b`, then finds
each with `search_b`.

A benchmark, never a test: it prints figures and fails only when a build or run fails.

    colliding_keys.py [--build DIR] [--n N] [--rounds N] [--smoke]

--smoke runs both key sets once at a small n (ctest runs this) and prints the same lines."""
import argparse
import os
import random
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from growth_scaling import LANGUAGE, STDLIB, build, seconds  # noqa: E402

PROGRAM = '''include "stdlib.norvh";

var binary all, key;

// key becomes the 16-byte key number i of the file's bytes.
function void key_at(int i)
{
    var int b;
    for (b = 0 to 15) bset_byte(key, b, bget_byte(all, 16 * i + b));
}

function int main(int argc, resizable array of string argv)
{
    var list l;
    var bool found;
    var int n, i, hits;
    ffile_get_contents_binary(argv[1], ref all);
    n = bsize(all) / 16;
    bset_size(key, 16);
    l.create(0);
    for (i = 0 to n - 1)
    {
        key_at(i);
        l.insert_b(key, NULL_LINK);
    }
    hits = 0;
    for (i = 0 to n - 1)
    {
        key_at(i);
        l.search_b(key, ref found);
        if (found) hits++;
    }
    print("keys " & l.unique_items_in_list() & " found " & hits);
    l.free_list();
    result = 0;
}
'''

MUL = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1


def colliding_key(i):
    """16 bytes whose second word cancels the state the first left in the old hash."""
    h = (((16 * MUL) & MASK) ^ i) * MUL & MASK
    return struct.pack('<QQ', i, h ^ (h >> 32))


def write_keys(path, keys):
    with open(path, 'wb') as f:
        f.write(b''.join(keys))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(os.path.dirname(HERE), 'build'))
    parser.add_argument('--n', type=int, default=20000, help='the number of keys')
    parser.add_argument('--rounds', type=int, default=1)
    parser.add_argument('--smoke', action='store_true')
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    n = 200 if args.smoke else args.n
    interpreter = os.path.join(args.build, 'interpreter', 'norv_interpreter')
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'colliding_keys.norv')
        with open(source, 'w') as f:
            f.write(PROGRAM)
        crafted = os.path.join(work, 'crafted.keys')
        spread = os.path.join(work, 'random.keys')
        write_keys(crafted, [colliding_key(i) for i in range(1, n + 1)])
        write_keys(spread, [random.getrandbits(128).to_bytes(16, 'little') for _ in range(n)])
        tools = (('compiled', build(args.build, work, source), lambda keys: [keys]),
                 ('interpreted', [interpreter, source, ':I' + STDLIB, ':source_code_language_file=' + LANGUAGE],
                  lambda keys: [':argv1=' + keys]))
        print('%-12s %9s %10s %10s %7s' % ('tool', 'keys', 'crafted', 'random', 'ratio'))
        for tool, cmd, arg in tools:
            slow, line = seconds(cmd + arg(crafted), args.rounds)
            fast, _ = seconds(cmd + arg(spread), args.rounds)
            ratio = slow / fast if fast > 0 else float('inf')
            print('%-12s %9d %9.3fs %9.3fs %7.1f  %s' % (tool, n, slow, fast, ratio, line))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
