#!/usr/bin/env python3
"""How a form saves, through its own test page (forms_saves_page.norv), the front script web/run.php
under PHP's built-in server and the real database server: a form is recorded as saved only with its
record, whatever its save hook does to the transaction; posts of one form take turns; a record
deleted while its save runs is not found; a password typed into a form whose definition was edited
since it was opened is never shown again or kept; a form shown without a table saves into none;
posts of forms dropped long ago push out no form still open; and a page's account without its
rights on form_saves gets a log line that names the cause.

usage: test_forms_saves.py <run.php> <folder holding forms_saves_page.exe> [test class or test ...]
The form norv_forms_saves and the tables quenby_forms_test.norv_forms_saves and
norv_forms_saves_journal come from tests/fixtures/db/23-forms-saves.sql. Rows the tests add carry a
token of their own, so two runs of the suite can share the server.
"""

import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_forms_engine as engine  # noqa: E402
from test_forms_engine import (ALREADY_SAVED, NOT_OPEN, SOCKET, Client, SubmittedItems, as_root, html_ids,  # noqa: E402
                               instance_of, quoted, sql)
from php_server import PhpServer  # noqa: E402
import web_driver  # noqa: E402

PAGE = "/run.php?file_to_run=forms_saves_page.exe"
REFUSED = "The record could not be saved. Please check the values and try again.<br>"
OUT_OF_RANGE = "The 'Quantity' must be a whole number from -2147483648 to 2147483647.<br>"


def saved_rows(instance):
    """The rows form_saves holds for a form instance."""
    return int(sql("SELECT COUNT(*) FROM quenby_commondata.form_saves WHERE instance_id = " + quoted(instance))[0][0])


def journal(mark):
    """The notes of the journal that end with this mark, in the order written."""
    return [r[0] for r in sql("SELECT note FROM quenby_forms_test.norv_forms_saves_journal WHERE note LIKE "
                              + quoted("% " + mark) + " ORDER BY id")]


def waiting_on(text):
    """The number of the server's connections running a statement that holds the text."""
    return int(sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND INFO LIKE "
                   + quoted("%" + text + "%"))[0][0])


def wait_until(condition, what, seconds=120):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            raise AssertionError("still waiting: " + what)
        time.sleep(0.05)


def locking_record(record):
    """The number of the server's connections waiting for or holding the lock of the record that
    a save takes before its hook."""
    return waiting_on("norv_forms_saves WHERE id = %s FOR UPDATE" % record)


class HeldLock:
    """A named lock of the server, held by a connection of the test's own for the length of a block:
    a page's save hook (GET hook=wait&hold=<name>) waits in it until the block ends; a post of a form
    whose turn it is (norv_forms_save_<instance>) waits for that turn."""

    def __init__(self, name=None):
        self.name = name or "norv_forms_saves_hold_" + secrets.token_hex(6)

    def __enter__(self):
        self.client = subprocess.Popen(
            ["mariadb", "--no-defaults", "--socket=" + SOCKET, "-u", engine.DB_USER, "-B", "-N", "--unbuffered"],
            env=dict(os.environ, MYSQL_PWD=engine.DB_PASSWORD), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            text=True)
        self.client.stdin.write("SELECT GET_LOCK('%s', 0);\n" % self.name)
        self.client.stdin.flush()
        assert self.client.stdout.readline().strip() == "1"
        return self

    def __exit__(self, *exc):
        self.client.stdin.close()
        self.client.wait(timeout=60)
        self.client.stdout.close()


class SavesCase(unittest.TestCase):
    """The save tests' page served for one class of tests, its front script's log kept in a file."""
    USER = None

    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids("norv_forms_saves")
        cls.token = secrets.token_hex(3)
        cls.folder = tempfile.mkdtemp(prefix="norv-forms-saves-")
        cls.log = os.path.join(cls.folder, "server.log")
        env = {"NORV_PROGRAMS_DIR": PROGRAMS, "NORV_PASS_ENV": "TZ NORV_DB_USER NORV_DB_PASSWORD"}
        if cls.USER:
            env.update(NORV_DB_USER=cls.USER[0], NORV_DB_PASSWORD=cls.USER[1])
        cls.server = PhpServer(RUN_PHP, env=env, workers=8, log=cls.log).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open(self, client, query):
        return client.open_path(PAGE + "&" + query)[1]

    def post(self, client, query, items):
        return client.post(query, items, page=PAGE)[1]

    def items(self, form, ids=None, **values):
        """The items a browser posts for the page's form; values replace items by field name."""
        ids = ids or self.ids
        items = dict(SubmittedItems(form).items)
        items.update((ids[k], v) for k, v in values.items())
        return list(items.items())

    def stored(self, where, columns="name, pin, quantity, zone"):
        return sql("SELECT %s FROM quenby_forms_test.norv_forms_saves WHERE %s ORDER BY id" % (columns, where))

    def add_record(self, name, **values):
        values = dict(name=name, pin="stored-pin", quantity="5", zone="north", **values)
        sql("INSERT INTO quenby_forms_test.norv_forms_saves (%s) VALUES (%s)"
            % (", ".join(values), ", ".join(quoted(v) for v in values.values())))
        return self.stored("name = " + quoted(name), "id")[0][0]

    def assert_form_again(self, body, messages):
        self.assertIn("<div class='errors'>" + messages + "</div>", body)
        self.assertNotIn("Saved.", body)


class FormSavesTest(SavesCase):
    def test_a_hook_that_ends_the_transaction_leaves_the_form_saved_only_with_its_record(self):
        """A save hook that commits (its own transaction, or a statement with an implicit commit)
        and then a record the table refuses: the form is not recorded as saved, and the post put
        right saves it once."""
        # the hook, the stored record's name (None: a new record), what the post has that the table
        # refuses, and the message it gets
        cases = [
            ("commit", None, {"name": "Taken"}, REFUSED),
            ("create", None, {"quantity": "99999999999"}, OUT_OF_RANGE),
            ("commit", "Stored", {"quantity": "-99999999999"}, OUT_OF_RANGE),
            ("create", "Stored", {"name": "Taken"}, REFUSED),
        ]
        taken = "Taken " + self.token
        self.add_record(taken)
        for k, (hook, stored, refused, message) in enumerate(cases):
            with self.subTest(hook=hook, stored=stored, refused=refused):
                mark = "%s-%d" % (self.token, k)
                name = "Hooked %s" % mark
                refused = {f: taken if v == "Taken" else v for f, v in refused.items()}
                if stored:
                    query = "id=" + self.add_record(name)
                else:
                    query = "new=yes"
                query += "&hook=%s&mark=%s" % (hook, mark)
                client = Client(self.server)
                form = self.open(client, query)
                instance = instance_of(form)
                shown = self.post(client, query, self.items(form, **dict({"name": name, "zone": "south"}, **refused)))
                self.assert_form_again(shown, message)
                self.assertEqual(saved_rows(instance), 0)
                # Put right, from the form shown again: saved, once.
                answer = self.post(client, query, self.items(shown, name=name, quantity="7"))
                self.assertIn("Saved.", answer)
                self.assertEqual(saved_rows(instance), 1)
                self.assertEqual(self.stored("name = " + quoted(name)), [[name, "stored-pin" if stored else "", "7",
                                                                          "south"]])
                # Sent once more, it is told so.
                again = self.post(client, query, self.items(shown, name=name, quantity="8"))
                self.assert_form_again(again, ALREADY_SAVED)
                self.assertEqual(self.stored("name = " + quoted(name), "quantity"), [["7"]])
                # What the committing hook wrote is its own: it stays, once for each post it ran in.
                self.assertEqual(journal(mark), ["hook " + mark] * 2 if hook == "commit" else [])

    def test_posts_of_one_form_at_once_save_it_once_and_commit_only_the_saving_pages_transaction(self):
        """Eight posts of one form at the same moment (the page run directly, with no front script to
        make a session's requests wait for each other), each page with a transaction of its own left
        open: the first to take the form's turn saves it, its hook holding the others back; each other
        waits, writes nothing and is told the form was saved, and its page's open transaction is left
        as it was (rolled back when the page ends), not committed by a save that never started."""
        program = os.path.join(PROGRAMS, "forms_saves_page.exe")
        for stored in (False, True):
            with self.subTest(stored=stored):
                mark = "%s-at-once-%d" % (self.token, stored)
                name = "At once " + mark
                with HeldLock() as hold:
                    get = [("hook", "wait"), ("hold", hold.name), ("journal", "yes"), ("mark", mark)]
                    get.append(("id", self.add_record(name)) if stored else ("new", "yes"))
                    opened = web_driver.run(program, web_driver.get_and_post_text(get=get))
                    form = opened.stdout.decode()
                    request = web_driver.get_and_post_text(
                        get=get, session=web_driver.parse_session(opened.session),
                        post=self.items(form, name=name, zone="posted"))
                    results = [None] * 8

                    def post(k):
                        results[k] = web_driver.run(program, request)

                    threads = [threading.Thread(target=post, args=(k,)) for k in range(len(results))]
                    for t in threads:
                        t.start()
                    # One page waits in its hook, the seven others for it, each in a statement that
                    # names the form's instance.
                    wait_until(lambda: waiting_on(hold.name) == 1, "the hook")
                    wait_until(lambda: waiting_on(instance_of(form)) == len(results) - 1, "the other posts")
                for t in threads:
                    t.join()
                saved = [r for r in results if r.status == 0 and b"Saved." in r.stdout]
                told = [r for r in results if r.status == 2 and
                        ("validation_errors", ALREADY_SAVED) in web_driver.parse_session(r.session)]
                self.assertEqual((len(saved), len(told)), (1, len(results) - 1),
                                 [(r.status, r.stdout[-200:]) for r in results])
                self.assertEqual(self.stored("name = " + quoted(name), "zone"), [["posted"]])
                self.assertEqual(journal(mark), ["page " + mark])

    def test_a_record_deleted_while_its_save_runs_is_not_found(self):
        """Another connection deletes the record while the save waits for its form's turn, or while a
        save hook that ended the save's transaction (and so let the record's lock go) waits: the page
        answers "ID not found", and nothing is recorded. One that deletes it while the save hook
        holds the record waits for the save, which is saved. A record saved with the values it holds
        already (an UPDATE that changes no row) is saved."""
        # where the save waits while the record is deleted: its form's turn, or its hook
        for k, waits in enumerate(("turn", "hook=commit", "hook=wait")):
            with self.subTest(waits=waits):
                name = "Deleted %s %d" % (self.token, k)
                mark = "%s-deleted-%d" % (self.token, k)
                record = self.add_record(name)
                client = Client(self.server)
                query = "id=%s&mark=%s" % (record, mark)
                hold = HeldLock()
                if waits != "turn":
                    query += "&%s&hold=%s" % (waits, hold.name)
                form = self.open(client, query)
                if waits == "turn":
                    hold = HeldLock("norv_forms_save_" + instance_of(form))
                answers, deleted = [], []
                statement = "DELETE FROM quenby_forms_test.norv_forms_saves WHERE id = " + record
                delete = threading.Thread(target=lambda: deleted.append(sql(statement)))
                with hold:
                    thread = threading.Thread(target=lambda: answers.append(
                        self.post(client, query, self.items(form, zone="moved"))))
                    thread.start()
                    wait_until(lambda: waiting_on(hold.name) == 1, "the save")
                    delete.start()
                    if waits == "hook=wait":
                        # A save whose hook holds the record holds the delete back until it ends.
                        wait_until(lambda: deleted or waiting_on(statement) == 1, "the delete")
                        self.assertEqual((deleted, waiting_on(statement)), ([], 1))
                    else:
                        delete.join()
                thread.join()
                delete.join()
                if waits == "hook=wait":
                    self.assertIn("Saved.", answers[0])
                else:
                    self.assertTrue(answers[0].endswith("ID not found<br><br><br>"), answers[0][-300:])
                self.assertEqual(saved_rows(instance_of(form)), 1 if waits == "hook=wait" else 0)
                self.assertEqual(self.stored("id = " + record), [])
                self.assertEqual(journal(mark), ["hook " + mark] if waits == "hook=commit" else [])
        # Unchanged: the UPDATE changes no row, and the form is saved.
        name = "Unchanged " + self.token
        record = self.add_record(name)
        form = self.open(client, "id=" + record)
        before = self.stored("id = " + record)
        self.assertIn("Saved.", self.post(client, "id=" + record, self.items(form)))
        self.assertEqual(saved_rows(instance_of(form)), 1)
        self.assertEqual(self.stored("id = " + record), before)

    def test_saves_of_one_record_take_turns_and_count_on_from_the_stored_value(self):
        """Two visitors save one record whose save hook counts on in quantity (5 stored): the first
        changes the name, and its hook waits; the second changes the zone meanwhile, and its save
        waits for the first to end before its hook runs. Both are saved, both changes stay, and
        quantity rose once for each save, the second hook having seen (in its field and with a
        SELECT of its own) what the first stored. While the first hook waits, saves of another
        record and of a new one are not held back."""
        mark = self.token + "-turns"
        name = "Turns " + mark
        record = self.add_record(name)
        other = self.add_record("Other " + mark)
        first, second = Client(self.server), Client(self.server)
        answers = {}

        def post(key, client, query, form, **values):
            answers[key] = self.post(client, query, self.items(form, **values))

        with HeldLock() as hold:
            waiting = "count=yes&mark=%s&hook=wait&hold=%s&id=%s" % (mark, hold.name, record)
            counting = "count=yes&mark=%s&id=%s" % (mark, record)
            forms = [self.open(first, waiting), self.open(second, counting)]
            threads = [threading.Thread(target=post, args=("first", first, waiting, forms[0]),
                                        kwargs={"name": name + " A"}),
                       threading.Thread(target=post, args=("second", second, counting, forms[1]),
                                        kwargs={"zone": "zone B"})]
            threads[0].start()
            wait_until(lambda: waiting_on(hold.name) == 1, "the first hook")
            threads[1].start()
            wait_until(lambda: "second" in answers or locking_record(record) == 1, "the second save")
            for query, values in (("id=" + other, {"zone": "other"}), ("new=yes", {"name": "New " + mark})):
                client = Client(self.server)
                self.assertIn("Saved.", self.post(client, query, self.items(self.open(client, query), **values)))
            self.assertNotIn("first", answers)
        for t in threads:
            t.join()
        self.assertIn("Saved.", answers["first"])
        self.assertIn("Saved.", answers["second"])
        self.assertEqual(journal(mark), ["saw 5 stored 5 " + mark, "saw 6 stored 6 " + mark])
        self.assertEqual(self.stored("id = " + record), [[name + " A", "stored-pin", "7", "zone B"]])
        self.assertEqual(self.stored("id = " + other, "zone"), [["other"]])

    def test_a_save_that_waits_for_its_record_longer_than_the_server_allows_saves_nothing(self):
        """While one save's hook holds the record, another visitor's post, on a page that waits at most
        a second for a locked row: it comes back with the general message, nothing of it written or
        recorded as saved, and the log line names the server's reason. Posted again once the first
        save ended, it is saved, counting on from what the first stored."""
        mark = self.token + "-timeout"
        name = "Timeout " + mark
        record = self.add_record(name)
        first, second = Client(self.server), Client(self.server)
        answers = []
        with HeldLock() as hold:
            waiting = "count=yes&mark=%s&hook=wait&hold=%s&id=%s" % (mark, hold.name, record)
            impatient = "count=yes&lockwait=1&mark=%s&id=%s" % (mark, record)
            forms = [self.open(first, waiting), self.open(second, impatient)]
            thread = threading.Thread(target=lambda: answers.append(
                self.post(first, waiting, self.items(forms[0], name=name + " A"))))
            thread.start()
            wait_until(lambda: waiting_on(hold.name) == 1, "the first hook")
            with open(self.log, "rb") as f:
                f.seek(0, os.SEEK_END)
                shown = self.post(second, impatient, self.items(forms[1], zone="zone B"))
                log = f.read().decode("utf-8", "replace")
            self.assert_form_again(shown, REFUSED)
            self.assertEqual(saved_rows(instance_of(forms[1])), 0)
            self.assertEqual(self.stored("id = " + record), [[name, "stored-pin", "5", "north"]])
            lines = [line for line in log.split("\n") if "MySQL query returned fail" in line]
            self.assertEqual(len(lines), 1, log[-2000:])
            self.assertIn("Lock wait timeout exceeded", lines[0])
        thread.join()
        self.assertIn("Saved.", answers[0])
        self.assertIn("Saved.", self.post(second, impatient, self.items(shown)))
        self.assertEqual(self.stored("id = " + record), [[name + " A", "stored-pin", "7", "zone B"]])
        self.assertEqual(journal(mark), ["saw 5 stored 5 " + mark, "saw 6 stored 6 " + mark])

    def test_a_form_shown_without_a_table_saves_into_none(self):
        """A new record's form whose page named no table when it showed it is bound to that: posted
        to a page that saves into a table, it is a form no longer open."""
        name = "Untabled " + self.token
        client = Client(self.server)
        form = self.open(client, "new=yes&untabled=yes")
        shown = self.post(client, "new=yes", self.items(form, name=name))
        self.assert_form_again(shown, NOT_OPEN)
        self.assertIn("value='%s'" % name, shown)
        self.assertEqual(self.stored("name = " + quoted(name)), [])
        self.assertEqual(saved_rows(instance_of(form)), 0)

    def test_posts_of_forms_no_longer_open_push_out_none_that_is(self):
        """52 forms opened in one session, then posted oldest first: the two the session dropped
        come back as no longer open, and each of the 50 it holds saves."""
        client = Client(self.server)
        forms = [self.open(client, "new=yes") for _ in range(engine.FORMS_KEPT + 2)]
        names = ["Many %s %02d" % (self.token, k) for k in range(len(forms))]
        for k, (form, name) in enumerate(zip(forms, names)):
            with self.subTest(form=k):
                answer = self.post(client, "new=yes", self.items(form, name=name))
                if k < 2:
                    self.assert_form_again(answer, NOT_OPEN)
                else:
                    self.assertIn("Saved.", answer)
        self.assertEqual([r[0] for r in self.stored("name LIKE " + quoted("Many %s %%" % self.token), "name")],
                         names[2:])
        self.assertLessEqual(client.session_items(), engine.FORMS_KEPT + 5)

    def test_a_password_posted_to_an_edited_definition_is_never_shown_or_kept(self):
        """A form opened, a password typed, and its definition edited before the post so that the
        password input's name is another field's now (a row added, a row removed) or it is no
        password any more: the post is no longer open, and the password is in neither the form
        shown again nor the session."""
        # what is done to the definition, and the field whose input the password was posted in
        edits = [
            ("row added", "INSERT INTO quenby_commondata.screen_definition (form_name, field_order, field_name, "
             "field_type, screen_field_type, screen_title, screen_field_columns) VALUES (%s, 15, 'age', 'text', "
             "'text', 'Age', 5)"),
            ("row removed", "DELETE FROM quenby_commondata.screen_definition WHERE form_name = %s AND "
             "field_name = 'name'"),
            ("password made text", "UPDATE quenby_commondata.screen_definition SET screen_field_type = 'text' "
             "WHERE form_name = %s AND field_name = 'pin'"),
        ]
        for k, (label, edit) in enumerate(edits):
            with self.subTest(label):
                suffix = "%s%d" % (self.token, k)
                form_name = "norv_forms_saves_" + suffix
                self.addCleanup(sql, "DELETE FROM quenby_commondata.screen_definition WHERE form_name = "
                                + quoted(form_name))
                sql("INSERT INTO quenby_commondata.screen_definition (form_name, field_order, field_name, field_type, "
                    "screen_field_type, screen_title, screen_field_columns, required) SELECT %s, field_order, "
                    "field_name, field_type, screen_field_type, screen_title, screen_field_columns, required FROM "
                    "quenby_commondata.screen_definition WHERE form_name = 'norv_forms_saves'" % quoted(form_name))
                password = "pw-%s-%d" % (self.token, k)
                name = "Edited %s %d" % (self.token, k)
                client = Client(self.server)
                query = "new=yes&form=" + suffix
                form = self.open(client, query)
                sql(edit % quoted(form_name))
                shown = self.post(client, query, self.items(form, name=name, pin=password, zone="typed zone"))
                self.assert_form_again(shown, NOT_OPEN)
                self.assertNotIn(password, shown)
                self.assertNotIn(password, client.session_text())
                # Sent again from the form shown again, the same.
                shown = self.post(client, query, self.items(shown, html_ids(form_name), zone="typed again"))
                self.assert_form_again(shown, NOT_OPEN)
                self.assertNotIn(password, shown + client.session_text())
                self.assertEqual(self.stored("name = " + quoted(name)), [])


class FormSavesRights(unittest.TestCase):
    """A page whose database account lacks a right on form_saves (an account of the test's own for
    each case): no form saves, the form comes back with the general message, and each log line
    names the table and the right the account lacks, also after a typed password."""

    def test_the_log_line_names_the_right_the_account_lacks(self):
        # the account's rights on form_saves, the server's words each log line holds
        cases = [("SELECT", "INSERT command denied to user"), ("INSERT", "SELECT command denied to user"),
                 (None, "SELECT command denied to user")]
        for rights, cause in cases:
            with self.subTest(rights=rights):
                user = "norv_saves_" + secrets.token_hex(4)
                password = secrets.token_hex(12)
                as_root("CREATE USER %s@'localhost' IDENTIFIED BY %s" % (quoted(user), quoted(password)))
                self.addCleanup(as_root, "DROP USER %s@'localhost'" % quoted(user))
                grants = ["SELECT ON quenby_commondata.screen_definition", "SELECT ON quenby_commondata.yes_no_lcase",
                          "SELECT, INSERT, UPDATE ON quenby_forms_test.norv_forms_saves"]
                if rights:
                    grants.append(rights + " ON quenby_commondata.form_saves")
                for grant in grants:
                    as_root("GRANT %s TO %s@'localhost'" % (grant, quoted(user)))
                case = type("Case", (SavesCase,), {"USER": (user, password)})
                case.setUpClass()
                self.addCleanup(case.tearDownClass)
                page = case()
                client = Client(case.server)
                name = "Rights %s" % user
                typed = "pw-" + secrets.token_hex(5)
                form = page.open(client, "new=yes")
                with open(case.log, "rb") as f:
                    f.seek(0, os.SEEK_END)
                    shown = page.post(client, "new=yes", page.items(form, name=name, pin=typed))
                    log = f.read().decode("utf-8", "replace")
                page.assert_form_again(shown, REFUSED)
                self.assertEqual(page.stored("name = " + quoted(name)), [])
                lines = [line for line in log.split("\n") if "MySQL query returned fail" in line]
                self.assertTrue(lines, log[-2000:])
                for line in lines:
                    self.assertIn("`quenby_commondata`.`form_saves`", line)
                    self.assertIn(cause, line)
                self.assertNotIn(typed, log + shown + client.session_text())


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], sys.argv[2]
    engine.RUN_PHP, engine.PROGRAMS = RUN_PHP, PROGRAMS
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
