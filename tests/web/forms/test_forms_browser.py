#!/usr/bin/env python3
"""The forms engine's test page in headless Chromium, through web/run.php under PHP's built-in
server and against the real database server: what one visitor types is only ever text on the
pages of the next, also where a dropdown lists it.

usage: test_forms_browser.py <run.php> <folder holding forms_test_page.exe>
"""

import json
import os
import secrets
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser  # noqa: E402
from test_forms_engine import PAGE, html_ids, page_server, quoted, sql  # noqa: E402

RUN_PHP = PROGRAMS = None
TABLE = "quenby_forms_test.norv_forms_people"


class DropdownInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids()
        cls.token = secrets.token_hex(3)
        cls.server = page_server(RUN_PHP, PROGRAMS).__enter__()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.__exit__(None, None, None)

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


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
