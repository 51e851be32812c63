#!/usr/bin/env python3
"""The loan form page and the loan result page, run as the front script runs them.

usage: test_loan_pages.py <loan_form_demo.exe> <loan_demo.exe>
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_driver as web  # noqa: E402

FORM = RESULT = None
HEAD = ("<html><head><meta name='viewport' content='width=device-width, initial-scale=1.0'>"
        "<meta name='description' content='Loan repayment calculator'><title>Sample program</title></head>")


def row(prompt, name, extra=""):
    return ("<tr><td valign='top' class='fprompt'>%s</td><td><input  type='text' class='finput' id='%s' name='%s' "
            "size='12' value=''>%s</td></tr>" % (prompt, name, name, extra))


ROWS = (row("Amount", "amount")
        + row("Interest rate", "interest_rate", "<span class='gwatermark' style='padding-left: 8px'>% p.a.</span>")
        + row("Years", "years"))


def form_page(low_res, post=()):
    return web.run(FORM, web.get_and_post_text(low_res=low_res, post=post))


def loan(amount=None, rate=None, years=None):
    post = [(k, v) for k, v in (("amount", amount), ("interest_rate", rate), ("years", years)) if v is not None]
    return web.run(RESULT, web.get_and_post_text(post=post))


def money(x, decimals):
    return "{:,.{}f}".format(x, decimals)


def repayment(amount, rate, years):
    r = rate / 100 / 12
    return amount / ((1 - (1 + r) ** -(12 * years)) / r)


class LoanForm(unittest.TestCase):
    def test_form_rows_and_button(self):
        for low_res, button in [(0, "class='greenbuttondesktop' style='line-height: 25px; min-width: 93.5px;'"),
                                (1, "class='greenbuttonmobile' style='line-height: 24px; padding-left: 20px; "
                                    "padding-right: 20px'")]:
            with self.subTest(low_res=low_res):
                r = form_page(low_res)
                self.assertEqual((r.status, r.session, r.redirect), (0, None, None))
                page = r.stdout.decode()
                self.assertTrue(page.startswith(HEAD + "<style>"))
                form = page[page.index("</style>"):]
                self.assertEqual(form, "</style><br><br><table width='100%'><tr><td align='center'>"
                                 "<form id='form' name='form' action='/run.php?file_to_run=loan_demo.exe' "
                                 "method='POST'><table style='border: 1px solid #bbbbbb; background: #F8FbFF; "
                                 "border-radius: 10px'>\n" + ROWS + "<tr><td></td><td><br><br>"
                                 "<div onclick=\"document.forms.form.submit()\" " + button + " align='center'>"
                                 "Calculate</div></td></tr></table></td></tr></table></table></form>")
                self.assertEqual(page.count("\n"), 1)

    def test_style_sheet_follows_the_screen_flag(self):
        for low_res, base, heading in [(0, "12", "16"), (1, "13.2", "17.6")]:
            with self.subTest(low_res=low_res):
                page = form_page(low_res).stdout.decode()
                sheet = page[page.index("<style>") + 7:page.index("</style>")]
                for selector, own in [("body", "color: #000000; "), (".gwatermark", "color: #999999; "),
                                      (".fprompt", "color: #0000bb; padding-left: 15px; padding-right: 10px; "),
                                      (".finput_error", "color: #000000; margin-left: 25px; margin-right: 4px; "
                                       "border-style: solid; border-width: 1px; border-color: #cccccc; "
                                       "background-color: #ff9999; "),
                                      (".glink:hover", "color: green; ")]:
                    self.assertRegex(sheet, r"(^|\})%s[ \t]+\{ %sfont-family: verdana; font-size: %spt\}"
                                     % (selector.replace(".", r"\."), own, base))
                self.assertIn("{ color: #0000bb; font-family: verdana; font-size: %spt}.glink" % heading, sheet)
                self.assertEqual(sheet.count("font-size: %spt}" % base), 24)
                self.assertIn(".greenbuttonmobile4 {text-align: center; background: #008500; color: #ffffff; "
                              "font-family: verdana; font-size: 11.5pt;     border-width:2px; display: inline-block;"
                              "     }", sheet)
                self.assertIn(".greenbuttondesktop {text-align: center; border: 1px solid #008000; border-radius: 5px;"
                              " background: #008000; color: #ffffff; font-family: arial; font-size: 12pt;     "
                              "display: inline-block;  }", sheet)
                self.assertIn(".greenbuttonmobile {text-align: center; line-height: 14pt; border: solid 1px #008000; "
                              "border-radius: 4px; background: #008000; color: #ffffff; font-family: arial; "
                              "font-size: 12pt;     display: inline-block; }", sheet)
                self.assertIn(".greenbuttonmobile:hover {text-align: center; cursor: pointer; line-height: 14pt; "
                              "border:solid 1px #008000; border-radius: 4px; background : #008000;", sheet)
                self.assertNotIn("\n", sheet)

    def test_same_page_whatever_was_posted(self):
        self.assertEqual(form_page(0).stdout, form_page(0, post=[("amount", "5"), ("x", "<b>")]).stdout)

    def test_without_the_two_paths_prints_the_usage(self):
        r = web.run(FORM, "", args=[])
        self.assertEqual((r.status, r.stdout),
                         (1, b"\nUsage: filename.exe path-to-get-and-post-file path-to-redirect-file\n"))


class LoanResult(unittest.TestCase):
    def test_repayments(self):
        for amount, rate, years, shown_years in [("200000", "5", "25", "25"), ("200000", "5", "2.5", "2.5"),
                                                 ("1234.5", "7.25", "10", "10")]:
            with self.subTest(years=years):
                r = loan(amount, rate, years)
                a, i, y = float(amount), float(rate), float(years)
                self.assertEqual(r.stdout.decode(), HEAD + "Amount: $%s<br>Interest rate: %s%%<br>Years: %s<br><br>"
                                 "Repayments: $%s per month.<br>" % (money(a, 0), money(i, 2), shown_years,
                                                                      money(repayment(a, i, y), 2)))
                self.assertEqual(r.status, 0)
        self.assertIn(b"Repayments: $1,169.18 per month.<br>", loan("200000", "5", "25").stdout)
        # 2.5 years are 30 monthly periods.
        self.assertIn(money(repayment(200000, 5, 2.5), 2).encode(), loan("200000", "5", "2.5").stdout)
        self.assertEqual(money(repayment(200000, 5, 2.5), 2), money(200000 * (5 / 1200) / (1 - (1 + 5 / 1200) ** -30), 2))

    def test_refused_input(self):
        rate_message = "Please enter a non-zero interest rate.<br>"
        years_message = "Please enter a non-zero number of years.<br>"
        for fields, message in [(("200000", "0", "25"), rate_message), (("200000", None, "25"), rate_message),
                                (("200000", "abc", "25"), rate_message), (("200000", "0", "0"), rate_message),
                                (("200000", "5", "0"), years_message), (("200000", "5", None), years_message),
                                (("200000", "5", "many"), years_message)]:
            with self.subTest(fields=fields):
                r = loan(*fields)
                self.assertEqual((r.status, r.stdout.decode(), r.session), (1, HEAD + message, None))


if __name__ == "__main__":
    FORM, RESULT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=1)
