#!/usr/bin/env python3
"""What a save keeps, through the kept-values page (forms_kept_page.norv), the front script web/run.php
under PHP's built-in server and the real database server: every value a column holds opens in its
form and, posted as shown, is not written at all (a DATETIME's date, a date with a zero day or month,
list values with blanks at either end, a code the lookup lacks, a custom field the engine writes as
a hidden input); a YEAR column takes only the numbers it keeps as they are; a save inside a save
writes nothing; what the start-up hook puts in the form and what the save hook sets is written;
visitors who change different fields of one record at once all keep their changes; and every repeat
of a saved form is told it was saved.

usage: test_forms_kept.py <run.php> <folder holding forms_kept_page.exe> [test class or test ...]
The forms norv_kept_kinds and norv_kept_sixteen and the table quenby_forms_test.norv_kept come from
tests/fixtures/db/25-forms-kept.sql. Rows the tests add carry names of their own, so two runs of the
suite can share the server.
"""

import os
import re
import secrets
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_forms_values import InBrowser, ValuesCase, ValuesClient  # noqa: E402
from test_forms_engine import (ALREADY_SAVED, SubmittedItems, html_ids, instance_of, page_server,  # noqa: E402
                               quoted, sql)

RUN_PHP = PROGRAMS = None
PAGE = "/run.php?file_to_run=forms_kept_page.exe"
TABLE = "quenby_forms_test.norv_kept"
COLUMNS = (["name", "born", "due", "made", "shade", "subscribed", "colour", "extra"]
           + ["c%02d" % k for k in range(1, 17)])
YEAR_MESSAGE = "The 'Made' must be a year from 1901 to 2155, or 0.<br>"


class KeptClient(ValuesClient):
    PAGE = PAGE


class KeptCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ids = {form: html_ids("norv_kept_" + form) for form in ("kinds", "sixteen")}
        cls.server = page_server(RUN_PHP, PROGRAMS, workers=8)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def add_record(self, **values):
        """A record with these values and a name of its own; gives its id."""
        values.setdefault("name", "K" + secrets.token_hex(5))
        sql("INSERT INTO %s (%s) VALUES (%s)" % (TABLE, ", ".join(values), ", ".join(
            "NULL" if v is None else quoted(v) for v in values.values())))
        return sql("SELECT id FROM %s WHERE name = %s" % (TABLE, quoted(values["name"])))[0][0]

    def row(self, record):
        """The record's columns as the bytes they hold (None for NULL)."""
        got = sql("SELECT %s FROM %s WHERE id = %s" % (", ".join("HEX(CONCAT(%s))" % c for c in COLUMNS), TABLE, record))[0]
        return {c: None if v is None else bytes.fromhex(v).decode() for c, v in zip(COLUMNS, got)}

    def items(self, form, form_name="kinds", **changes):
        """The items a browser posts for the form, changes replacing items by field name. A hidden
        input posts each line break as CR LF."""
        ids = self.ids[form_name]
        items = dict(SubmittedItems(form).items)
        if "extra" in ids:
            items[ids["extra"]] = re.sub(r"\r\n|\r|\n", "\r\n", items.get(ids["extra"], ""))
        items.update((ids[k], v) for k, v in changes.items())
        return list(items.items())

    def shown(self, form, field):
        return dict(SubmittedItems(form).items)[self.ids["kinds"][field]]

    def submit(self, query, client=None, **changes):
        """Opens the form, posts it with the changes; gives the form and the answer."""
        client = client or KeptClient(self.server)
        status, form = client.get(query)
        self.assertEqual(status, 200, form[-300:])
        self.assertNotIn("Runtime error", form)
        answer = client.post(query, self.items(form, **changes))[1]
        self.assertNotIn("Runtime error", answer)
        return form, answer

    messages = staticmethod(ValuesCase.messages)


class KeptValues(KeptCase):
    def test_every_date_a_column_holds_opens_and_a_save_as_shown_leaves_it(self):
        """A DATETIME's date shows as a date, a date with a zero day or month as it is stored; saved
        as shown, validated or not, each column keeps its bytes, and a date changed beside them is
        stored."""
        record = self.add_record()
        form, answer = self.submit("new=yes", born="05/04/1990", name="New " + record)
        self.assertEqual(self.messages(answer), "Saved.")
        made = sql("SELECT id FROM %s WHERE name = %s" % (TABLE, quoted("New " + record)))[0][0]
        self.assertEqual(self.row(made)["born"], "1990-04-05 00:00:00")
        # stored born, stored due, what the form shows for each
        cases = [
            ("1990-04-05 00:00:00", "2020-02-00", "05/04/1990", "2020-02-00"),
            ("1990-04-05 13:45:10", "2020-00-00", "05/04/1990", "2020-00-00"),
            ("2020-02-00 08:00:00", "0000-00-00", "2020-02-00 08:00:00", ""),
            (None, "1999-12-31", "", "31/12/1999"),
        ]
        for born, due, born_shown, due_shown in cases:
            for unchecked in ("", "unchecked=yes&"):
                with self.subTest(born=born, due=due, unchecked=unchecked):
                    record = self.add_record(born=born, due=due)
                    before = self.row(record)
                    form, answer = self.submit(unchecked + "id=" + record)
                    self.assertEqual((self.shown(form, "born"), self.shown(form, "due")), (born_shown, due_shown))
                    self.assertEqual(self.messages(answer), "Saved.")
                    self.assertEqual(self.row(record), before)
                    form, answer = self.submit(unchecked + "id=" + record, due="01/02/2003")
                    self.assertEqual(self.messages(answer), "Saved.")
                    before["due"] = "2003-02-01"
                    self.assertEqual(self.row(record), before)
        # A date3 row closes its prompt's cell.
        self.assertIn("<td valign='top' class='fprompt'>Due</td></tr><tr><td><input", form)

    def test_list_values_custom_fields_and_codes_saved_as_shown_keep_their_bytes(self):
        """Lists whose values have blanks at either end, a code the lookup lacks and a custom field
        that the engine writes as a hidden input: saved as shown, validated or not, every byte stays;
        a choice of the list is still stored as chosen."""
        records = [
            {"shade": "Red ", "subscribed": " yes", "colour": " G", "extra": " c "},
            {"shade": " Green", "subscribed": "no ", "colour": "G", "extra": "a\nb"},
            {"shade": "Red", "subscribed": "yes", "colour": "Q", "extra": "a\r\nb\rc"},
        ]
        for values in records:
            for unchecked in ("", "unchecked=yes&"):
                with self.subTest(values=values, unchecked=unchecked):
                    record = self.add_record(**values)
                    before = self.row(record)
                    form, answer = self.submit(unchecked + "id=" + record)
                    self.assertEqual(self.messages(answer), "Saved.")
                    self.assertEqual(self.row(record), before)
                    form, answer = self.submit(unchecked + "id=" + record, shade="Green", colour="Red")
                    self.assertEqual(self.messages(answer), "Saved.")
                    before.update(shade="Green", colour="R")
                    self.assertEqual(self.row(record), before)

    def test_a_year_column_takes_only_the_numbers_it_keeps(self):
        """A number field on a YEAR column: a number the column would store as another one, or refuse,
        gets the field's message and writes nothing; 0 and 1901 to 2155 are stored."""
        cases = [("12.50000", None), (".5", None), ("5.", None), (" 12 ", None), ("007", None), ("-0", None),
                 ("2156", None), ("-5", None), ("127", None), ("1900", None), ("2013.5", None),
                 ("2013", "2013"), ("1901", "1901"), ("2155", "2155"), ("0", "0000"), (" 1999 ", "1999")]
        for typed, stored in cases:
            for unchecked in ("", "unchecked=yes&"):
                with self.subTest(typed=typed, unchecked=unchecked):
                    record = self.add_record(made="1990")
                    form, answer = self.submit(unchecked + "id=" + record, made=typed)
                    self.assertEqual(self.messages(answer), "Saved." if stored else YEAR_MESSAGE)
                    self.assertEqual(self.row(record)["made"], stored or "1990")
        # Stored years are shown as the column gives them, and kept saved as shown.
        record = self.add_record(made="0000")
        form, answer = self.submit("id=" + record)
        self.assertEqual((self.shown(form, "made"), self.messages(answer), self.row(record)["made"]),
                         ("0000", "Saved.", "0000"))

    def test_a_save_inside_a_save_writes_nothing(self):
        """A save hook that calls the save again ends the page with a message that names it: the
        record and the form's save are not written."""
        record = self.add_record(c01="kept")
        before = self.row(record)
        for query in ("id=" + record, "new=yes"):
            with self.subTest(query=query):
                client = KeptClient(self.server)
                form = client.get("hook=again&" + query)[1]
                answer = client.post("hook=again&" + query, self.items(form, name="Again " + record))[1]
                self.assertIn("save_form_data_to_database was called from the save hook of the form it saves: "
                              "nothing was saved.", answer)
                self.assertNotIn("Saved.", answer)
                self.assertEqual(self.row(record), before)
                self.assertEqual(sql("SELECT COUNT(*) FROM %s WHERE name = %s" % (TABLE, quoted("Again " + record))),
                                 [["0"]])
                self.assertEqual(sql("SELECT COUNT(*) FROM quenby_commondata.form_saves WHERE instance_id = "
                                     + quoted(instance_of(form))), [["0"]])

    def test_visitors_who_change_different_fields_keep_every_change(self):
        """Two visitors open one record; the second saves a change first, then the first saves a
        change to another field: both stay. Sixteen visitors open one record and each changes its own
        column, all posting at once: all sixteen are saved and kept."""
        record = self.add_record(c01="one", c02="two")
        query = "form=sixteen&id=" + record
        first, second = KeptClient(self.server), KeptClient(self.server)
        forms = [first.get(query)[1], second.get(query)[1]]
        self.assertEqual(self.messages(second.post(query, self.items(forms[1], "sixteen", c01="south"))[1]), "Saved.")
        self.assertEqual(self.messages(first.post(query, self.items(forms[0], "sixteen", c02="9"))[1]), "Saved.")
        self.assertEqual((self.row(record)["c01"], self.row(record)["c02"]), ("south", "9"))

        record = self.add_record(**{"c%02d" % k: "old %d" % k for k in range(1, 17)})
        query = "form=sixteen&id=" + record
        clients = [KeptClient(self.server) for _ in range(16)]
        forms = [c.get(query)[1] for c in clients]
        answers = [None] * 16

        def post(k):
            items = self.items(forms[k], "sixteen", **{"c%02d" % (k + 1): "new %d" % (k + 1)})
            answers[k] = self.messages(clients[k].post(query, items)[1])

        threads = [threading.Thread(target=post, args=(k,)) for k in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(answers, ["Saved."] * 16)
        row = self.row(record)
        self.assertEqual([row["c%02d" % k] for k in range(1, 17)], ["new %d" % k for k in range(1, 17)])

    def test_values_the_start_up_hook_puts_in_the_form_are_saved(self):
        """A start-up hook that gives the empty fields of a new or a stored record a default (a text, a
        date, a list, a lookup list, a custom field the engine writes hidden): saved as shown, validated
        or not, and saved after a refused post shown again, each default is written; the fields whose
        column held a value keep it byte for byte."""
        hooked = {"due": "2003-02-01", "shade": "Green", "colour": "R", "extra": "hooked"}
        for unchecked in ("", "unchecked=yes&"):
            query = unchecked + "hook=prefill&"
            with self.subTest(record="new", unchecked=unchecked):
                name = "Prefilled " + secrets.token_hex(4)
                form, answer = self.submit(query + "new=yes", name=name)
                self.assertEqual(self.messages(answer), "Saved.")
                made = sql("SELECT id FROM %s WHERE name = %s" % (TABLE, quoted(name)))[0][0]
                self.assertEqual({c: self.row(made)[c] for c in hooked}, hooked)
            with self.subTest(record="stored, empty", unchecked=unchecked):
                record = self.add_record()
                expected = dict(self.row(record), **hooked)
                form, answer = self.submit(query + "id=" + record)
                self.assertEqual(self.messages(answer), "Saved.")
                self.assertEqual(self.row(record), expected)
            with self.subTest(record="stored, held", unchecked=unchecked):
                record = self.add_record(due="2020-02-00", shade=" Red", colour="Q", extra="kept")
                before = self.row(record)
                form, answer = self.submit(query + "id=" + record)
                self.assertEqual(self.messages(answer), "Saved.")
                self.assertEqual(self.row(record), before)
            with self.subTest(record="stored, refused post shown again", unchecked=unchecked):
                record = self.add_record()
                expected = dict(self.row(record), made="2000", **hooked)
                client = KeptClient(self.server)
                form = client.get(query + "id=" + record)[1]
                answer = client.post(query + "id=" + record, self.items(form, made="2156"))[1]
                self.assertEqual(self.messages(answer), YEAR_MESSAGE)
                answer = client.post(query + "id=" + record, self.items(answer, made="2000"))[1]
                self.assertEqual(self.messages(answer), "Saved.")
                self.assertEqual(self.row(record), expected)
        # A text column that is NULL, in a form of texts only.
        record = self.add_record(c02="two")
        client = KeptClient(self.server)
        query = "form=sixteen&hook=prefill&id=" + record
        form = client.get(query)[1]
        self.assertEqual(self.messages(client.post(query, self.items(form, "sixteen"))[1]), "Saved.")
        self.assertEqual((self.row(record)["c01"], self.row(record)["c02"]), ("prefilled", "two"))

    def test_a_value_the_save_hook_sets_is_written(self):
        """A save hook sets c02 to the value the form was opened with, after a second visitor changed
        it and c03: the hook's value is written, and the second visitor's change to c03 stays."""
        record = self.add_record(c02="by-hook", c03="three")
        hooked, plain = "form=sixteen&hook=set&id=" + record, "form=sixteen&id=" + record
        first, second = KeptClient(self.server), KeptClient(self.server)
        forms = [first.get(hooked)[1], second.get(plain)[1]]
        answer = second.post(plain, self.items(forms[1], "sixteen", c02="zzz", c03="second"))[1]
        self.assertEqual(self.messages(answer), "Saved.")
        answer = first.post(hooked, self.items(forms[0], "sixteen", c01="first"))[1]
        self.assertEqual(self.messages(answer), "Saved.")
        row = self.row(record)
        self.assertEqual((row["c01"], row["c02"], row["c03"]), ("first", "by-hook", "second"))

    def test_every_repeat_of_a_saved_form_is_told_it_was_saved(self):
        """One form posted eight times at once in one session (whose requests take turns): one post
        saves it, and each other is told the form was saved, with what it posted."""
        record = self.add_record(c01="storm")
        query = "form=sixteen&id=" + record
        client = KeptClient(self.server)
        form = client.get(query)[1]
        answers = [None] * 8

        def post(k):
            answers[k] = client.post(query, self.items(form, "sixteen", c01="storm %d" % k))[1]

        threads = [threading.Thread(target=post, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        messages = sorted(self.messages(a) for a in answers)
        self.assertEqual(messages, sorted([ALREADY_SAVED] * 7 + ["Saved."]), [a[-300:] for a in answers])
        saved = [k for k, a in enumerate(answers) if self.messages(a) == "Saved."][0]
        self.assertEqual(self.row(record)["c01"], "storm %d" % saved)


class KeptInBrowser(InBrowser, KeptCase):
    """The kept-values page in headless Chromium: list values with blanks at either end, a code the
    lookup lacks and a hidden custom field, posted as a browser posts them."""

    def save(self, query, **chosen):
        self.save_in_browser(PAGE + "&" + query, self.ids["kinds"], **chosen)

    def test_list_blanks_saved_as_shown_are_kept(self):
        records = [
            {"shade": "Red ", "subscribed": " yes", "colour": " G", "extra": " c "},
            {"shade": " Green ", "subscribed": "no ", "colour": "G ", "extra": "a\nb"},
        ]
        for values in records:
            for unchecked in ("", "unchecked=yes&"):
                with self.subTest(values=values, unchecked=unchecked):
                    record = self.add_record(**values)
                    before = self.row(record)
                    self.save(unchecked + "id=" + record)
                    self.assertEqual(self.row(record), before)
                    self.save(unchecked + "id=" + record, shade="Green")
                    before["shade"] = "Green"
                    self.assertEqual(self.row(record), before)


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
