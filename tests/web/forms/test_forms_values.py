#!/usr/bin/env python3
"""What a form stores, through the values page (forms_values_page.norv), web/run.php under PHP's
built-in server and the real database server: a value typed is saved or refused with a message on
its field, never turned into NULL or into a choice the form did not offer, whether or not the page
validates; a record saved as shown keeps what it holds, byte for byte; a radio group the page does
not write is saved as the page set it.

usage: test_forms_values.py <run.php> <folder holding forms_values_page.exe> [--interpreter=<norv_interpreter>
       --include=<include folders, separated by ":"> --language=<language file>] [test class or test ...]
The forms norv_values_numbers and norv_values_kinds and the table quenby_forms_test.norv_values
come from tests/fixtures/db/24-forms-values.sql. The class ValuesInBrowser drives headless Chromium
(its own ctest, web.forms_values_browser); WriterInBothTools runs a page of the form writers compiled
and interpreted (forms_values_writers.norv, with the interpreter options).
"""

import json
import os
import re
import secrets
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PagesInBothTools  # noqa: E402
from test_forms_engine import PHONE, Client, SubmittedItems, html_ids, page_server, quoted, sql  # noqa: E402

RUN_PHP = PROGRAMS = INTERPRETER = INCLUDE_DIRS = LANGUAGE_FILE = None
PAGE = "/run.php?file_to_run=forms_values_page.exe"
TABLE = "quenby_forms_test.norv_values"
# Every column of the table but id, each read as the bytes it holds (None for NULL).
COLUMNS = ["name", "qty", "small", "big", "price", "ratio", "weight", "label", "count_text", "nickname", "notes",
           "start_time", "contact", "agree", "colour", "shade", "subscribed", "born", "reference", "tier"]
SAVE_REFUSED = "The record could not be saved. Please check the values and try again.<br>"


def offered_message(title):
    return "The '%s' must be one of the choices offered.<br>" % title


class ValuesClient(Client):
    """A browser on the values page (or on the page a subclass names)."""
    PAGE = PAGE

    def get(self, query):
        return self.open_path(self.PAGE + "&" + query)

    def post(self, query, items, page=None):
        return super().post(query, items, page or self.PAGE)


class ValuesCase(unittest.TestCase):
    """The values page served for one class of tests, on the form the class names."""
    FORM = "kinds"

    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids("norv_values_" + cls.FORM)
        cls.token = secrets.token_hex(3)
        cls.server = page_server(RUN_PHP, PROGRAMS, workers=4)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def query(self, rest):
        return "form=%s&%s" % (self.FORM, rest)

    def add_record(self, **values):
        """A record with these values; one the form needs (a name, a contact) unless given. Returns its
        id."""
        values.setdefault("name", "R" + secrets.token_hex(4))
        values.setdefault("contact", "post")
        sql("INSERT INTO %s (%s) VALUES (%s)" % (TABLE, ", ".join(values), ", ".join(
            "NULL" if v is None else quoted(v) for v in values.values())))
        return sql("SELECT MAX(id) FROM %s WHERE name <=> %s" % (TABLE, quoted(values["name"])))[0][0]

    def row(self, record):
        """The record's columns as the bytes they hold (None for NULL)."""
        got = sql("SELECT %s FROM %s WHERE id = %s" % (", ".join("HEX(%s)" % c for c in COLUMNS), TABLE, record))[0]
        return {c: None if v is None else bytes.fromhex(v).decode() for c, v in zip(COLUMNS, got)}

    def count(self, where):
        return sql("SELECT COUNT(*) FROM %s WHERE %s" % (TABLE, where))[0][0]

    def items(self, form, **changes):
        """The items a browser posts for the form, changes replacing items by field name (None
        leaves the item out, as an unchecked box or a group with nothing checked)."""
        items = dict(SubmittedItems(form).items)
        for name, value in changes.items():
            items.pop(self.ids[name], None)
            if value is not None:
                items[self.ids[name]] = value
        return list(items.items())

    def submit(self, query, client=None, **changes):
        """Opens the page's form, posts it with the changes, and gives the form and the answer."""
        client = client or ValuesClient(self.server)
        status, form = client.get(self.query(query))
        self.assertEqual(status, 200, form[-300:])
        status, answer = client.post(self.query(query), self.items(form, **changes))
        self.assertNotIn("Runtime error", answer)
        return form, answer

    def assert_refused(self, answer, messages):
        self.assertEqual(self.messages(answer), messages)

    def assert_saved(self, answer):
        self.assertEqual(self.messages(answer), "Saved.")

    @staticmethod
    def messages(answer):
        """The messages of the form shown again, or "Saved." """
        if answer.endswith("Saved.<br>"):
            return "Saved."
        found = re.search(r"<div class='errors'>(.*?)</div>", answer)
        return found.group(1) if found else answer[-300:]


class NumbersForm(ValuesCase):
    """Number fields of every numeric column type, with no validation type or one that takes letters."""
    FORM = "numbers"

    # field, column's whole-number range or None for a column that takes a fraction, title
    FIELDS = [("qty", "-2147483648 to 2147483647", "Quantity"), ("small", "0 to 255", "Small"),
              ("big", "-9223372036854775808 to 9223372036854775807", "Big"), ("price", None, "Price"),
              ("ratio", None, "Ratio"), ("weight", None, "Weight"), ("label", None, "Label"),
              ("count_text", "-2147483648 to 2147483647", "Count")]
    def valid(self, **changes):
        # A text field on a number column is refused empty (see below).
        values = {"count_text": "1"}
        values.update(changes)
        return values

    NOT_NUMBERS = ["12abc", "abc", "1,5", "1e3", "0x10", "--5", "+5", "\u00bd", "\u0663", "5 6", "-"]

    def message(self, field, typed, validated):
        name, whole, title = [f for f in self.FIELDS if f[0] == field][0]
        if validated and field == "small" and not re.fullmatch("[A-Za-z0-9]+", typed):
            return "Small is in an invalid format. The field can only contain letters and digits.<br>"
        if whole:
            return "The '%s' must be a whole number from %s.<br>" % (title, whole)
        return "%s is in an invalid format. The field can only contain digits and a decimal point.<br>" % title

    def test_a_value_that_is_no_number_is_refused_on_its_field(self):
        """Each non-number, validated or not, in a new record or a stored one: the form comes back
        with the field's message and nothing is written. What is a number stays one."""
        # Every kind of non-number in the integer field, a few in each of the others; then numbers
        # (field, typed, stored).
        # A text field on a number column left empty or blank would write an empty text, which the
        # column refuses or takes as 0: it is refused too (a numeric field stores NULL, below).
        refused = [("qty", typed) for typed in self.NOT_NUMBERS] + [
            (field, typed) for field, _, _ in self.FIELDS[1:] for typed in ("abc", "1,5", "1e3")] + [
            ("count_text", ""), ("count_text", "   ")]
        numbers = [
            ("qty", "7.", "7"), ("qty", " -12 ", "-12"), ("qty", "-0", "0"), ("qty", "", None), ("qty", "   ", None),
            ("qty", "007", "7"), ("small", "255", "255"), ("big", "-9223372036854775808", "-9223372036854775808"),
            ("price", ".5", "0.50"), ("price", "-1234.5", "-1234.50"), ("ratio", "1.5", "1.5"),
            # A number field on a text column keeps a number as typed (".5", which it would keep as
            # 0.5, is refused: see test_forms_records.py).
            ("weight", "-0.25", "-0.25"), ("label", "12.50", "12.50"), ("label", "0.5", "0.5"),
            ("count_text", "42", "42"), ("count_text", "-7", "-7"),
        ]
        for unchecked in ("", "unchecked=yes&"):
            for field, typed in refused:
                with self.subTest(unchecked=unchecked, field=field, typed=typed):
                    name = "N %s %s" % (self.token, secrets.token_hex(3))
                    form, answer = self.submit(unchecked + "new=yes", **self.valid(name=name, **{field: typed}))
                    self.assert_refused(answer, self.message(field, typed, not unchecked))
                    self.assertIn("value='%s'" % typed.strip(), answer)
                    self.assertEqual(self.count("name = " + quoted(name)), "0")
            for field, typed, stored in numbers:
                with self.subTest(unchecked=unchecked, field=field, typed=typed):
                    name = "K %s %s" % (self.token, secrets.token_hex(3))
                    form, answer = self.submit(unchecked + "new=yes", **self.valid(name=name, **{field: typed}))
                    self.assert_saved(answer)
                    self.assertEqual(sql("SELECT %s FROM %s WHERE name = %s" % (field, TABLE, quoted(name))),
                                     [[stored]])
        # A stored quantity of 5 typed as 1,5 stays 5.
        record_name = "Q" + self.token
        record = self.add_record(name=record_name, qty="5", small="1")
        for unchecked in ("", "unchecked=yes&"):
            with self.subTest(stored=record, unchecked=unchecked):
                form, answer = self.submit(unchecked + "id=" + record, qty="1,5", name="Changed " + self.token)
                self.assert_refused(answer, self.message("qty", "1,5", not unchecked))
                self.assertEqual(sql("SELECT name, qty FROM %s WHERE id = %s" % (TABLE, record)), [[record_name, "5"]])


class KindsForm(ValuesCase):
    """Texts, a time, choices of every kind, a date and a read-only row."""
    FORM = "kinds"

    def valid(self, **changes):
        values = {"name": "V" + self.token, "contact": "post"}
        values.update(changes)
        return values


    # ---- a page that saves without validating ----

    def test_an_unvalidated_save_stores_only_the_choices_offered(self):
        cases = [
            ({"contact": "superuser"}, "Contact"),
            ({"contact": "By post"}, "Contact"),
            ({"tier": "platinum"}, "Tier"),
            ({"agree": "maybe"}, "I agree"),
            ({"agree": "yes"}, "I agree"),
            ({"shade": "Blue"}, "Shade"),
            ({"colour": "Purple"}, "Colour"),
            # An inactive colour's description and a stored code are not choices of the lookup list.
            ({"colour": "Grey"}, "Colour"),
            ({"colour": "R"}, "Colour"),
            ({"subscribed": "maybe"}, "Subscribed"),
        ]
        for i, (changes, title) in enumerate(cases):
            with self.subTest(changes=changes):
                name = "U%s%d" % (self.token, i)
                form, answer = self.submit("unchecked=yes&new=yes", **self.valid(name=name, **changes))
                self.assert_refused(answer, offered_message(title))
                self.assertEqual(self.count("name = " + quoted(name)), "0")
        # What the form offered is stored, the lookup's description as its code.
        name = "U%sok" % self.token
        form, answer = self.submit("unchecked=yes&new=yes", **self.valid(
            name=name, contact="email", tier="bronze", agree="on", shade="Grey", colour="Red", subscribed="no"))
        self.assert_saved(answer)
        self.assertEqual(sql("SELECT contact, tier, agree, shade, colour, subscribed FROM %s WHERE name = %s"
                             % (TABLE, quoted(name))), [["email", "bronze", "on", "Grey", "R", "no"]])
        # A stored record keeps a value its list does not offer, saved unchanged; another is refused.
        record = self.add_record(contact="post", shade="Old", colour="Q")
        form, answer = self.submit("unchecked=yes&id=" + record, name="Kept" + self.token)
        self.assert_saved(answer)
        self.assertEqual(sql("SELECT name, shade, colour FROM %s WHERE id = %s" % (TABLE, record)),
                         [["Kept" + self.token, "Old", "Q"]])
        form, answer = self.submit("unchecked=yes&id=" + record, shade="Older")
        self.assert_refused(answer, offered_message("Shade"))

    # ---- a radio group the page does not write ----

    def test_a_radio_group_the_page_does_not_write_is_saved_as_the_page_set_it(self):
        # the page's address, changes, the stored group values
        cases = [
            ("pane=left&", {}, ["post", "silver"]),
            ("lock=tier&", {}, ["post", "silver"]),
            ("lock=contact&", {"contact": None}, ["phone", "silver"]),
            ("lock=contact&pane=left&unchecked=yes&", {"contact": None}, ["phone", "silver"]),
            ("lock=tier&", {"tier": "gold"}, ["post", "silver"]),
        ]
        for i, (address, changes, stored) in enumerate(cases):
            with self.subTest(address=address, changes=changes):
                name = "P%s%d" % (self.token, i)
                form, answer = self.submit(address + "new=yes", **self.valid(name=name, **changes))
                self.assert_saved(answer)
                self.assertEqual(sql("SELECT contact, tier FROM %s WHERE name = %s" % (TABLE, quoted(name))), [stored])
        # A stored record keeps its group, as it did.
        record = self.add_record(contact="email", tier="gold")
        for address in ("pane=left&", "lock=tier&", "lock=contact&"):
            with self.subTest(address=address, record=record):
                form, answer = self.submit(address + "id=" + record, name="S" + self.token)
                self.assert_saved(answer)
                self.assertEqual(sql("SELECT contact, tier FROM %s WHERE id = %s" % (TABLE, record)), [["email", "gold"]])

    # ---- a record saved as shown ----

    def test_a_record_saved_as_shown_keeps_what_it_holds(self):
        """Opened and posted back as a browser posts it, each record keeps every column byte for
        byte; a field changed beside them is stored, and the others still keep theirs."""
        records = [
            {"name": "  Anne  ", "nickname": " x ", "notes": " padded ", "start_time": "25:00:00"},
            {"start_time": "-01:30:00", "contact": "fax", "agree": "yes", "tier": "tin"},
            {"contact": "Post", "agree": "ON", "subscribed": "YES", "shade": "Old", "colour": "Q"},
            # Values the checks would refuse if typed: too short, not alphanumeric, a long time.
            {"name": "A", "nickname": "Zo\u00eb!", "start_time": "838:59:59", "born": "0000-00-00"},
            # Empty and NULL columns (name and contact are required).
            {"nickname": None, "notes": "", "start_time": None, "agree": None, "colour": None, "shade": None,
             "subscribed": None, "born": None, "reference": None, "tier": None},
            {"nickname": "", "notes": None, "agree": "", "colour": "", "shade": "", "subscribed": "", "tier": ""},
        ]
        for values in records:
            with self.subTest(values=values):
                record = self.add_record(**values)
                before = self.row(record)
                client = ValuesClient(self.server)
                form, answer = self.submit("id=" + record, client)
                self.assert_saved(answer)
                self.assertEqual(self.row(record), before)
                # Changed beside them, the name is stored and the rest kept.
                form, answer = self.submit("id=" + record, client, name="Ch" + self.token)
                self.assert_saved(answer)
                before["name"] = "Ch" + self.token
                self.assertEqual(self.row(record), before)
        # A refused post shows the form again with the stored values as they were shown: put right,
        # it keeps them.
        record = self.add_record(name=" Bo ", start_time="-01:30:00", contact="fax", agree="yes")
        before = self.row(record)
        client = ValuesClient(self.server)
        form, answer = self.submit("id=" + record, client, born="31/02/2024")
        self.assert_refused(answer, "The date 'Born' is not in a valid format.<br>")
        answer = client.post(self.query("id=" + record), self.items(answer, born=""))[1]
        self.assert_saved(answer)
        self.assertEqual(self.row(record), before)

    def test_a_value_typed_is_still_judged(self):
        """A value that differs from what the form showed is checked, in a stored record and in a new
        one, also when it is what another record holds."""
        record = self.add_record(name="A", start_time="25:00:00", contact="fax", agree="yes")
        cases = [
            ({"name": "B"}, "The 'Name' text must be at least 2 characters in length.<br>"),
            ({"start_time": "25:00"}, "The time 'Start time' is not in a valid format.<br>"),
            ({"contact": "fax"}, offered_message("Contact")),
            ({"agree": "yes"}, offered_message("I agree")),
        ]
        for changes, message in cases:
            with self.subTest(changes=changes):
                before = self.row(record)
                form, answer = self.submit("id=" + record, **changes)
                self.assert_refused(answer, message)
                self.assertEqual(self.row(record), before)
                notes = "J%s%s" % (self.token, secrets.token_hex(2))
                form, answer = self.submit("new=yes", **dict(self.valid(notes=notes), **changes))
                self.assert_refused(answer, message)
                self.assertEqual(self.count("notes = " + quoted(notes)), "0")

    # ---- markup ----

    def test_a_read_only_row_names_its_own_input(self):
        record = self.add_record(reference="R<1>")
        for client, start in [(ValuesClient(self.server), "</td><td></td><td align='left'>"),
                              (ValuesClient(self.server, PHONE), "<br>")]:
            with self.subTest(start=start):
                form = client.get(self.query("id=" + record))[1]
                self.assertIn("Reference%s<span id='%s_2' class='gwatermark'>R&lt;1&gt;</span>"
                              % (start, self.ids["reference"]), form)
                # Rows the start-up hook makes read-only: each names its own.
                form = client.get(self.query("lock=tier&id=" + record))[1]
                self.assertEqual(form.count("<span id='%s_2' class='gwatermark'>" % self.ids["tier"]), 3)


class WriterInBothTools(unittest.TestCase):
    """The form writers, which interpreted pages have too: a page of one checkbox row, compiled and
    interpreted, through the front script."""

    @classmethod
    def setUpClass(cls):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forms_values_writers.norv")
        cls.both = PagesInBothTools(RUN_PHP, PROGRAMS, page, INTERPRETER, INCLUDE_DIRS, LANGUAGE_FILE).__enter__()
        cls.compiled, cls.interpreted = cls.both.compiled, cls.both.interpreted

    @classmethod
    def tearDownClass(cls):
        cls.both.__exit__()

    def test_a_checkbox_over_two_columns_quotes_its_attribute(self):
        box = "<input type='checkbox' id='box' name='box' checked>"
        text = "<input  type='text' class='finput' id='t' name='t' size='10' value='v'>"
        # the writer, its flags, a row it writes
        cases = [
            ("checkbox", 4 + 2048,
             "<td class='fprompt'>Agree</td><td valign='top' colspan='2' >" + box + " </td></tr>"),
            ("checkbox", 2048, "<tr><td colspan='2' ><table><tr><td valign='top'>" + box + "</td>"),
            # An input on a row of its own: the prompt's cell is closed first.
            ("text", 4 + 1024, "<tr><td valign='top' class='fprompt'>Text3</td></tr><tr><td>" + text + "</td></tr>"),
        ]
        for writer, flags, row in cases:
            with self.subTest(writer=writer, flags=flags):
                pages = []
                for server in (self.compiled, self.interpreted):
                    status, page = Client(server, PHONE).open_path(
                        "/run.php?file_to_run=forms_values_writers.exe&writer=%s&flags=%d" % (writer, flags))
                    self.assertEqual(status, 200, page[-300:])
                    pages.append(page)
                self.assertIn(row, pages[0])
                self.assertEqual(pages[1], pages[0])


class InBrowser:
    """Headless Chromium for a class of tests on a forms page (put before the page's case class)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        from chromium import Browser
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        super().tearDownClass()

    def save_in_browser(self, path, ids, **typed):
        """Opens the form at the path, sets the inputs of the typed fields (ids: field name -> input
        id) and saves it with its button."""
        b = self.browser
        b.open(self.server.url(path))
        for field, text in typed.items():
            b.evaluate("document.getElementById(%s).value = %s" % (json.dumps(ids[field]), json.dumps(text)))
        b.click("div.greenbuttondesktop")
        self.assertIn("Saved.", b.evaluate("document.body.innerText"))


class ValuesInBrowser(InBrowser, ValuesCase):
    """The values page in headless Chromium: line breaks as a browser posts them."""
    FORM = "kinds"

    def save(self, record, **typed):
        self.save_in_browser(PAGE + "&" + self.query("id=" + record), self.ids, **typed)

    def test_line_breaks_saved_as_shown_are_kept(self):
        """Notes with line feeds (posted as CR LF) and names holding a line feed (which a one-line
        input cannot carry) keep their bytes, saved unchanged or beside a change."""
        records = [
            {"name": "Ann\nLee", "nickname": "a\r\nb", "notes": "one\ntwo\n\nthree\n"},
            {"notes": "\nstarts with a line feed", "nickname": "\nx"},
            {"notes": "\r\nCR LF\rand CR\r\n"},
            {"notes": "\rstarts with a CR", "nickname": "\rx"},
            {"notes": "\r\rtwo CRs\r"},
        ]
        for values in records:
            with self.subTest(values=values):
                record = self.add_record(**values)
                before = self.row(record)
                self.save(record)
                self.assertEqual(self.row(record), before)
                self.save(record, born="01/02/2003")
                before["born"] = "2003-02-01"
                self.assertEqual(self.row(record), before)


if __name__ == "__main__":
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    RUN_PHP, PROGRAMS = args[0], os.path.abspath(args[1])
    INTERPRETER, INCLUDE_DIRS, LANGUAGE_FILE = (options.get(k) for k in ("interpreter", "include", "language"))
    unittest.main(argv=[sys.argv[0], "-v"] + args[2:])
