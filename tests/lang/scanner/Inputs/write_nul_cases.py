"""write_nul_cases.py <folder>: writes one small program per place a NUL byte may stand outside a
string literal. Each would print "a" and end with 3 if the NUL were passed over."""
import os
import sys

folder = sys.argv[1]
head = 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n{\n    print("a");\n'
cases = {
    'between_statements': head + '    \0result = 3;\n}\n',
    'after_brace': head + '    result = 3;\n}\n\0\nfunction int f() { result = 1; }\n',
    'in_name': head + '    res\0ult = 3;\n}\n',
    'after_slash': head + '    result = 6 /\0 2;\n}\n',
    'line_comment': '// note \0\n' + head + '    result = 3;\n}\n',
    'block_comment': head.replace('{\n', '{\n    /* a\0b */\n', 1) + '    result = 3;\n}\n',
    'in_include': 'include "included.norvh";\n' + head + '    result = 3;\n}\n',
    # Between the single quotes of a date, whatever the length of the text there.
    'in_date_eleven': head + "    print('2024-01-01\0');\n    result = 3;\n}\n",
    'in_date_ten': head + "    print('2024-01\0-1');\n    result = 3;\n}\n",
}
for name, text in cases.items():
    with open(os.path.join(folder, name + '.norv'), 'w') as f:
        f.write(text)
with open(os.path.join(folder, 'included.norvh'), 'w') as f:
    f.write('const int k = 1;\n\0const int j = 2;\n')
