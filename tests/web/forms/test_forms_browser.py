#!/usr/bin/env python3
"""The forms engine's test page in headless Chromium, through web/run.php under PHP's built-in
server and against the real database server: what one visitor types is only ever text on the
pages of the next, also where a dropdown lists it; every choice a form offers comes back as the
row or the definition holds it.

usage: test_forms_browser.py <run.php> <folder holding forms_test_page.exe>
"""

import json
import os
import secrets
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser  # noqa: E402
from test_forms_engine import ALREADY_SAVED, NOT_OPEN, PAGE, html_ids, page_server, quoted, sql  # noqa: E402

CHOICES = PAGE + "&form=choices"

RUN_PHP = PROGRAMS = None
TABLE = "quenby_forms_test.norv_forms_people"


class InBrowser(unittest.TestCase):
    """One browser and one server for the tests of a class, on the class's form; the server's log
    (a line for each request) is kept in a file."""
    FORM = "norv_forms_test"

    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids(cls.FORM)
        cls.token = secrets.token_hex(3)
        cls.folder = tempfile.mkdtemp(prefix="norv-forms-browser-")
        cls.log = os.path.join(cls.folder, "server.log")
        cls.server = page_server(RUN_PHP, PROGRAMS, log=cls.log).__enter__()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def posts_logged(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().count("]: POST /run.php")


class DropdownInBrowser(InBrowser):

    def add_record(self, name):
        """A record that passes validation once its password is typed; returns its id."""
        sql("INSERT INTO %s (name, born, expires, colour, subscribed, contact, size, priority, shift, country) "
            "VALUES (%s, '2001-02-03', '2030-01-31', 'R', 'yes', 'post', 'L', 'high', 'day', 'Spain')"
            % (TABLE, quoted(name)))
        self.addCleanup(sql, "DELETE FROM %s WHERE name = %s" % (TABLE, quoted(name)))
        return sql("SELECT id FROM %s WHERE name = %s" % (TABLE, quoted(name)))[0][0]

    def open_record(self, record):
        b = self.browser
        b.open(self.server.url(PAGE + "&id=" + record))
        self.assert_no_script_ran()

    def assert_no_script_ran(self):
        b = self.browser
        self.assertEqual(b.evaluate("document.title"), "Forms test")
        self.assertEqual(b.evaluate("document.querySelectorAll('svg, img, script').length"), 0)

    def save(self):
        """Types the password again and presses the form's Save button."""
        b = self.browser
        for field in ("secret", "secret_again"):
            b.type_into(self.ids[field], "pw")
        b.click("div.greenbuttondesktop")
        self.assertIn("Saved.", b.evaluate("document.body.innerText"))

    def referrer_options(self):
        return self.browser.evaluate("Array.from(document.getElementById(%s).options, o => o.text)"
                                     % json.dumps(self.ids["referrer"]))

    def test_a_saved_text_listed_in_a_dropdown_stays_text(self):
        b = self.browser
        nickname = "friend </select><svg onload=title='XSS'> " + self.token
        # One visitor types it into a field of one record.
        typist = self.add_record("Typist " + self.token)
        self.open_record(typist)
        b.type_into(self.ids["nickname"], nickname)
        self.save()
        self.addCleanup(sql, "DELETE FROM %s WHERE nickname = %s" % (TABLE, quoted(nickname)))
        self.assertEqual(sql("SELECT nickname FROM %s WHERE id = %s" % (TABLE, typist)), [[nickname]])
        # Another record's form lists it as one option, which is chosen and saved.
        chooser = self.add_record("Chooser " + self.token)
        self.open_record(chooser)
        self.assertIn(nickname, self.referrer_options())
        b.evaluate("document.getElementById(%s).value = %s" % (json.dumps(self.ids["referrer"]), json.dumps(nickname)))
        self.save()
        self.assert_no_script_ran()
        self.assertEqual(sql("SELECT referrer FROM %s WHERE id = %s" % (TABLE, chooser)), [[nickname]])
        # Opened again, the record shows it chosen.
        self.open_record(chooser)
        self.assertEqual(b.evaluate("(s => s.options[s.selectedIndex].text)(document.getElementById(%s))"
                                    % json.dumps(self.ids["referrer"])), nickname)


class ChoicesInBrowser(InBrowser):
    """The form norv_forms_choices (tests/fixtures/db/21-forms-choices.sql): option texts with
    blanks, tabs and line breaks, radio codes with quotes and markup."""
    FORM = "norv_forms_choices"

    def element(self, field):
        return "document.getElementById(%s)" % json.dumps(self.ids[field])

    def stored(self, name, column):
        """The column of the record of this name, read through HEX so control characters survive."""
        rows = sql("SELECT id, HEX(%s) FROM quenby_forms_test.norv_forms_choices WHERE name = %s" % (column, quoted(name)))
        return rows[0][0], bytes.fromhex(rows[0][1]).decode()

    def save(self, name=None):
        b = self.browser
        if name is not None:
            b.type_into(self.ids["name"], name)
        b.click("div.greenbuttondesktop")
        self.assertIn("Saved.", b.evaluate("document.body.innerText"))

    def test_each_option_text_comes_back_as_its_row_holds_it(self):
        b = self.browser
        rows = sql("SELECT code, HEX(description) FROM quenby_forms_test.norv_forms_stages WHERE description <> 'shared' "
                   "ORDER BY sort_order")
        for code, description in [(code, bytes.fromhex(text).decode()) for code, text in rows]:
            with self.subTest(description=description):
                # The option shows the row's text (the page's parser reads each line break as LF).
                shown = json.dumps(description.replace("\r\n", "\n").replace("\r", "\n"))
                pick = ("(s => { s.selectedIndex = Array.from(s.options).findIndex(o => o.textContent === %s); "
                        "return s.selectedIndex; })(%%s)" % shown)
                chosen = "(s => s.options[s.selectedIndex].textContent)(%s)"
                b.open(self.server.url(CHOICES + "&new=yes"))
                for field in ("stage", "label"):
                    self.assertGreater(b.evaluate(pick % self.element(field)), 0)
                name = "Stage %s %s" % (self.token, code)
                self.save(name)
                record, stage = self.stored(name, "stage")
                self.assertEqual((stage, self.stored(name, "label")[1]), (code, description))
                # Opened again it shows the row chosen; saved unchanged it keeps it.
                b.open(self.server.url(CHOICES + "&id=" + record))
                for field in ("stage", "label"):
                    self.assertEqual(b.evaluate(chosen % self.element(field)), json.loads(shown))
                self.save()
                self.assertEqual((self.stored(name, "stage")[1], self.stored(name, "label")[1]), (code, description))

    def test_a_stored_value_its_list_does_not_offer_is_kept(self):
        """A code the lookup table lacks and a label no row has: the browser shows each chosen, and
        the record saved unchanged keeps both."""
        b = self.browser
        name = "Unlisted " + self.token
        sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, stage, label) VALUES (%s, 'X9', ' Gone  twice')"
            % quoted(name))
        record = self.stored(name, "stage")[0]
        b.open(self.server.url(CHOICES + "&id=" + record))
        chosen = "(s => s.options[s.selectedIndex].textContent)(%s)"
        self.assertEqual([b.evaluate(chosen % self.element(field)) for field in ("stage", "label")],
                         ["X9", " Gone  twice"])
        self.save()
        self.assertEqual((self.stored(name, "stage")[1], self.stored(name, "label")[1]), ("X9", " Gone  twice"))

    def test_a_double_click_on_save_saves_once_and_says_so(self):
        """A double click on the engine's Save button submits the form twice when the browser sends
        the first post before the second click cancels its page: the first saves, the second is the
        page the visitor sees, and it says the form was saved."""
        b = self.browser
        both_sent = 0
        # Whether the second click lands before the first post's page replaces the form is the
        # browser's timing: on a busy machine it may take more tries before both are sent.
        for k in range(30):
            if k >= 6 and both_sent > 0:
                break
            with self.subTest(k=k):
                b.open(self.server.url(CHOICES + "&new=yes"))
                name = "Twice %s %d" % (self.token, k)
                b.type_into(self.ids["name"], name)
                posts = self.posts_logged()
                b.click("div.greenbuttondesktop", clicks=2)
                text = b.evaluate("document.body.innerText")
                self.assertEqual(sql("SELECT COUNT(*) FROM quenby_forms_test.norv_forms_choices WHERE name = "
                                     + quoted(name)), [["1"]])
                self.assertNotIn(NOT_OPEN[:-4], text)
                if self.posts_logged() - posts == 2:
                    both_sent += 1
                    self.assertTrue(text.startswith(ALREADY_SAVED[:-4]), text[:200])
                    self.assertEqual(b.evaluate("%s.value" % self.element("name")), name)
                else:
                    self.assertEqual(text.strip(), "Saved.")
        # The browser sent both posts at least once, or this proved nothing.
        self.assertGreater(both_sent, 0)

    def test_each_radio_option_code_comes_back_exactly(self):
        b = self.browser
        codes = [bytes.fromhex(row[0]).decode() for row in sql(
            "SELECT HEX(COALESCE(option_code, option_title)) FROM quenby_commondata.screen_definition "
            "WHERE form_name = 'norv_forms_choices' AND field_name = 'tone' ORDER BY field_order")]
        buttons = "document.getElementsByName(%s)" % json.dumps(self.ids["tone"])
        for place, code in enumerate(codes):
            with self.subTest(code=code):
                b.open(self.server.url(CHOICES + "&new=yes"))
                b.evaluate("%s[%d].click()" % (buttons, place))
                name = "Tone %s %d" % (self.token, place)
                self.save(name)
                record, tone = self.stored(name, "tone")
                self.assertEqual(tone, code)
                b.open(self.server.url(CHOICES + "&id=" + record))
                self.assertEqual(b.evaluate("Array.from(%s).findIndex(r => r.checked)" % buttons), place)


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
