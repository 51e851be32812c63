"""write_first_variable_chain.py <items> <file>: a program whose & chains start with the text
variable g and end with f(), which changes g, with <items> literals between them; a second chain
holds a variable h changed by k(), which comes after it; a third appends to g itself."""
import sys

xs = ''.join(' & "x"' for _ in range(int(sys.argv[1])))
with open(sys.argv[2], 'w') as out:
    out.write('''include "stdlib.norvh";
var string g, h;
function string f()
{
    g = "changed";
    result = "!";
}
function string k()
{
    h = "H2";
    result = "k";
}
function int main(int argc, resizable array of string argv)
{
    var string t;
    g = "orig";
    t = g%(xs)s & f();
    print(sleft(t, 7) & " " & sright(t, 2) & " " & (slength(t) - %(n)s));
    g = "orig";
    h = "H1";
    t = g & h & k()%(xs)s & f();
    print(sleft(t, 10) & " " & (slength(t) - %(n)s));
    g = "orig";
    g = g%(xs)s & f();
    print(sleft(g, 7) & " " & (slength(g) - %(n)s));
    result = 0;
}
''' % {'xs': xs, 'n': sys.argv[1]})
