"""write_deep_types.py <kind> <levels> <file> [unused]: a program whose type nests <levels> levels
below t0 (`type t0 object { string s; int v; };`, two levels), built in one of these ways:

- arrays:  type tK array [1] of tK-1;
- objects: type tK object { tK-1 a; int v; };
- records: type tK object { array [1] of tK-1 a; int v; };   (two levels a type)
- chain:   type tK tK-1;                                     (no level a type)
- inline:  var array [1] of array [1] of ... t0 deep;        (written in place)

main declares a variable of the deepest type, stores "leaf" in its innermost text, copies the
variable and prints the text from the copy (a chain's names have no members: its copy is only
made); with `unused` main uses none of the types."""
import sys

kind, levels, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
unused = len(sys.argv) > 4 and sys.argv[4] == 'unused'
step = {'arrays': '[0]', 'objects': '.a', 'records': '.a[0]', 'chain': '', 'inline': '[0]'}[kind]
lines = ['include "stdlib.norvh";', 'type t0 object { string s; int v; };']
for k in range(1, levels + 1 if kind != 'inline' else 1):
    below = 't%d' % (k - 1)
    lines.append({'arrays': 'type t%d array [1] of %s;', 'objects': 'type t%d object { %s a; int v; };',
                  'records': 'type t%d object { array [1] of %s a; int v; };',
                  'chain': 'type t%d %s;'}[kind] % (k, below))
lines.append('function int main(int argc, resizable array of string argv)')
lines.append('{')
if not unused:
    deep = 'array [1] of ' * levels + 't0' if kind == 'inline' else 't%d' % levels
    path_to_leaf = '' if kind == 'chain' else step * levels
    lines.append('var %s deep, copy;' % deep)
    if kind == 'chain':
        # A name that stands for another type has no members of its own.
        lines.append('copy = deep;')
        lines.append('print("names %d: copied");' % levels)
    else:
        lines.append('deep%s.s = "leaf";' % path_to_leaf)
        lines.append('copy = deep;')
        lines.append('print("levels %d: " & copy%s.s);' % (levels, path_to_leaf))
lines.append('result = 0;')
lines.append('}')
with open(path, 'w') as out:
    out.write('\n'.join(lines) + '\n')
