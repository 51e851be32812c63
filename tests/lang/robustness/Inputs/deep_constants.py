# deep_constants.py <prefix> <brackets> [run]: programs whose constant expressions hold that many
# brackets, each on a line of its own for the report: <prefix>_const.norv (a global int
# constant, line 1), <prefix>_array.norv (a global array's size, line 1), <prefix>_local.norv (a
# start value in a function, line 3) and <prefix>_text.norv (a string constant, line 1). With
# "run", only <prefix>_const.norv, a program that prints its constant and its array's last element.
import sys

prefix, n = sys.argv[1], int(sys.argv[2])
run = len(sys.argv) > 3


def nest(inner):
    return '(' * n + inner + ')' * n


MAIN = 'function int main(int argc, resizable array of string argv)\n{\n'
if run:
    with open(prefix + '_const.norv', 'w') as f:
        f.write('const int K = ' + nest('2 + 3') + ';\nvar array [ ' + nest('3') + ' ] of int a;\n'
                'include "stdlib.norvh";\n' + MAIN + 'a[2] = 7;\nprint("K " & K & " last " & a[2]);\nresult = 0;\n}\n')
    sys.exit()
programs = {
    'const': 'const int K = ' + nest('1') + ';\n' + MAIN + 'result = K;\n}\n',
    'array': 'var array [ ' + nest('3') + ' ] of int a;\n' + MAIN + 'result = 0;\n}\n',
    'local': MAIN + 'var int x = ' + nest('1') + ';\nresult = x;\n}\n',
    'text': 'const string T = ' + nest('"a"') + ';\n' + MAIN + 'result = 0;\n}\n',
}
for kind, text in programs.items():
    with open(prefix + '_' + kind + '.norv', 'w') as f:
        f.write(text)
