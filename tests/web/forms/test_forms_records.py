#!/usr/bin/env python3
"""Which record a form saves and which definitions the engine takes, through the records page
(forms_records_page.norv), web/run.php under PHP's built-in server and the real database server:
a save changes the one row its record id names, or nothing; a definition that would lose a typed
value or break its records is refused with a line in the server's log and a plain page; columns of
any name are written; a number the column would store as another is refused on its field; a page
that saves without validating stores what was posted.

usage: test_forms_records.py <run.php> <folder holding forms_records_page.exe> [test class or test ...]
Each test makes its own tables (quenby_forms_test.norv_records_<case>) and forms (norv_records_<case>),
named with a token of its run, and removes them at the end.
"""

import os
import secrets
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_forms_engine import NOT_OPEN, Client, SubmittedItems, html_ids, page_server, quoted, sql  # noqa: E402

RUN_PHP = PROGRAMS = None
PAGE = "/run.php?file_to_run=forms_records_page.exe"
REFUSED_DEFINITION = "This form cannot be used: its definition needs correcting.<br>"
NOT_ONE = "The record could not be saved: more than one record has its ID, so nothing was changed.<br>"
# The columns of screen_definition a test's rows give, in this order.
DEFINITION_COLUMNS = ("field_order", "field_name", "field_type", "screen_field_type", "screen_title", "validation_type",
                      "maximum_size", "default_value", "option_code", "lookup_table_table_name",
                      "lookup_table_code_field", "lookup_table_description_field", "dropdown_table_name",
                      "dropdown_table_field")


def field(name, kind="text", screen="text", title=None, **more):
    """One definition row: field name, field type, screen field type, title (the name capitalised)."""
    row = dict(field_name=name, field_type=kind, screen_field_type=screen,
               screen_title=title if title is not None else name.capitalize())
    row.update(more)
    return row


ID = field("id", "autoincrement", "noshow", "")


class RecordsCase(unittest.TestCase):
    """The records page served for one class of tests, its front script's log kept in a file."""

    @classmethod
    def setUpClass(cls):
        cls.token = secrets.token_hex(3)
        cls.folder = tempfile.mkdtemp(prefix="norv-forms-records-")
        cls.log = os.path.join(cls.folder, "server.log")
        cls.server = page_server(RUN_PHP, PROGRAMS, workers=4, log=cls.log)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def make(self, case, table, rows=(), fields=()):
        """The table norv_records_<case><token> (its column definitions, and rows of values as SQL
        texts) and the form of the same name (definition rows, see field); gives the case's name for
        the page. Both are removed when the test ends."""
        name = case + self.token
        full = "quenby_forms_test.norv_records_" + name
        self.addCleanup(sql, "DROP TABLE IF EXISTS " + full)
        self.addCleanup(sql, "DELETE FROM quenby_commondata.screen_definition WHERE form_name = "
                        + quoted("norv_records_" + name))
        sql("CREATE OR REPLACE TABLE %s (%s) CHARACTER SET utf8mb4" % (full, table))
        for row in rows:
            sql("INSERT INTO %s VALUES (%s)" % (full, row))
        for order, row in enumerate(fields):
            row = dict(row, field_order=10 * (order + 1))
            columns = [c for c in DEFINITION_COLUMNS if c in row]
            sql("INSERT INTO quenby_commondata.screen_definition (form_name, %s) VALUES (%s, %s)" % (
                ", ".join(columns), quoted("norv_records_" + name),
                ", ".join(quoted(str(row[c])) for c in columns)))
        return name

    def rows(self, case, columns, order="id"):
        return sql("SELECT %s FROM quenby_forms_test.norv_records_%s ORDER BY %s" % (columns, case, order))

    def open(self, client, case, query):
        status, body = client.open_path("%s&case=%s&%s" % (PAGE, case, query))
        self.assertEqual(status, 200, body[-300:])
        self.assertNotIn("Runtime error", body)
        return body

    def post(self, client, case, query, form, raw=(), **values):
        """Posts the page's form as a browser would, values replacing items by field name and raw
        items by their own name."""
        ids = html_ids("norv_records_" + case)
        items = dict(SubmittedItems(form).items)
        items.update((ids[k], v) for k, v in values.items())
        items.update(raw)
        status, body = client.post("case=%s&%s" % (case, query), list(items.items()), page=PAGE)
        self.assertNotIn("Runtime error", body)
        return body

    def submit(self, case, query, **values):
        """Opens the form and posts it; gives the answer."""
        client = Client(self.server)
        return self.post(client, case, query, self.open(client, case, query), **values)

    def log_tail(self, start):
        with open(self.log, "rb") as f:
            f.seek(start)
            return f.read().decode("utf-8", "replace")

    def log_size(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def assert_form_again(self, body, messages):
        self.assertIn("<div class='errors'>" + messages + "</div>", body)

    def assert_refused_page(self, body, start, reason):
        """A plain page for the visitor, and the reason on one line of the server's log."""
        self.assertTrue(body.endswith(REFUSED_DEFINITION), body[-300:])
        self.assertNotIn("<form", body)
        lines = [line for line in self.log_tail(start).split("\n") if "Forms: " in line]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(reason, lines[0])


class OneRecord(RecordsCase):
    """A save changes exactly the one row its record id names, or nothing."""

    # table, its rows, an id that names several rows (how many), an id that names one, and a row
    # that it names too
    TABLES = [
        ("keyed", "id INT, region VARCHAR(4), label VARCHAR(20), PRIMARY KEY (id, region)",
         ["1, 'EU', 'alpha'", "1, 'US', 'beta'", "2, 'EU', 'gamma'"], "1", 2, ["2", "EU"], "2, 'US', 'added'"),
        ("unkeyed", "id INT, label VARCHAR(20)", ["3, 'alpha'", "3, 'beta'", "4, 'gamma'"], "3", 2, ["4"],
         "4, 'added'"),
        ("texts", "id VARCHAR(10), label VARCHAR(20)",
         ["'7', 'alpha'", "'07', 'beta'", "'7.0', 'gamma'", "'+7', 'delta'", "'8', 'eps'"], "7", 4, ["8"],
         "'08', 'added'"),
    ]

    def test_a_save_changes_the_one_row_its_id_names_or_nothing(self):
        for kind, table, rows, several, count, one, added in self.TABLES:
            for unchecked in ("", "unchecked=yes&"):
                with self.subTest(kind, unchecked=unchecked):
                    case = self.make(kind + ("u" if unchecked else ""), table, rows, [ID, field("label")])
                    before = self.rows(case, "*", "label")
                    start = self.log_size()
                    # The form of an id that names several rows is not shown.
                    body = self.open(Client(self.server), case, "id=" + several)
                    self.assertTrue(body.endswith("More than one record has this ID<br><br><br>"), body[-300:])
                    self.assertIn("id = %s names %d rows" % (several, count), self.log_tail(start))
                    # One that names one row saves that row alone.
                    self.assertIn("Saved.", self.submit(case, unchecked + "id=" + one[0], label="changed"))
                    after = self.rows(case, "*", "label")
                    self.assertEqual([r for r in after if r not in before], [one + ["changed"]])
                    # A row of its id added while its form is open: the save writes nothing.
                    client = Client(self.server)
                    form = self.open(client, case, unchecked + "id=" + one[0])
                    sql("INSERT INTO quenby_forms_test.norv_records_%s VALUES (%s)" % (case, added))
                    before = self.rows(case, "*", "label")
                    self.assert_form_again(self.post(client, case, unchecked + "id=" + one[0], form,
                                                     label="again"), NOT_ONE)
                    self.assertEqual(self.rows(case, "*", "label"), before)


class Definitions(RecordsCase):
    """A definition that would lose a typed value or break every record is refused before any form is
    shown, with its reason in the server's log."""

    TABLE = "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), note VARCHAR(40)"

    def test_a_definition_the_engine_cannot_use_is_refused(self):
        # label, table, fields, query, reason in the log
        cases = [
            ("twice", self.TABLE, [ID, field("name"), field("name", title="Name again")], "new=yes",
             "the field name 'name' is on rows that are not one radio group"),
            ("readonlytwice", self.TABLE, [ID, field("note", screen="readonly"), field("note")], "id=1",
             "the field name 'note' is on rows that are not one radio group"),
            ("lettercase", self.TABLE, [ID, field("Name")], "new=yes",
             "the field 'Name' names the column 'name' of the table"),
            ("lettercasestored", self.TABLE, [ID, field("Name")], "id=1",
             "the field 'Name' names the column 'name' of the table"),
            ("nocolumn", self.TABLE, [ID, field("name"), field("again", "nostore", "text")], "id=1",
             "the field 'again' is no column of the table"),
            ("noid", "code INT, name VARCHAR(40)", [field("name")], "id=1", "has no column id"),
            ("nomatch", self.TABLE, [ID, field("name", validation_type="match:nosuch")], "new=yes",
             "the field 'name' must match the field 'nosuch', which the form does not have"),
            ("negative", self.TABLE, [ID, field("name", maximum_size="-1")], "new=yes",
             "the field 'name' has the maximum_size -1"),
        ]
        for label, table, fields, query, reason in cases:
            with self.subTest(label):
                case = self.make(label, table, ["1, 'Ann', 'kept'"] if "code" not in table else ["1, 'Ann'"], fields)
                start = self.log_size()
                self.assert_refused_page(self.open(Client(self.server), case, query), start, reason)

    def test_a_radio_group_and_a_nostore_field_of_a_new_record_are_taken(self):
        case = self.make("taken", self.TABLE, [], [
            ID, field("name", screen="radio", option_code="a"), field("name", screen="radio", title="", option_code="b"),
            field("again", "nostore", "text")])
        self.assertIn("Saved.", self.submit(case, "new=yes", name="b", again="x"))
        self.assertEqual(self.rows(case, "name"), [["b"]])


class ColumnNames(RecordsCase):
    def test_columns_named_as_words_of_sql_are_written_and_looked_up(self):
        codes = self.make("codes", "code VARCHAR(5) PRIMARY KEY, `desc` VARCHAR(20)", ["'G', 'Green'", "'R', 'Red'"])
        case = self.make("words", "id INT AUTO_INCREMENT PRIMARY KEY, `order` VARCHAR(20), `desc` VARCHAR(20), "
                         "`group` VARCHAR(5), `two words` INT", [], [
                             ID, field("order"), field("desc"), field("two words", "numeric", "numeric", "Two"),
                             field("group", screen="dropdown", lookup_table_table_name="norv_records_" + codes,
                                   lookup_table_code_field="code", lookup_table_description_field="desc",
                                   dropdown_table_name="norv_records_" + codes, dropdown_table_field="desc")])
        columns = "`order`, `desc`, `group`, `two words`"
        self.assertIn("Saved.", self.submit(case, "new=yes", order="first", desc="one", group="Red", **{"two words": "2"}))
        self.assertEqual(self.rows(case, columns), [["first", "one", "R", "2"]])
        record = self.rows(case, "id")[0][0]
        client = Client(self.server)
        form = self.open(client, case, "id=" + record)
        self.assertIn("<option selected value='Red'>Red</option>", form)
        self.assertIn("Saved.", self.post(client, case, "id=" + record, form, desc="two", group="Green"))
        self.assertEqual(self.rows(case, columns), [["first", "two", "G", "2"]])


class ChangedNumbers(RecordsCase):
    """A number the column would store as another value is refused on its field."""

    TABLE = "id INT AUTO_INCREMENT PRIMARY KEY, f FLOAT, d DOUBLE, v VARCHAR(40), s VARCHAR(5)"

    def test_a_number_the_column_changes_is_refused(self):
        case = self.make("numbers", self.TABLE, [], [
            ID, field("f", "numeric", "numeric"), field("d", "numeric", "numeric"), field("v", "numeric", "numeric")])

        def kept(title, value):
            return "The '%s' cannot be stored as typed: the table would keep %s.<br>" % (title, value)

        # field, typed, the message or None, what the column then holds
        cases = [
            ("f", "16777217", kept("F", "16777200"), None),
            ("f", "123456.789", kept("F", "123457"), None),
            ("f", "1.50", None, "1.5"),
            ("f", "0.1", None, "0.1"),
            ("d", "9007199254740993", kept("D", "9.007199254740992e15"), None),
            ("d", "9007199254740992", None, "9.007199254740992e15"),
            ("v", "007", kept("V", "7"), None),
            ("v", ".5", kept("V", "0.5"), None),
            ("v", "1.50", None, "1.50"),
            ("v", "1" * 41, "The 'V' cannot be more than 40 characters in length.<br>", None),
        ]
        for name, typed, message, stored in cases:
            with self.subTest(name=name, typed=typed):
                sql("DELETE FROM quenby_forms_test.norv_records_" + case)
                answer = self.submit(case, "new=yes", **{name: typed})
                if message:
                    self.assert_form_again(answer, message)
                    self.assertEqual(self.rows(case, "id"), [])
                else:
                    self.assertIn("Saved.", answer)
                    self.assertEqual(self.rows(case, name), [[stored]])

    def test_a_date_longer_than_its_text_column_is_refused_on_its_field(self):
        case = self.make("today", self.TABLE, [], [ID, field("s", "date", "date", default_value="TODAY")])
        self.assert_form_again(self.submit(case, "new=yes"), "The 'S' cannot be more than 5 characters in length.<br>")
        self.assertEqual(self.rows(case, "id"), [])


class UncheckedSave(RecordsCase):
    """A page that saves without validate_form stores what was posted."""

    def test_a_save_without_validation_stores_the_post(self):
        case = self.make("people", "id INT AUTO_INCREMENT PRIMARY KEY, d DATE, dd VARCHAR(5), n INT, t VARCHAR(20)",
                         ["19, '2020-01-02', 'L2', 7, 'abc'"], [
                             ID, field("d", "date", "date"), field("dd"), field("n", "numeric", "numeric"), field("t")])
        self.assertIn("Saved.", self.submit(case, "unchecked=yes&id=19", n="8", t="new"))
        self.assertIn("Saved.", self.submit(case, "unchecked=yes&new=yes", d="05/01/24", dd="N1", n="5", t="added"))
        self.assertEqual(self.rows(case, "id, d, dd, n, t"), [["19", "2020-01-02", "L2", "8", "new"],
                                                               ["20", "2024-01-05", "N1", "5", "added"]])


class NoLongerOpen(RecordsCase):
    def test_a_form_no_longer_open_shows_no_save_button(self):
        case = self.make("gone", "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40)", ["1, 'Ann'"],
                         [ID, field("name"), field("", "", "savebutton", "")])
        client = Client(self.server)
        form = self.open(client, case, "id=1")
        self.assertIn("greenbuttondesktop", form)
        # Posted with an instance the session does not hold: shown again with what was typed.
        shown = self.post(client, case, "id=1", form, raw={"form_instance": "0" * 32}, name="Bo")
        self.assert_form_again(shown, NOT_OPEN)
        self.assertIn("value='Bo'", shown)
        self.assertNotIn("greenbuttondesktop", shown)
        self.assertIn("This form can no longer be saved. Please open the record again.", shown)
        self.assertEqual(self.rows(case, "name"), [["Ann"]])


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
