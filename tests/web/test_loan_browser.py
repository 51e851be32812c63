#!/usr/bin/env python3
"""The loan pages in headless Chromium, through web/run.php under PHP's built-in server.

usage: test_loan_browser.py <run.php> <programs folder> <screenshot folder>
The browser is driven over the DevTools protocol on --remote-debugging-pipe (file descriptors
3 and 4, JSON messages ending in a NUL byte). As a person would: open the loan form, type the
amount, rate and years, click the button and read the result page. Each result page is saved
as a screenshot in the screenshot folder.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser  # noqa: E402
from php_server import PhpServer  # noqa: E402

RUN_PHP = PROGRAMS = SHOTS = None


class LoanInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.server = PhpServer(RUN_PHP, env={"NORV_PROGRAMS_DIR": PROGRAMS}).__enter__()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.__exit__(None, None, None)

    def fill_and_send(self, amount, rate, years, shot):
        b = self.browser
        b.open(self.server.url("/run.php?file_to_run=loan_form_demo.exe"))
        self.assertEqual(b.evaluate("document.title"), "Sample program")
        b.type_into("amount", amount)
        b.type_into("interest_rate", rate)
        b.type_into("years", years)
        b.screenshot(os.path.join(SHOTS, "loan_form.png"))
        b.click("div.greenbuttondesktop")
        self.assertIn("file_to_run=loan_demo.exe", b.evaluate("location.href"))
        b.screenshot(os.path.join(SHOTS, shot))
        return b.evaluate("document.body.innerText")

    def test_repayment(self):
        text = self.fill_and_send("200000", "5", "25", "loan_result.png")
        self.assertIn("Repayments: $1,169.18 per month.", text)
        self.assertIn("Amount: $200,000", text)

    def test_zero_rate(self):
        text = self.fill_and_send("200000", "0", "25", "loan_zero_rate.png")
        self.assertEqual(text.strip(), "Please enter a non-zero interest rate.")


if __name__ == "__main__":
    RUN_PHP, PROGRAMS, SHOTS = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
