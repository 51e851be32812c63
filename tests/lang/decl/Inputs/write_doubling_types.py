"""write_doubling_types.py <global levels> <local levels> <file>: a program whose object types each
hold two of the type before, so that a value's members double with each level:

  type t0 object { int v; string s; resizable array of string r; };
  type tK object { tK-1 a; tK-1 b; int v; };

A global pair of the deepest type and a local pair of t<local levels> are given start values,
copied (a copy must own its texts and arrays: the source is changed after it) and freed; a
resizable array of the type below the local one is resized, keeping its elements. Each value
is reached at its last member of t0, under the last `b` and the `a`s below it."""
import sys

top, local, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]


def leaf(levels):
    return ''.join('.b' if k == 0 else '.a' for k in range(levels))


lines = ['include "stdlib.norvh";', 'type t0 object { int v; string s; resizable array of string r; };']
lines += ['type t%d object { t%d a; t%d b; int v; };' % (k, k - 1, k - 1) for k in range(1, top + 1)]
x, g, e = 'x' + leaf(local), 'g' + leaf(top), 'items[1]' + leaf(local - 1)
lines += [
    'var t%d g, h;' % top,
    'function int main(int argc, resizable array of string argv)',
    '{',
    'var t%d x, y;' % local,
    'var resizable array of t%d items;' % (local - 1),
    'x.v = 3;',
    '%s.s = "deep";' % x,
    'setsize %s.r<2>;' % x,
    '%s.r[1] = "in array";' % x,
    'y = x;',
    '%s.s = "changed";' % x,
    '%s.r[1] = "changed";' % x,
    'print("local " & y.v & " " & y%s.s & " " & y%s.r[1] & " " & y.a.v & " " & %s.s);' % (x[1:], x[1:], x),
    '%s.s = "global";' % g,
    'h = g;',
    '%s.s = "changed";' % g,
    'print("global " & h%s.s & " [" & h%s.s & "]");' % (g[1:], '.a' * top),
    'setsize items<2>;',
    '%s.s = "element";' % e,
    'setsize %s.r<1>;' % e,
    '%s.r[0] = "element array";' % e,
    'setsize items<3>;',
    'print("element " & %s.s & " " & %s.r[0] & " [" & items[2]%s.s & "]");' % (e, e, leaf(local - 1)),
    'result = 0;',
    '}',
]
with open(path, 'w') as out:
    out.write('\n'.join(lines) + '\n')
