# chains.py <name> <links|calls> <steps>: a program whose line 15 reads a value through a chain:
# `p..next..next ... ..v` with that many `..next` steps, or `p..me()..me() ... ..v` with that
# many member calls, each on the result of the one before. It prints "value 7".
import sys

name, kind, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
step = '..next' if kind == 'links' else '..me()'
with open(name + '.norv', 'w') as f:
    f.write('include "stdlib.norvh";\n'
            'type node object { link to node next; int v; function link to node me(); };\n'
            'function link to node node : me()\n{\nresult = next;\n}\n'
            'function int main(int argc, resizable array of string argv)\n{\n'
            'var link to node p;\nvar int x;\np = new node;\np..next = p;\np..v = 7;\n'
            'x = p' + step * n + '..v;\n'
            'print("value " & x);\nresult = 0;\n}\n')
