#!/usr/bin/env python3
"""Checks a PDF written by a test program against the table of places the program printed, as
readers see the file: qpdf --check must find nothing wrong (no error, no warning), and
pdftotext -bbox must show every text where it was asked and nothing else.

Usage: pdf_check.py FILE.pdf EXPECTED. EXPECTED holds the program's output; the lines this
script reads are (other lines are left to FileCheck):
  pages N                       the file has N pages
  page P W H                    page P is W x H points
  at P X Y ANCHOR SIZE FONT TEXT   TEXT's words, in order, on page P with their baseline Y points
                                below the top, their left end (ANCHOR left), right end (right) or
                                middle (centre) at X
  flow P X Y TOP SPACING SIZE FONT TEXT   a wrapped paragraph: TEXT's words, in order, from
                                X, Y on page P on through the pages after it, each of which it
                                starts at X, TOP; each line SPACING below the last, starting at X;
                                every word within its page
Every word on a page must belong to one of these lines: text that was refused, cut or wrapped
away must not show."""
import subprocess
import sys
import xml.etree.ElementTree as ET

# How far below the baseline the readers' box of a word reaches, in units of the size.
DESCENT = {'Helvetica': 0.207, 'Times': 0.217, 'Courier': 0.157, 'Symbol': 0.293, 'ZapfDingbats': 0.143}
X_TOLERANCE = 0.05
Y_TOLERANCE = 0.5


def read_pages(path):
    out = subprocess.run(['pdftotext', '-enc', 'UTF-8', '-bbox', path, '-'], capture_output=True, check=True).stdout
    root = ET.fromstring(out.decode('utf-8', errors='replace'))  # poppler writes a field's surrogate pairs as is
    ns = '{http://www.w3.org/1999/xhtml}'
    pages = []
    for page in root.iter(ns + 'page'):
        words = [(w.text or '', float(w.get('xMin')), float(w.get('xMax')), float(w.get('yMax')))
                 for w in page.iter(ns + 'word')]
        pages.append((float(page.get('width')), float(page.get('height')), words))
    return pages


def find_run(words, used, text, x, y, anchor, size, font):
    """The indexes of consecutive words reading `text` at the asked place, or None."""
    wanted = text.split()
    for k in range(len(words) - len(wanted) + 1):
        run = list(range(k, k + len(wanted)))
        if any(i in used for i in run) or [words[i][0] for i in run] != wanted:
            continue
        left, right = words[run[0]][1], words[run[-1]][2]
        at = {'left': left, 'right': right, 'centre': (left + right) / 2}[anchor]
        baselines_ok = all(abs(baseline(words[i], size, font) - y) <= Y_TOLERANCE for i in run)
        if baselines_ok and abs(at - x) <= X_TOLERANCE:
            return run
    return None


def baseline(word, size, font):
    return word[3] - next(v for k, v in DESCENT.items() if font.startswith(k)) * size


def check_flow(pages, used, parts, failures):
    """The words of a wrapped paragraph: the words no other line claimed, from page P on."""
    p, x, y, top, spacing, size, font = int(parts[1]) - 1, float(parts[2]), float(parts[3]), float(parts[4]), \
        float(parts[5]), float(parts[6]), parts[7]
    wanted = parts[8:]
    at = 0
    while at < len(wanted) and p < len(pages):
        width, _, words = pages[p]
        line_y, last_right = None, None
        for i in [i for i in range(len(words)) if i not in used[p]]:
            if at == len(wanted):
                break
            word, word_y = words[i], baseline(words[i], size, font)
            same_line = line_y is not None and abs(word_y - line_y) <= Y_TOLERANCE and word[1] > last_right
            next_y = y if line_y is None else line_y + spacing
            new_line = abs(word_y - next_y) <= Y_TOLERANCE and abs(word[1] - x) <= X_TOLERANCE
            if word[0] != wanted[at] or not (same_line or new_line) or word[2] > width:
                failures.append('word %d of the paragraph, "%s", is not where it goes on page %d (found %s)'
                                % (at + 1, wanted[at], p + 1, word))
                return
            line_y, last_right = word_y, word[2]
            used[p].add(i)
            at += 1
        p, y = p + 1, top
    if at < len(wanted):
        failures.append('the paragraph stops after %d of its %d words' % (at, len(wanted)))


def main(path, expected_path):
    failures = []
    qpdf = subprocess.run(['qpdf', '--check', path], capture_output=True, text=True)
    if qpdf.returncode != 0 or 'WARNING' in qpdf.stdout + qpdf.stderr:
        failures.append('qpdf --check: ' + (qpdf.stdout + qpdf.stderr).strip().replace('\n', ' | ')[:600])
    pages = read_pages(path)
    used = [set() for _ in pages]
    for line in open(expected_path, encoding='utf-8').read().splitlines():
        parts = line.split(' ')
        if parts[0] == 'pages' and len(parts) == 2:
            if len(pages) != int(parts[1]):
                failures.append('%d pages, not %s' % (len(pages), parts[1]))
        elif parts[0] == 'page' and len(parts) == 4:
            p = int(parts[1]) - 1
            size = pages[p][:2] if p < len(pages) else None
            if size is None or abs(size[0] - float(parts[2])) > 0.01 or abs(size[1] - float(parts[3])) > 0.01:
                failures.append('page %s is %s, not %s x %s' % (parts[1], size, parts[2], parts[3]))
        elif parts[0] == 'at' and len(parts) >= 8:
            p, x, y, anchor, size, font = int(parts[1]) - 1, float(parts[2]), float(parts[3]), parts[4], \
                float(parts[5]), parts[6]
            text = ' '.join(parts[7:])
            run = find_run(pages[p][2], used[p], text, x, y, anchor, size, font) if p < len(pages) else None
            if run is None:
                near = [w for w in pages[p][2] if w[0] in text.split()][:4] if p < len(pages) else []
                failures.append('"%s" not on page %d at %s %g, %g (found %s)' % (text, p + 1, anchor, x, y, near))
            else:
                used[p].update(run)
        elif parts[0] == 'flow' and len(parts) >= 9:
            check_flow(pages, used, parts, failures)
    for p, (_, _, words) in enumerate(pages):
        extra = [w[0] for i, w in enumerate(words) if i not in used[p]]
        if extra:
            failures.append('page %d holds text no case asked for: %s' % (p + 1, ' '.join(extra)[:300]))
    for f in failures:
        print('pdf_check.py: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
