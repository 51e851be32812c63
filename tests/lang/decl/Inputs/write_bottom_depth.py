"""write_bottom_depth.py <levels> <bottom> <where> <file>: a type of exactly <levels> levels,
arrays of one element around a bottom type, counted as error 454 counts them:

- bottoms: int (one level), general (`link to general`: the link and `general`), link (`link to
  int`), object (t0, `object { int v; }`: the object and its int), named (g, `type g link to
  general;`: the levels of what it names);
- where: main (a variable written in place in main) or type (an unused `type deep ...;`).

The program prints "ran" when the tools accept the type."""
import sys

levels, bottom, where, path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
text, own = {'int': ('int', 1), 'general': ('link to general', 2), 'link': ('link to int', 2),
             'object': ('t0', 2), 'named': ('g', 2)}[bottom]
deep = 'array [1] of ' * (levels - own) + text
lines = ['include "stdlib.norvh";', 'type t0 object { int v; };', 'type g link to general;']
if where == 'type':
    lines.append('type deep %s;' % deep)
lines += ['function int main(int argc, resizable array of string argv)', '{']
if where == 'main':
    lines.append('var %s x;' % deep)
lines += ['print("ran");', 'result = 0;', '}']
with open(path, 'w') as out:
    out.write('\n'.join(lines) + '\n')
