#!/usr/bin/env python3
"""Runs the console samples as a user does and checks what they print.

    check_samples.py feature_tour <feature_tour exe> <its generated C>
    check_samples.py accounts <accounts_demo exe>
    check_samples.py accounts_empty <accounts_demo exe>
    check_samples.py accounts_wrong_password <accounts_demo exe>
    check_samples.py french_demo <french_demo exe> <its generated C> <accounts_demo exe>
    check_samples.py demo <demo step script> <build folder>

The database cases use the settings NORV_DB_USER and NORV_DB_PASSWORD (defaults KQVBRT and the
user), as the samples and scripts/services/mariadb.sh do.
"""
import contextlib
import fcntl
import os
import re
import subprocess
import sys
import time

TIMEOUT = 120
failures = []


def check(condition, message):
    if not condition:
        failures.append(message if len(message) < 4000 else message[:4000] + ' ...')


def run(command, env=None):
    """Status and standard output; standard error is passed through for the log."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                          env=dict(os.environ, **(env or {})))
    sys.stderr.write(done.stderr.decode('utf-8', 'replace')[:4000])
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def string_constants(c_file, module):
    """The texts of the module's string-constant records, by number, as the generated C fills them."""
    with open(c_file, encoding='utf-8', errors='replace') as f:
        text = f.read()
    found = {}
    pattern = r'_norvsys_var_set_s\( \(var \*\) _norvsys_str_const_%s_(\d+), "((?:[^"\\]|\\.)*)"' % re.escape(module)
    for number, literal in re.findall(pattern, text):
        found[int(number)] = re.sub(r'\\(.)', r'\1', literal)
    return found, text


# ---- feature_tour ----

BLANK3 = ['', '', '']
TOUR_BEFORE_TREE = (['1. Print the numbers from 1 to 10.', ''] + [str(n) for n in range(1, 11)] + BLANK3 +
                    ['2. Generate a set of random numbers, insert them into a binary tree structure and '
                     'produce a sorted output.', ''])
TOUR_AFTER_TREE = (BLANK3 +
                   ['3. Calculate the distance between two points based on Latitude and Longitude.', '',
                    'The distance between Paris and New York is 5,837km'] + BLANK3 +
                   ['4. Determine whether a year is a leap year.', '',
                    'Leap year: year 1900 (no)', 'Leap year: year 2000 (yes)', 'Leap year: year 2001 (no)',
                    'Leap year: year 2004 (yes)'] + BLANK3 +
                   ['5. Determine repayments on a loan.', '', 'Example inputs:', '',
                    '<table><tr><td>Amount:</td><td>$50,000</td></tr><tr><td>Term:</td><td>10 years</td></tr>'
                    '<tr><td>Interest rate:</td><td>8%</td></tr><tr><td>Repayment frequency:</td>'
                    '<td>fortnightly</td></tr></table>',
                    'Repayments are $279.66 per fortnight'] + BLANK3)

TOUR_CONSTANTS = {
    4: 'stdlib.norvh', 5: TOUR_BEFORE_TREE[0], 6: TOUR_BEFORE_TREE[-2], 7: TOUR_AFTER_TREE[3],
    8: 'The distance between Paris and New York is ', 9: 'km', 10: '4. Determine whether a year is a leap year.',
    11: 'Leap year: year 1900 (', 12: ')', 13: 'Leap year: year 2000 (', 14: 'Leap year: year 2001 (',
    15: 'Leap year: year 2004 (', 16: '5. Determine repayments on a loan.', 17: 'Example inputs:',
    18: '<table>', 19: '<tr><td>Amount:</td><td>$50,000</td></tr>', 20: '<tr><td>Term:</td><td>10 years</td></tr>',
    21: '<tr><td>Interest rate:</td><td>8%</td></tr>',
    22: '<tr><td>Repayment frequency:</td><td>fortnightly</td></tr>', 23: '</table>', 24: 'Repayments are $',
    25: ' per fortnight', 26: 'no', 27: 'yes',
}


def tour_tree(exe):
    """One run: checks every deterministic line and returns the tree section's values."""
    status, out = run([exe])
    check(status == 0, 'feature_tour ended with status %d' % status)
    check(out.endswith('\n'), 'feature_tour output does not end its last line')
    lines = out.split('\n')[:-1]
    before, after = len(TOUR_BEFORE_TREE), len(TOUR_AFTER_TREE)
    check(lines[:before] == TOUR_BEFORE_TREE, 'feature_tour before the tree:\n' + '\n'.join(lines[:before]))
    check(lines[-after:] == TOUR_AFTER_TREE, 'feature_tour after the tree:\n' + '\n'.join(lines[-after:]))
    tree = lines[before:-after]
    check(len(tree) == 11, 'the tree section holds %d lines, not 11: %r' % (len(tree), tree))
    check(all(re.fullmatch(r'\d{1,3}(\.\d)?', v) for v in tree), 'tree values not numbers with one decimal: %r' % tree)
    values = [float(v) for v in tree if re.fullmatch(r'\d{1,3}(\.\d)?', v)]
    check(all(0 <= v <= 100 for v in values), 'tree values outside 0 to 100: %r' % tree)
    check(values == sorted(values), 'tree values not ascending: %r' % tree)
    return tree


def feature_tour(exe, c_file):
    first = tour_tree(exe)
    # The generator is seeded from the clock in seconds.
    time.sleep(1.1)
    second = tour_tree(exe)
    check(first != second, 'two runs a second apart printed the same tree: %r' % first)
    # The header's name is constant 4. The literals of the library source that stdlib.norvh
    # includes for the interpreter come next; then the program's own texts, in this order.
    constants, _ = string_constants(c_file, 'main')
    check(constants.get(4) == 'stdlib.norvh', 'string constant 4 is %r' % constants.get(4))
    first = next((n for n, text in constants.items() if text == TOUR_CONSTANTS[5]), 5)
    for number, text in TOUR_CONSTANTS.items():
        if number >= 5:
            got = constants.get(first + number - 5)
            check(got == text, 'string constant %d is %r, not %r' % (first + number - 5, got, text))
    check(max(constants) == first + 22, 'the string-constant table ends at %d, not %d' % (max(constants), first + 22))


# ---- accounts_demo ----

ACCOUNTS = ['1000:Bank current account', '4200:Café Zürich – ventes', 'A1:Cash', "3000:Owner's capital",
            '1010:Petty cash', ':Suspense', '1200:Trade debtors', '2100:VAT payable']


def db_account():
    user = os.environ.get('NORV_DB_USER') or 'KQVBRT'
    return user, os.environ.get('NORV_DB_PASSWORD') or user


def accounts(exe):
    status, out = run([exe])
    check(status == 0, 'accounts_demo ended with status %d:\n%s' % (status, out))
    check(out == '\n'.join(ACCOUNTS) + '\n', 'accounts_demo printed:\n' + out)


@contextlib.contextmanager
def accounts_table_swapped():
    """Puts the empty norv_accounts_empty in the place of accounts for the block. The lock is the one
    scripts/services/mariadb.sh takes, so no fixture reload runs in between."""
    user, password = db_account()

    def sql(statement):
        subprocess.run(['mariadb', '--no-defaults', '--socket=/var/lib/mysql/mysql.sock', '-u', user,
                        'quenby_accounts', '-e', statement], check=True, timeout=TIMEOUT,
                       env=dict(os.environ, MYSQL_PWD=password))

    with open('/tmp/norv-mariadb.lock', 'a') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        sql('RENAME TABLE accounts TO norv_accounts_saved, norv_accounts_empty TO accounts')
        try:
            yield
        finally:
            sql('RENAME TABLE accounts TO norv_accounts_empty, norv_accounts_saved TO accounts')


def accounts_empty(exe):
    try:
        with accounts_table_swapped():
            status, out = run([exe])
    except subprocess.CalledProcessError as e:
        check(False, 'swapping the accounts table failed: %s' % e)
        return
    check(status == 0, 'accounts_demo on an empty table ended with status %d' % status)
    check(out == '', 'accounts_demo on an empty table printed:\n' + out)


def accounts_wrong_password(exe):
    password = 'not-the-password-%d' % os.getpid()
    status, out = run([exe], {'NORV_DB_PASSWORD': password})
    check(status == 1, 'accounts_demo with a wrong password ended with status %d' % status)
    check('fail on db_connect()' in out, 'no "fail on db_connect()" report:\n' + out)
    check(password not in out, 'the password was printed:\n' + out)
    check(not any(a in out for a in ACCOUNTS), 'accounts listed without a connection:\n' + out)


# ---- french_demo ----

def needed_libraries(exe):
    _, out = run(['readelf', '-d', exe])
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', out)


def french_demo(exe, c_file, accounts_exe):
    status, out = run([exe])
    check(status == 0, 'french_demo ended with status %d' % status)
    check(out == ''.join('%d\n' % n for n in range(1, 11)), 'french_demo printed:\n' + out)
    constants, text = string_constants(c_file, 'principal')
    check('_norv_principal(' in text, 'the generated C has no _norv_principal(')
    check('principal_setup_tables' in text, 'the generated C has no principal_setup_tables')
    check('_norv_main(' not in text, 'the generated C calls _norv_main(')
    check(sorted(constants) == [0, 1, 2, 3], 'french_demo string constants: %r' % constants)
    french = needed_libraries(exe)
    check(french and not any('mariadb' in lib or 'mysql' in lib for lib in french),
          'french_demo needs %r' % french)
    # The same check finds the client library where it is linked.
    check(any('mariadb' in lib for lib in needed_libraries(accounts_exe)), 'readelf finds no client library')


# ---- make demo ----

def demo(script, build):
    status, out = run(['bash', script, build])
    check(status == 0, 'the demo step ended with status %d:\n%s' % (status, out))
    for expected in ['== feature_tour', 'Repayments are $279.66 per fortnight', '== accounts_demo',
                     '\n'.join(ACCOUNTS), '== french_demo', 'fonction entier principal(',
                     '\n'.join(str(n) for n in range(1, 11))]:
        check(expected in out, 'the demo does not show %r:\n%s' % (expected, out))


# The one database server is shared: a run from a checkout with other fixtures may reload the
# tables between the fixture set-up and a test. Such a case reloads ours and runs once more.
DB_CASES = {'accounts', 'accounts_empty', 'accounts_wrong_password', 'demo'}
MARIADB_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'services', 'mariadb.sh')

CASES = {'feature_tour': feature_tour, 'accounts': accounts, 'accounts_empty': accounts_empty,
         'accounts_wrong_password': accounts_wrong_password, 'french_demo': french_demo, 'demo': demo}

if __name__ == '__main__':
    if len(sys.argv) < 2 or sys.argv[1] not in CASES:
        sys.exit(__doc__)
    CASES[sys.argv[1]](*sys.argv[2:])
    if failures and sys.argv[1] in DB_CASES:
        print('retrying after reloading the fixtures; the first run found:\n' + '\n'.join(failures))
        failures.clear()
        subprocess.run(['bash', MARIADB_SCRIPT, 'start'], check=True, timeout=600)
        CASES[sys.argv[1]](*sys.argv[2:])
    for failure in failures:
        print('FAIL: ' + failure)
    sys.exit(1 if failures else 0)
