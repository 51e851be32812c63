"""write_parameters.py <n> <int|string>: a program whose function f takes n int parameters and
returns an int (the first plus the last) or a string (the last in a text), called with 1..n."""
import sys

n, result = int(sys.argv[1]), sys.argv[2]
parameters = ', '.join('int p%d' % i for i in range(n))
arguments = ', '.join(str(i + 1) for i in range(n))
body = 'result = p0 + p%d;' % (n - 1) if result == 'int' else 'result = "last " & p%d;' % (n - 1)
print('include "stdlib.norvh";\nfunction %s f(%s)\n{\n%s\n}\n'
      'function int main(int argc, resizable array of string argv)\n{\nprint("f: " & f(%s));\nresult = 0;\n}'
      % (result, parameters, body, arguments))
