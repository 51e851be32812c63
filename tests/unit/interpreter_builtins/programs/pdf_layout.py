#!/usr/bin/env python3
"""Checks the PDF that pdf.norv writes, as a reader sees it: pdfinfo for pages, sizes and
information fields, pdftotext -bbox for where each word stands. Positions are compared within
1 pt with the places pdf.norv asked for (y from the top of the page); widths with the standard
fonts' own metrics (Helvetica's character widths, in thousandths of the size)."""
import subprocess
import sys
import xml.etree.ElementTree as ET

HELVETICA = {' ': 278, 'a': 556, 'b': 556, 'c': 500, 'd': 556, 'e': 556, 'f': 278, 'g': 556, 'h': 556,
             'i': 222, 'j': 222, 'k': 500, 'l': 222, 'm': 833, 'n': 556, 'o': 556, 'p': 556, 'q': 556, 'r': 333,
             's': 500, 't': 278, 'u': 556, 'v': 500, 'w': 722, 'x': 500, 'y': 500, 'z': 500, 'B': 667, 'C': 722,
             'L': 556, 'R': 722, 'T': 611, 'Z': 611, 'ü': 556}
HELVETICA_DESCENT = 0.207  # below the baseline, in units of the size
TIMES_BOLD_DESCENT = 0.217
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def width(text, size):
    return sum(HELVETICA[c] for c in text) * size / 1000.0


def near(a, b):
    return abs(a - b) <= 1.0


def pages(path):
    out = subprocess.run(['pdftotext', '-bbox', path, '-'], capture_output=True, check=True).stdout
    root = ET.fromstring(out.decode('utf-8'))
    result = []
    for page in root.iter('{http://www.w3.org/1999/xhtml}page'):
        words = [(w.text, float(w.get('xMin')), float(w.get('yMin')), float(w.get('xMax')), float(w.get('yMax')))
                 for w in page.iter('{http://www.w3.org/1999/xhtml}word')]
        result.append(words)
    return result


def baseline(word, size, descent=HELVETICA_DESCENT):
    return word[4] - descent * size


def words_on(words, y, size=12):
    return [w for w in words if near(baseline(w, size), y)]


def main(path):
    info = subprocess.run(['pdfinfo', '-f', '1', '-l', '3', path], capture_output=True, check=True).stdout.decode()
    fields = dict(line.split(':', 1) for line in info.splitlines() if ':' in line)
    fields = {k.strip(): v.strip() for k, v in fields.items()}
    check(fields.get('Pages') == '3', 'page count: ' + str(fields.get('Pages')))
    check(fields.get('Page    1 size', '').startswith('595 x 842'), 'page 1 size')
    check(fields.get('Page    2 size', '').startswith('595 x 842'), 'page 2 size (default size)')
    check(fields.get('Page    3 size', '').startswith('842 x 595'), 'page 3 size (landscape)')
    check(fields.get('Title') == 'A title longer than sixty-three bytes reads back whole, as it was given', 'title')
    check(fields.get('Author') == 'Zoë Author', 'author: ' + str(fields.get('Author')))
    check(fields.get('Creator') == 'the creator' and fields.get('Producer') == 'the producer', 'creator, producer')
    check(fields.get('Subject') == 'the subject', 'subject')
    check('Dec 14 08:30:05 2026' in fields.get('CreationDate', ''), 'date: ' + str(fields.get('CreationDate')))

    first, second, third = pages(path)
    by_text = {}
    for w in first:
        by_text.setdefault(w[0], w)
    for text, x, y in (('Left', 50, 100), ('Zürich', 50, 130), ('Top', 300, 0), ('Bottom', 300, 842),
                       ('short', 50, 400), ('fits', 50, 310)):
        w = by_text.get(text)
        check(w is not None, text + ' missing')
        if w:
            check(near(w[1], x) and near(baseline(w, 12), y), '%s at %s' % (text, w[1:]))
            check(abs((w[3] - w[1]) - width(text, 12)) < 0.01, text + ' width against the metrics')
    right, centre = by_text.get('Right'), by_text.get('Centre')
    check(right is not None and near(right[3], 500) and near(baseline(right, 12), 160), 'right aligned')
    check(centre is not None and near((centre[1] + centre[3]) / 2, 200), 'centred')

    cut = [w[0] for w in words_on(first, 220)]
    check(cut == ['one', 'two', 'three'], 'type 2 keeps whole words: %s' % cut)
    check(width('one two three', 12) <= 80 < width('one two three four', 12), 'type 2 width')
    cut = [w[0] for w in words_on(first, 250)]
    check(cut == ['abcdef'] and width('abcdef', 12) <= 40 < width('abcdefg', 12), 'type 1 cut: %s' % cut)
    check([w[0] for w in words_on(first, 280)] == ['whole'] * 3, 'type 0 draws everything')

    # The wrapped paragraph: one line at 800 on page 1, then lines from the top position 40 on a
    # new page, 14 apart; each line is as long as fits in 100 pt, and no word is lost.
    lines = [words_on(first, 800)] + [words_on(second, y) for y in (40, 54, 68)]
    texts = [' '.join(w[0] for w in line) for line in lines]
    check(' '.join(texts) == 'the quick brown fox jumps over the lazy dog again and again', 'wrapped: %s' % texts)
    for k, text in enumerate(texts[:-1]):
        next_word = texts[k + 1].split(' ')[0]
        check(width(text, 12) <= 100 < width(text + ' ' + next_word, 12), 'line %d fills the width: %s' % (k, text))
    check(len(second) == sum(len(line) for line in lines[1:]), 'page 2 holds only the wrapped lines')

    check(len(third) == 1 and third[0][0] == 'Landscape' and near(third[0][3], 800) and
          near(baseline(third[0], 20, TIMES_BOLD_DESCENT), 50), 'landscape page: %s' % third)
    check(not any(w[0] == 'lost' for page in (first, second, third) for w in page), 'text in an unknown font')

    for f in failures:
        print('pdf_layout.py: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
