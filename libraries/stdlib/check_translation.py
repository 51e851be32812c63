#!/usr/bin/env python3
"""Checks norv_translate_keywords and the two shipped keyword files.

    check_translation.py <norv_translate_keywords> <languages folder> <stdlib folder>

- every keyword of english.norvlanguage has one French spelling, and no two French keywords share one;
- the translator changes keywords only, never comments, literals, directives or parts of names,
  and cuts the text where both scanners cut it (comments, a keyword right after a number);
- an output it cannot write whole leaves the older one as it was;
- a name that is a keyword of the target file stops it with status 1, the file and line, and no
  output file, and so does a keyword file that lacks a keyword, or a program that is no regular file;
- the library translated to French and back is the English library byte for byte.
"""
import os
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def keywords(path):
    """keyword text -> code, in file order, as the scanners read the file."""
    found = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\r\n').split(',')
            if len(fields) == 3 and fields[0] == 'token_text':
                found[fields[1]] = int(fields[2])
    return found


def check_keyword_files(languages):
    english = keywords(os.path.join(languages, 'english.norvlanguage'))
    french = keywords(os.path.join(languages, 'french.norvlanguage'))
    english_codes, french_codes = sorted(english.values()), sorted(french.values())
    check(len(set(english_codes)) == len(english_codes), 'english.norvlanguage gives a code twice')
    check(french_codes == english_codes,
          'codes without a French spelling: %r; French codes not in English: %r' %
          (sorted(set(english_codes) - set(french_codes)), sorted(set(french_codes) - set(english_codes))))
    check(french.get('principal') == english.get('main'), 'the French main function is not principal')


def translate(tool, from_file, to_file, text):
    with tempfile.TemporaryDirectory() as work:
        source, target = os.path.join(work, 'in.norv'), os.path.join(work, 'out.norv')
        with open(source, 'wb') as f:
            f.write(text.encode('utf-8'))
        done = subprocess.run([tool, from_file, to_file, source, target], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        written = None
        if os.path.exists(target):
            with open(target, 'rb') as f:
                written = f.read().decode('utf-8')
        return done.returncode, done.stdout.decode('utf-8', 'replace'), written


# English source -> French source: only keywords change.
CASES = [
    ('function int f(string s);\n', 'fonction entier f(chaine s);\n'),
    ('// function int in a comment\n/* nested /* function */ int */ int\n',
     '// function int in a comment\n/* nested /* function */ int */ entier\n'),
    ('s = "int \\" for" & \'2020-01-01\' & "a\\\\" & if_x & x.if;\n',
     's = "int \\" for" & \'2020-01-01\' & "a\\\\" & if_x & x.si;\n'),
    ('#if compiler\nb = true or FALSE;\n#else\n#end\n', '#if compiler\nb = vrai ou FAUX;\n#else\n#end\n'),
    ('n = 0x1F + 0b101 + 2.5e3 + 7;\n', 'n = 0x1F + 0b101 + 2.5e3 + 7;\n'),
    ('for (i = 1 to 10 step 2) p..next = new node; // é\n',
     'pour (i = 1 vers 10 pas 2) p..next = nouveau node; // é\n'),
    ('<< builtin 12 >> function void main(resizable array of link to general a);\n',
     '<< builtin 12 >> fonction vide principal(redimensionnable tableau de lien vers general a);\n'),
    # A comment ends where both scanners end it: the character after a "/" or after a closing "*/"
    # starts no pair, so "//*" and "*/*" open nothing, while "**/" closes.
    ('/* see http://*/ b = x and y; /* a /* b //*/ c */ if /* d */*/ int /* e **/ else\n',
     '/* see http://*/ b = x et y; /* a /* b //*/ c */ si /* d */*/ entier /* e **/ sinon\n'),
    # A keyword right after a number whose spelling would join the number is set off by a blank;
    # one that would not keeps its place ("0b1et" is 0b1 and et to both scanners).
    ('b = 5and 2.5Eor 0or 0b1and 0x1F;\n', 'b = 5 et 2.5Eou 0ou 0b1et 0x1F;\n'),
    # "#" ends a word as the interpreter reads it, so the keyword before a directive is translated.
    ('b = x and#if\n', 'b = x et#if\n'),
]

# French source -> English source.
FRENCH_CASES = [
    ('n = 0oux 1 + 2sinon;\n', 'n = 0 xor 1 + 2 else;\n'),
]


def check_translator(tool, languages):
    english = os.path.join(languages, 'english.norvlanguage')
    french = os.path.join(languages, 'french.norvlanguage')
    for (source_file, target_file), cases in (((english, french), CASES), ((french, english), FRENCH_CASES)):
        for source, expected in cases:
            status, out, written = translate(tool, source_file, target_file, source)
            check(status == 0 and written == expected,
                  'translated %r to %r (status %d, %s)' % (source, written, status, out))
    status, out, written = translate(tool, english, french, 'var int a;\nfunction void si(int x);\n')
    check(status == 1 and written is None and "in.norv:2: the name 'si' is a keyword" in out,
          'a name that is a French keyword: status %d, output file %s, %r' % (status, written is not None, out))
    with tempfile.TemporaryDirectory() as work:
        partial = os.path.join(work, 'partial.norvlanguage')
        with open(partial, 'w') as f:
            f.write('token_text,fonction,122\n')
        status, out, written = translate(tool, english, partial, 'function int f();\n')
        check(status == 1 and written is None and partial + ': no line gives a keyword the code 100' in out,
              'a keyword file without every keyword: status %d, %r' % (status, out))
    # An output it cannot write whole (a file-size limit) leaves the older one byte for byte, and is
    # named with the reason: the limit's signal does not end the translator without a word.
    with tempfile.TemporaryDirectory() as work:
        source, target = os.path.join(work, 'in.norv'), os.path.join(work, 'out.norv')
        with open(source, 'w') as f:
            f.write('function int f();\n' * 200)
        with open(target, 'w') as f:
            f.write('older output\n')
        done = subprocess.run(['bash', '-c', 'ulimit -f 1; exec "$@"', 'bash', tool, english, french, source, target],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        with open(target) as f:
            kept = f.read()
        said = done.stdout.decode('utf-8', 'replace')
        check(done.returncode == 1 and 'cannot write %s: File too large' % target in said and
              kept == 'older output\n' and sorted(os.listdir(work)) == ['in.norv', 'out.norv'],
              'an output cut by a file-size limit: status %d, %r, output %r, files %r' %
              (done.returncode, said, kept[:40], os.listdir(work)))
    # A program that is no regular file (a device that never ends, a FIFO with no writer) is refused
    # at once, as both tools refuse it, and nothing is written.
    with tempfile.TemporaryDirectory() as work:
        fifo, target = os.path.join(work, 'fifo'), os.path.join(work, 'out.norv')
        os.mkfifo(fifo)
        for source in ('/dev/zero', fifo):
            try:
                done = subprocess.run([tool, english, french, source, target], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=20)
                said, status = done.stdout.decode('utf-8', 'replace'), done.returncode
            except subprocess.TimeoutExpired:
                said, status = 'no end', None
            check(status == 1 and said == 'norv_translate_keywords: cannot read %s: not a regular file\n' % source
                  and not os.path.exists(target), 'a program read from %s: status %s, %r' % (source, status, said))
    status, out, _ = translate(tool, english, os.path.join(languages, 'missing.norvlanguage'), '')
    check(status == 1 and "Can't open source code language file: " in out,
          'a missing keyword file: status %d, %r' % (status, out))


def check_round_trip(tool, languages, stdlib):
    english = os.path.join(languages, 'english.norvlanguage')
    french = os.path.join(languages, 'french.norvlanguage')
    for name in sorted(n for n in os.listdir(stdlib) if n.endswith(('.norv', '.norvh'))):
        with open(os.path.join(stdlib, name), encoding='utf-8') as f:
            original = f.read()
        status, out, in_french = translate(tool, english, french, original)
        check(status == 0 and in_french != original, '%s to French: status %d, %s' % (name, status, out))
        status, out, back = translate(tool, french, english, in_french or '')
        check(status == 0 and back == original, '%s back to English differs: status %d, %s' % (name, status, out))


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tool, languages, stdlib = sys.argv[1:]
    check_keyword_files(languages)
    check_translator(tool, languages)
    check_round_trip(tool, languages, stdlib)
    for failure in failures:
        print('FAIL: ' + failure)
    sys.exit(1 if failures else 0)
