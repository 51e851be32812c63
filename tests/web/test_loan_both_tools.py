#!/usr/bin/env python3
"""The loan result page through the front script, compiled and interpreted: whatever the length of
the posted texts, both pages give the same answer (apart from print's line ending, "<br>" compiled
and a line feed interpreted).

usage: test_loan_both_tools.py <run.php> <folder of the compiled pages> <norv_interpreter>
                               <samples folder> <stdlib folder> <language file>
"""

import os
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PagesInBothTools  # noqa: E402

RUN_PHP = PROGRAMS = INTERPRETER = SAMPLES = STDLIB = LANGUAGE_FILE = None
PAGE = "/run.php?file_to_run=loan_demo.exe"


def post(server, amount, rate, years):
    data = urllib.parse.urlencode({"amount": amount, "interest_rate": rate, "years": years}).encode()
    with urllib.request.urlopen(server.url(PAGE), data=data, timeout=120) as r:
        return r.status, r.read().decode("utf-8")


class LoanInBothTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.both = PagesInBothTools(RUN_PHP, PROGRAMS, os.path.join(SAMPLES, "loan_demo.norv"), INTERPRETER, STDLIB,
                                    LANGUAGE_FILE).__enter__()
        cls.compiled, cls.interpreted = cls.both.compiled, cls.both.interpreted

    @classmethod
    def tearDownClass(cls):
        cls.both.__exit__()

    def test_long_texts_get_the_same_answer(self):
        zeros = "0" * 60
        cases = [
            # 25 characters and more: leading zeros, then a number.
            (("0000000000000000000000000001000", "5", "25"), "Amount: $1,000"),
            ((zeros + "200000", zeros + "5", zeros + "25"), "Repayments: $1,169.18 per month."),
            # A text that is no number counts as 0, however long.
            (("<script>alert(1)</script>", "5", "25"), "Amount: $0"),
            (("200000", "<script>alert(1)</script>" * 3, "25"), "Please enter a non-zero interest rate."),
        ]
        for fields, line in cases:
            with self.subTest(fields=fields):
                status, compiled = post(self.compiled, *fields)
                self.assertEqual(status, 200, compiled)
                status, interpreted = post(self.interpreted, *fields)
                self.assertEqual(status, 200, interpreted)
                self.assertEqual(compiled.replace("<br>", "\n"), interpreted)
                self.assertIn(line + "<br>", compiled)
                self.assertNotIn("<script>", compiled)


if __name__ == "__main__":
    RUN_PHP, PROGRAMS, INTERPRETER, SAMPLES, STDLIB, LANGUAGE_FILE = sys.argv[1:7]
    unittest.main(argv=sys.argv[:1], verbosity=2)
