#!/usr/bin/env python3
"""Keyword files that both tools and the translator refuse, and the ones they take.

    check_keyword_files.py <norv_compile> <norv_interpreter> <norv_translate_keywords> <languages folder>
                           <stdlib folder>

- a keyword file made from english.norvlanguage by changing one line so that a word has no
  meaning or two (an empty word, a word given two codes, a code that no tool can use, a word that
  cannot be scanned as a name, a missing code), or a file that has
  no keyword line at all, is refused by both tools and the translator before any program is read,
  with one message that names the file and the line; nothing is written, and an older output
  stays as it was;
- a file in another language (accented words, keywords holding '_'), with CR LF line ends, a
  byte-order mark, a line given twice exactly, two words for one code or notes after the codes works: the library translated into it runs a
  program in the interpreter and compiles, and translated back it is the English library byte for
  byte; the program translated into it (the shipped French file among them) prints what the English
  program prints;
- a keyword file that cannot be opened (missing, a folder) is named with the system's reason, and
  each tool tells how its user names the file: the compiler and the interpreter the option
  :source_code_language_file=, the translator its first two arguments.
"""
import os
import re
import subprocess
import sys
import tempfile

failures = []

PROGRAM = '''include "stdlib.norvh";
type point object { int x; string s; };
function int main(int argc, resizable array of string argv)
{
    var int n;
    var point p;
    var resizable array of string a;
    n = 0;
    if (n < 5) n++;
    for (n = n to 3 step 2) print("n=" & n);
    p.x = 4;
    p.s = "z";
    setsize a<2>;
    a[1] = "q";
    print(p.x & p.s & a[1]);
    /* see http://*/ print("*/*/");
    if (p.x == 4and n > 0) print(" if else while ");
    result = 0;
}
'''
PROGRAM_OUTPUT = 'n=1\nn=3\n4zq\n*/*/\n if else while \n'


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def changed(english, pattern, replacement):
    """english.norvlanguage with the one line that matches pattern replaced (None: removed)."""
    lines = english.split('\n')
    hits = [k for k, line in enumerate(lines) if re.fullmatch(pattern, line)]
    assert len(hits) == 1, pattern
    if replacement is None:
        del lines[hits[0]]
    else:
        lines[hits[0]] = replacement
    return '\n'.join(lines).encode('utf-8', 'surrogateescape')


def refused_files(english):
    """(name, file bytes, what the report says after the file's name)."""
    xor = r'token_text,xor,165'
    cases = [
        ('empty_word', changed(english, xor, 'token_text,,165'), 'line 69: the keyword is empty.'),
        ('one_word_two_codes', changed(english, r'token_text,while,164', 'token_text,if,164'),
         "line 68: the keyword 'if' is given the code 164, and line 29 gives it the code 125"),
        ('two_keywords_one_word', changed(english, r'token_text,to,157', 'token_text,step,157'),
         "line 61: the keyword 'step' is given the code 157, and line 56 gives it the code 152"),
        ('code_past_32_bits', changed(english, xor, 'token_text,exoder,4294967461'),
         "line 69: the code '4294967461' is not a keyword code: keyword codes are 100 to 165."),
        ('missing_code', changed(english, xor, None),
         'no line gives a keyword the code 165 (TOK_XOR): each of the codes 100 to 165 needs one.'),
        # A note holding a ',' makes a fourth field: the line is passed over, and the report names it.
        ('comma_in_note', changed(english, xor, 'token_text,xor,165 // exclusive, or'),
         "no line gives a keyword the code 165 (TOK_XOR): each of the codes 100 to 165 needs one (line 69 gives "
         "it, but has more than three fields, and such a line is passed over: a note after the code may not hold "
         "a ',')."),
        ('no_keyword_lines', b'', 'it has no keyword line'),
        ('cr_line_ends', english.replace('\n', '\r').encode('utf-8'), 'it has no keyword line'),
        ('utf16', english.encode('utf-16'), 'it has no keyword line'),
        ('truncated', english.encode('utf-8')[:english.index('token_text,int,') + 12],
         'no line gives a keyword the code 128'),
    ]
    for code in ('0', '-165', '166', '170', '99', 'abc', '11', '83 // a number', '31\t# a text', '',
                 '18446744073709551781'):
        cases.append(('code_' + re.sub(r'\W', '_', code), changed(english, xor, 'token_text,xor,' + code),
                      "line 69: the code '%s' is not a keyword code" % code.replace('\t', '\\x09')))
    for word in (';', '{', '#if', '"x"', '6', '6x', 'a b', 'a\tb', ' xor', 'xor ', 'x-or', "x'or"):
        cases.append(('word_' + word, changed(english, xor, 'token_text,%s,165' % word),
                      "line 69: the keyword '%s' cannot be scanned as a name" % word.replace('\t', '\\x09')))
    cases.append(('word_latin1', changed(english, xor, 'token_text,x\udcffor,165'),
                  "line 69: the keyword 'x\\xFFor' is not UTF-8 text."))
    return cases


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8', 'surrogateescape'))


def check_refused(compiler, interpreter, translator, english_path, stdlib, work):
    with open(english_path, encoding='utf-8') as f:
        english = f.read()
    write(os.path.join(work, 'program.norv'), PROGRAM)
    for name, data, says in refused_files(english):
        bad = os.path.join(work, name + '.norvlanguage')
        write(bad, data)
        expected = "Can't use source code language file: %s: %s" % (bad, says)
        for out in ('out.c', 'out.norv'):
            write(os.path.join(work, out), 'older output\n')
        commands = {
            'compiler': [compiler, 'program.norv', ':oout.c', ':I' + stdlib, ':source_code_language_file=' + bad],
            'interpreter': [interpreter, 'program.norv', ':I' + stdlib, ':source_code_language_file=' + bad],
            'translator from': [translator, bad, english_path, 'program.norv', 'out.norv'],
            'translator to': [translator, english_path, bad, 'program.norv', 'out.norv'],
        }
        for tool, command in commands.items():
            status, out = run(command, work)
            if tool.startswith('translator'):
                expected = 'norv_translate_keywords: ' + expected.split('norv_translate_keywords: ')[-1]
            check(status == 1 and out.startswith(expected) and out.count('\n') == 1,
                  '%s, %s: status %d, %r (expected %r)' % (name, tool, status, out, expected))
        for out in ('out.c', 'out.norv'):
            with open(os.path.join(work, out), encoding='utf-8') as f:
                check(f.read() == 'older output\n', '%s: %s was changed' % (name, out))


def german(english):
    """A keyword file of every English keyword in another spelling, accented words among them."""
    words = {'for': 'für', 'while': 'solange', 'if': 'wenn', 'else': 'sonst', 'resizable': 'größenveränderlich',
             'switch': 'wähle', 'main': 'haupt', 'to': 'bis', 'step': 'schritt', 'true': 'wahr', 'false': 'falsch'}
    out = []
    for line in english.split('\n'):
        fields = line.split(',')
        if len(fields) == 3 and fields[0] == 'token_text':
            fields[1] = words.get(fields[1], fields[1] + '_de')
        out.append(','.join(fields))
    return '\n'.join(out)


def check_taken(compiler, interpreter, translator, english_path, stdlib, work):
    with open(english_path, encoding='utf-8') as f:
        english = f.read()
    with open(os.path.join(os.path.dirname(english_path), 'french.norvlanguage'), encoding='utf-8') as f:
        french = f.read()
    good = {
        # "and" is "et" in French: after a number it needs a blank there.
        'french': french,
        'german': german(english),
        'german_crlf_bom': '\ufeff' + german(english).replace('\n', '\r\n'),
        'german_line_twice': german(english) + 'token_text,wenn,125\n' + 'token_text,wenn,125\r\n',
        # A second word for a code (the later one is what the translator writes), notes after codes
        # and a code written with a long run of zeros.
        'german_synonyms_notes': german(english).replace('token_text,wenn,125', 'token_text,wenn,125 // if')
        .replace('token_text,für,120', 'token_text,für,120\t# for') +
        'token_text,falls,125\ntoken_text,schleife,0000000000000000000000120\n',
    }
    for name, text in good.items():
        language = os.path.join(work, name + '.norvlanguage')
        write(language, text)
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        for file in sorted(n for n in os.listdir(stdlib) if n.endswith(('.norv', '.norvh'))):
            status, out = run([translator, english_path, language, os.path.join(stdlib, file),
                               os.path.join(folder, file)], work)
            check(status == 0, '%s: %s not translated: %s' % (name, file, out))
            status, out = run([translator, language, english_path, os.path.join(folder, file), 'back.norv'], work)
            with open(os.path.join(stdlib, file), 'rb') as a, open(os.path.join(work, 'back.norv'), 'rb') as b:
                check(status == 0 and a.read() == b.read(), '%s: %s does not come back: %s' % (name, file, out))
        write(os.path.join(work, 'english.norv'), PROGRAM)
        status, out = run([translator, english_path, language, 'english.norv', 'program.norv'], work)
        check(status == 0, '%s: program not translated: %s' % (name, out))
        status, out = run([interpreter, 'program.norv', ':I' + folder, ':source_code_language_file=' + language], work)
        check((status, out) == (0, PROGRAM_OUTPUT), '%s, interpreter: status %d, %r' % (name, status, out))
        status, out = run([compiler, 'program.norv', ':oout.c', ':I' + folder,
                           ':source_code_language_file=' + language], work)
        check(status == 0 and 'Error' not in out, '%s, compiler: status %d, %r' % (name, status, out))


def check_unopened(compiler, interpreter, translator, english_path, work):
    write(os.path.join(work, 'program.norv'), PROGRAM)
    os.makedirs(os.path.join(work, 'folder.norvlanguage'), exist_ok=True)
    option = "Give the keyword file's path with :source_code_language_file=<file>.\n"
    arguments = ('The keyword files are the first two arguments: norv_translate_keywords <from.norvlanguage> '
                 '<to.norvlanguage> <input> <output>.\n')
    for bad, reason in (('missing.norvlanguage', 'No such file or directory'), ('folder.norvlanguage', 'Is a directory')):
        opening = "Can't open source code language file: %s: %s. " % (bad, reason)
        commands = {
            'compiler': ([compiler, 'program.norv', ':oout.c', ':I.', ':source_code_language_file=' + bad],
                         opening + option),
            'interpreter': ([interpreter, 'program.norv', ':I.', ':source_code_language_file=' + bad], opening + option),
            'translator from': ([translator, bad, english_path, 'program.norv', 'out.norv'],
                                'norv_translate_keywords: ' + opening + arguments),
            'translator to': ([translator, english_path, bad, 'program.norv', 'out.norv'],
                              'norv_translate_keywords: ' + opening + arguments),
        }
        for tool, (command, expected) in commands.items():
            status, out = run(command, work)
            check((status, out) == (1, expected), '%s, %s: status %d, %r (expected %r)' % (bad, tool, status, out, expected))


if __name__ == '__main__':
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    compiler, interpreter, translator, languages, stdlib = [os.path.abspath(a) for a in sys.argv[1:]]
    english_path = os.path.join(languages, 'english.norvlanguage')
    with tempfile.TemporaryDirectory() as work:
        check_refused(compiler, interpreter, translator, english_path, stdlib, work)
        check_taken(compiler, interpreter, translator, english_path, stdlib, work)
        check_unopened(compiler, interpreter, translator, english_path, work)
    for failure in failures:
        print('FAIL: ' + failure)
    sys.exit(1 if failures else 0)
