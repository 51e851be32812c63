#!/usr/bin/env python3
"""The forms engine through its test page (forms_test_page.norv), the front script web/run.php
under PHP's built-in server and the real database server.

usage: test_forms_engine.py <run.php> <folder holding forms_test_page.exe> [test class or test ...]
The form norv_forms_test and the table quenby_forms_test.norv_forms_people come from
tests/fixtures/db/20-forms.sql, the forms of many sizes of forms_sizes_page.norv from
tests/fixtures/db/21-form-sizes.sql. Rows the tests add carry a token of their own, so two runs of the
suite (say the normal and the sanitizer build) can share the server.
"""

import datetime
import fcntl
import html
import html.parser
import http.cookiejar
import itertools
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from php_server import PhpServer  # noqa: E402
import web_driver  # noqa: E402

RUN_PHP = PROGRAMS = None
SOCKET = "/var/lib/mysql/mysql.sock"
DB_USER = os.environ.get("NORV_DB_USER") or "KQVBRT"
DB_PASSWORD = os.environ.get("NORV_DB_PASSWORD") or DB_USER
PAGE = "/run.php?file_to_run=forms_test_page.exe"
SIZES_PAGE = "/run.php?file_to_run=forms_sizes_page.exe"
# The forms of tests/fixtures/db/21-form-sizes.sql: <fields of their own><variant>.
SIZE_FORMS = ["%d%s" % (n, v) for n in (2, 5, 10, 20, 40, 80) for v in "abcd"]
# The forms a session keeps open at most; the least recently used are dropped.
FORMS_KEPT = 50
# The time a page with a body of many megabytes may run before the front script stops it.
PAGE_SECONDS = 400
NOT_OPEN = "This form is no longer open, so nothing was saved. Please open the record again.<br>"
NOT_SHOWN = "This form is no longer open. Please open the record again.<br>"
ALREADY_SAVED = "This form was already saved. Nothing was changed.<br>"
# How a refused statement's log line ends once a typed password was handed to the server.
WITHHELD = " (the server's message is withheld: the statement may carry a typed password)"
# The row under a password field of a form shown again after a post in which it was typed.
RETYPE = ("<tr><td></td><td></td><td><span class='gwatermark'>Please type the '%s' again: a password is not kept "
          "when a form comes back.</span></td></tr>")
PHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile Safari"


def sql(statement, user=DB_USER, password=DB_PASSWORD):
    """Rows of a statement run with the mariadb client, as lists of column texts (NULL as None)."""
    env = dict(os.environ, MYSQL_PWD=password) if password else dict(os.environ)
    # The server's root account is reached through the socket as the system's root.
    command = ["sudo", "-n"] if user == "root" and os.geteuid() != 0 else []
    done = subprocess.run(command + ["mariadb", "--no-defaults", "--socket=" + SOCKET, "-u", user, "-B", "-N",
                           "--default-character-set=utf8mb4", "-e", statement],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    rows = []
    for line in done.stdout.decode("utf-8").splitlines():
        rows.append([None if v == "NULL" else v.replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\")
                     for v in line.split("\t")])
    return rows


def definitions(order, form="norv_forms_test"):
    return [r[0] for r in sql("SELECT field_name FROM quenby_commondata.screen_definition "
                              "WHERE form_name = %s ORDER BY %s" % (quoted(form), order))]


def html_ids(form="norv_forms_test"):
    """field name -> "id<k>", k its last place in the server's field-name order."""
    return {name: "id%d" % k for k, name in enumerate(definitions("field_name", form))}


def quoted(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def escaped(text):
    """The text as the engine writes it into a page."""
    for raw, reference in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ('"', "&quot;"), ("'", "&#39;")):
        text = text.replace(raw, reference)
    return text


class SubmittedItems(html.parser.HTMLParser):
    """The items a browser submits for a page's form, unchanged: text and hidden inputs with their
    values, a password empty, checked radio buttons and checkboxes, each select's selected option
    (its value attribute, or without one its text with blanks stripped and collapsed), each
    textarea's text."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.items, self.select, self.option, self.textarea = [], None, None, None
        # Every choice offered: name -> [(what the option posts, its text, selected)] of each
        # select, and name -> [(value, checked)] of each radio group.
        self.selects, self.radios = {}, {}
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and "name" in a:
            kind = a.get("type", "text")
            if kind == "radio":
                self.radios.setdefault(a["name"], []).append((a.get("value"), "checked" in a))
            if kind not in ("radio", "checkbox") or "checked" in a:
                self.items.append((a["name"], a.get("value") or ("on" if kind == "checkbox" else "")))
        elif tag == "select":
            self.select = [a["name"], None, None]
        elif tag == "option":
            self.option = ["selected" in a, "", a.get("value")]
        elif tag == "textarea":
            self.textarea = [a["name"], ""]

    def handle_data(self, data):
        if self.option is not None:
            self.option[1] += data
        elif self.textarea is not None:
            self.textarea[1] += data

    def handle_endtag(self, tag):
        if tag == "option":
            text = self.option[2] if self.option[2] is not None else " ".join(self.option[1].split())
            self.selects.setdefault(self.select[0], []).append((text, self.option[1], self.option[0]))
            if self.select[1] is None:
                self.select[1] = text
            if self.option[0]:
                self.select[2] = text
            self.option = None
        elif tag == "select":
            self.items.append((self.select[0], self.select[2] if self.select[2] is not None else self.select[1]))
            self.select = None
        elif tag == "textarea":
            self.items.append((self.textarea[0], self.textarea[1][1:] if self.textarea[1][:1] == "\n"
                               else self.textarea[1]))
            self.textarea = None


def instance_of(form):
    """The form instance that a page's form carries."""
    return dict(SubmittedItems(form).items).get("form_instance", "")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class Client:
    """One browser with its own cookie jar; it follows the page's redirects as a browser does."""

    def __init__(self, server, user_agent="norv-forms-test"):
        self.server = server
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar))
        self.no_redirect = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar), NoRedirect)
        self.user_agent = user_agent

    def session_items(self):
        """The number of items in this visitor's session."""
        return int(re.search(r"norv_items\|a:(\d+):", self.session_text()).group(1))

    def session_text(self):
        """This visitor's session as the front script keeps it on disk."""
        cookie = [c.value for c in self.jar if c.name == "norv_session"]
        with open(os.path.join(self.server.sessions, "sess_" + cookie[0]), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def get(self, query):
        return self._open(PAGE + "&" + query, None)

    def post(self, query, items, page=PAGE):
        return self._open(page + "&" + query, urllib.parse.urlencode(items).encode())

    def submit(self, query, items, page=PAGE):
        """Opens the page's form and posts the items in it, as a visitor who fills the form does."""
        status, form = self._open(page + "&" + query, None)
        return self.post(query, list(items) + [("form_instance", instance_of(form))], page)

    def post_held(self, query, items):
        """Posts the items, and answers the address the page sends the visitor to, not following it."""
        request = urllib.request.Request(self.server.url(PAGE + "&" + query), headers={"User-Agent": self.user_agent},
                                         data=urllib.parse.urlencode(items).encode())
        try:
            with self.no_redirect.open(request, timeout=PAGE_SECONDS + 60) as r:
                raise AssertionError("not sent on: %d %s" % (r.status, r.read()[-300:]))
        except urllib.error.HTTPError as e:
            return e.headers["Location"]

    def open_path(self, path):
        return self._open(path, None)

    def _open(self, path, data):
        request = urllib.request.Request(self.server.url(path), data=data, headers={"User-Agent": self.user_agent})
        try:
            with self.opener.open(request, timeout=PAGE_SECONDS + 60) as r:
                return r.status, r.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode("utf-8", "replace")


def page_server(run_php, programs, workers=1, log=None, max_body=None):
    """PHP's built-in server for the test page, which takes its database account from the settings;
    max_body raises the front script's limit on a request's body (and PHP's own), and the time a page
    may take: a page reading a body of many megabytes in the sanitized build on a busy machine takes
    longer than the default 30 seconds (one of 17 MB takes about 90 seconds there with nothing else
    running, more beside the rest of the suite)."""
    env = {"NORV_PROGRAMS_DIR": programs, "NORV_PASS_ENV": "TZ NORV_DB_USER NORV_DB_PASSWORD"}
    ini = {}
    if max_body:
        env["NORV_MAX_BODY"] = str(max_body)
        env["NORV_TIME_LIMIT"] = str(PAGE_SECONDS)
        ini["post_max_size"] = str(2 * max_body)
    return PhpServer(run_php, env=env, ini=ini, workers=workers, log=log)


class FormsPageCase(unittest.TestCase):
    """The test page served for one class of tests, with what they share."""

    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids()
        cls.token = secrets.token_hex(3)
        cls.server = page_server(RUN_PHP, PROGRAMS, workers=8)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def field(self, name):
        return self.ids[name]

    def assert_rows(self, body, rows):
        for row in rows:
            self.assertIn(row, body)

    def valid_post(self, record_name, **changes):
        """The items of a valid new record named record_name; changes replace items by field name."""
        values = {"id": "", "name": record_name, "code": "abc9", "born": "05/03/2024", "amount": "", "quantity": "-3",
                  "start_time": "08:15:00", "visit": "", "expires": "31/12/2030", "colour": "Yellow & gold",
                  "subscribed": "yes", "contact": "post", "size": "", "priority": "Low", "shift": "night",
                  "agree": "on", "secret": "pw-one", "secret_again": "pw-one", "reference": "NEW", "owner": "web",
                  "checked_by": "nobody", "rating": "5", "country": "Spain", "notes": "first\nsecond \\ end",
                  "remarks": "", "follow_up": ""}
        values.update(changes)
        return [("posted", "yes")] + [(self.field(k), v) for k, v in values.items()]

    def stored(self, where, columns):
        return sql("SELECT " + columns + " FROM quenby_forms_test.norv_forms_people WHERE " + where)

    def add_record(self, **changes):
        """A complete record of the test form, named with this run's token; returns its id."""
        values = {"name": "R " + secrets.token_hex(4), "code": "D1", "born": "2021-04-05", "amount": "12.50",
                  "quantity": "3", "start_time": "08:30:00", "visit": None, "expires": "2030-01-31", "colour": "R",
                  "subscribed": "yes", "contact": "post", "size": "L", "priority": "high", "shift": "day",
                  "agree": "on", "secret": "pw", "secret_again": None, "reference": "R-7", "owner": "fixture",
                  "checked_by": "Kim", "rating": "4", "country": "Spain", "notes": "line one\nline two",
                  "remarks": "r", "follow_up": "2024-02-29", "date_format": None}
        values.update(changes)
        sql("INSERT INTO quenby_forms_test.norv_forms_people (%s) VALUES (%s)" % (
            ", ".join(values), ", ".join("NULL" if v is None else quoted(v) for v in values.values())))
        return self.stored("name = " + quoted(values["name"]), "id")[0][0]

    def items_of(self, form, **changes):
        """The items a browser posts for the page's form, the password typed again; changes replace
        items by field name."""
        items = dict(SubmittedItems(form).items)
        typed = {"secret": "pw", "secret_again": "pw"}
        typed.update(changes)
        items.update((self.field(k), v) for k, v in typed.items())
        return list(items.items())

    def post_unchanged(self, record, client=None, **changes):
        """Opens the record and posts its form back as a browser would, the password typed again;
        changes replace items by field name."""
        client = client or Client(self.server)
        status, body = client.get("id=" + record)
        self.assertEqual(status, 200, body)
        return body, client.post("id=" + record, self.items_of(body, **changes))[1]

    def assert_refused(self, body, messages, where):
        """The form came back with exactly these messages, and nothing was stored."""
        self.assertIn("<div class='errors'>" + messages + "</div>", body)
        for text in ("Runtime error", "INSERT", "UPDATE", "MySQL"):
            self.assertNotIn(text, body)
        self.assertEqual(self.stored(where, "COUNT(*)"), [["0"]])



class FormsEngineTest(FormsPageCase):
    # ---- a new record ----

    def test_new_record_page_writes_each_kind_of_row(self):
        status, body = Client(self.server).get("new=yes")
        self.assertEqual(status, 200, body)
        f = self.field
        today = datetime.date.today().strftime("%d/%m/%Y")
        # The form carries its instance, an unguessable id, before its fields.
        instance = instance_of(body)
        self.assertRegex(instance, "^[0-9a-f]{32}$")
        self.assertNotEqual(instance, instance_of(Client(self.server).get("new=yes")[1]))
        self.assert_rows(body, [
            "<input type='hidden' name='posted' id='posted' value='yes'>\n<input type='hidden' name='form_instance' "
            "id='form_instance' value='%s'>\n<input type='hidden' name='%s' id='%s'>" % (instance, f("id"), f("id")),
            "<tr></tr><tr><td colspan='3' style='fprompt'><b>Person</b> details</td></tr>",
            "<tr><td valign='top' class='fprompt'>Name</td><td valign='middle'><font color='#AAAAAA'> *</font></td>"
            "<td><input  type='text' class='finput' id='{0}' name='{0}' size='30' value='Anne'><span class='gwatermark' "
            "style='padding-left: 8px'>as on the passport</span></td></tr>".format(f("name")),
            "<tr><td valign='top' class='fprompt'>Born</td><td valign='middle'><font color='#AAAAAA'> *</font></td>"
            "<td><input  type='text' class='finput' id='{0}' name='{0}' size='10' value='{1}'></td></tr>"
            .format(f("born"), today),
            "<tr><td valign='top' class='fprompt'>Quantity</td></tr><tr><td><input  type='text' class='finput' id='{0}' "
            "name='{0}' size='6' value=''></td></tr>".format(f("quantity")),
            "<tr><td  class='fprompt'>Colour</td><td></td><td><select class='finput' id='{0}' name='{0}'><option>"
            "</option><option value='Green'>Green</option><option value='Red'>Red</option><option value='Yellow &amp; "
            "gold'>Yellow &amp; gold</option></select></td></tr>"
            .format(f("colour")),
            "<tr><td  class='fprompt'>Subscribed</td><td></td><td><select class='finput' id='{0}' name='{0}'><option>"
            "</option><option value='yes'>yes</option><option selected value='no'>no</option></select></td></tr>"
            .format(f("subscribed")),
            "<input type='radio' id='{0}:phone' name='{0}' value='phone' checked>".format(f("contact")),
            "<input type='radio' id='{0}:email' name='{0}' value='email' >".format(f("contact")),
            "<input type='radio' id='{0}:Low' name='{0}' value='Low' >".format(f("priority")),
            # radio4 keeps "on" as the value of its marked row: no button of the group is checked.
            "<input type='radio' id='{0}:night' name='{0}' value='night' >".format(f("shift")),
            "<tr><td valign='top' class='fprompt'>I agree</td><td><font color='#AAAAAA'></font></td><td>"
            "<input type='checkbox' id='{0}' name='{0}' ></td></tr>".format(f("agree")),
            "<tr></tr><tr><td>&nbsp;</td></tr><tr><td><span class='fprompt'>Secret</span></td><td><font "
            "color='#AAAAAA'>*</font></td><td><input  type='password' class='finput' id='{0}' name='{0}' size='12' "
            "value=''></td></tr>\n".format(f("secret")),
            "<tr><td valign='top' class='fprompt'>Reference</td><td></td><td align='left'><span id='{0}_2' "
            "class='gwatermark'>NEW</span></td></tr><input type='hidden' name='{0}' id='{0}' value='NEW'>\n"
            "<input type='hidden' name='{1}' id='{1}' value='web'>\n"
            .format(f("reference"), f("owner")),
            "<tr><td valign='top'><br><span class='fprompt'>Checked by</span><br><span class='gwatermark'>nobody"
            "</span></td></tr><input type='hidden' name='{0}' id='{0}' value='nobody'>\n".format(f("checked_by")),
            # The custom row is the hook's; its value travels hidden after the pane's last row.
            "<tr><td class='fprompt'>Rating</td><td></td><td>rating 3 of 5</td></tr><tr><td></td><td></td><td "
            "align='left'><br><div onclick=\"document.forms.form1.submit()\" class='greenbuttondesktop' "
            "style='line-height: 25px; min-width: 68px;' align='center'>Save</div></td></tr><tr></tr><tr><td>&nbsp;"
            "</td></tr><input type='hidden' name='{0}' id='{0}' value='3'>\n</table></td><td valign='top'><table>"
            .format(f("rating")),
            # The right pane: dropdowns, dates and textareas get autofocus there.
            "<table><tr><td  class='fprompt'>Country</td><td></td><td><select autofocus class='finput' id='{0}' "
            "name='{0}'><option></option><option value='Austria'>Austria</option><option value='France'>France</option>"
            "<option value='Spain'>Spain</option>"
            "</select></td></tr>".format(f("country")),
            "<tr><td class='fprompt'>Notes</td><td><font color='#AAAAAA'></font></td><td><textarea autofocus id='{0}' "
            "name='{0}' class='finput' rows='4' cols = '40'></textarea></td></tr>".format(f("notes")),
            "<tr><td class='fprompt'><br>Remarks<font color='#AAAAAA'></font><br><textarea  id='{0}' name='{0}' "
            "class='finput' rows='2' cols = '30'></textarea></td></tr>".format(f("remarks")),
            "<input autofocus type='text' class='finput' id='{0}' name='{0}' size='10' value=''>".format(f("follow_up")),
        ])
        # Rows come in field order; one radio group shares one html id.
        positions = [body.index("id='%s" % f(name)) for name in ["name", "code", "born", "amount", "quantity",
                                                                  "start_time", "visit", "expires", "colour"]]
        self.assertEqual(positions, sorted(positions))
        self.assertEqual(body.count("name='%s'" % f("contact")), 3)

    def test_low_resolution_layout(self):
        status, body = Client(self.server, PHONE).get("new=yes")
        self.assertEqual(status, 200, body)
        self.assert_rows(body, [
            "<tr><td valign='top' class='fprompt'>Reference<br><span id='%s_2' class='gwatermark'>NEW</span>"
            "</td></tr>" % self.field("reference"),
            "<tr><td colspan='3' align='center'><br><br><div onclick=\"document.forms.form1.submit()\" "
            "class='greenbuttonmobile'",
            "<textarea autofocus id='{0}' name='{0}' style='width: 95%' class='finput' rows='3' >".format(
                self.field("notes")),
        ])

    # ---- validation ----

    def test_invalid_post_keeps_messages_values_and_flags_in_the_session(self):
        client = Client(self.server)
        password = "pw-" + self.token
        notes = "</textarea>\nC:\\dir\\new"
        # Other tests add rows meanwhile: this post's are told by its remarks.
        status, body = client.submit("new=yes", self.valid_post(
            "Forbidden", code="'><script>", born="31/02/2024", amount="1e5", quantity="12.5", expires="  ",
            contact="", priority="", secret=password, secret_again="other", notes=notes, remarks="r-" + self.token))
        self.assertEqual(status, 200, body)
        messages = (
            "The 'Code' cannot be more than 8 characters in length.<br>"
            "Code is in an invalid format. The field can only contain letters and digits.<br>"
            "The date 'Born' is not in a valid format.<br>"
            "Amount is in an invalid format. The field can only contain digits and a decimal point.<br>"
            "Quantity is in an invalid format. The field can only contain digits.<br>"
            "You must enter the 'Expires'<br>"
            "You must select a value for the 'Contact'.<br>"
            "You must select a value for the 'Priority'.<br>"
            "The value entered in the 'Secret again' field must match the value entered in the 'Secret' field.<br>"
            "The name 'Forbidden' is not allowed.<br>")
        self.assertIn("<div class='errors'>" + messages + "</div>", body)
        f = self.field
        self.assert_rows(body, [
            # The hook's flag, the built-in checks' flags, and the values back as text.
            "class='fprompt_error'>Name</td>",
            "class='finput_error' id='{0}' name='{0}' size='10' value='&#39;&gt;&lt;script&gt;'>".format(f("code")),
            "class='finput_error' id='{0}' name='{0}' size='10' value='31/02/2024'>".format(f("born")),
            "class='finput_error' id='{0}' name='{0}' size='12' value='1e5'>".format(f("amount")),
            "class='finput_error' id='{0}' name='{0}' size='10' value=''>".format(f("expires")),
            "<td class='fprompt_error'>Contact</td>",
            "class='finput' id='{0}' name='{0}' size='8' value='08:15:00'>".format(f("start_time")),
            "<span class='fprompt_error'>Secret again</span>",
            "<textarea autofocus id='{0}' name='{0}' class='finput' rows='4' cols = '40'>{1}</textarea>"
            .format(f("notes"), html.escape(notes, quote=False)),
        ])
        self.assertNotIn("<script>", body)
        self.assertNotIn(password, body)
        self.assertNotIn(password, client.session_text())
        self.assertEqual(self.stored("remarks = " + quoted("r-" + self.token), "COUNT(*)"), [["0"]])

    def test_single_checks(self):
        """One field changed from a valid post: the messages it gets, exactly and in check order."""
        cases = [
            ({"name": "A"}, "The 'Name' text must be at least 2 characters in length.<br>"),
            ({"name": "x" * 21}, "The 'Name' cannot be more than 20 characters in length.<br>"),
            ({"name": "   "}, "You must enter the 'Name'<br>"),
            ({"amount": "."}, "Amount is in an invalid format. The field can only contain digits and a decimal point.<br>"),
            ({"amount": "-"}, "Amount is in an invalid format. The field can only contain digits and a decimal point.<br>"),
            ({"amount": "1.2.3"}, "Amount is in an invalid format. The field can only contain digits and a decimal point.<br>"),
            ({"quantity": "-3.0"}, "Quantity is in an invalid format. The field can only contain digits.<br>"),
            ({"code": "Zo\u00eb"}, "Code is in an invalid format. The field can only contain letters and digits.<br>"),
            ({"born": "5/3/2024"}, "The date 'Born' is not in a valid format.<br>"),
            ({"secret": "Same", "secret_again": "same"},
             "The value entered in the 'Secret again' field must match the value entered in the 'Secret' field.<br>"),
            ({"secret": "", "secret_again": ""}, "You must enter the 'Secret'<br>"),
        ]
        for changes, messages in cases:
            with self.subTest(changes=changes):
                status, body = Client(self.server).submit("new=yes", self.valid_post("Check", **changes))
                self.assertIn("<div class='errors'>" + messages + "</div>", body)

    def test_a_match_rule_naming_no_field_ends_the_page(self):
        """Refused when the form is loaded: shown or posted, the page says only that the form cannot be
        used (the reason is for the log, see test_forms_records.py)."""
        for query, items in (("new=yes&form=bad_match", None), ("new=yes&form=bad_match", [("posted", "yes")])):
            client = Client(self.server)
            status, body = client.post(query, items) if items else client.get(query)
            self.assertTrue(body.endswith("This form cannot be used: its definition needs correcting.<br>"),
                            body[-200:])
            self.assertNotIn("<form", body)

    def test_a_hook_flag_alone_leaves_the_form_valid(self):
        name = "Flag " + self.token
        status, body = Client(self.server).submit("new=yes", self.valid_post(name, code="FLAG"))
        self.assertIn("Saved.", body)
        self.assertEqual(self.stored("name = '%s'" % name, "code"), [["FLAG"]])

    # ---- saving ----

    def test_valid_post_stores_one_row_and_clears_the_session_values(self):
        client = Client(self.server)
        name = "Zoë O'Hara " + self.token
        status, body = client.submit("new=yes", self.valid_post(name))
        self.assertEqual(status, 200, body)
        self.assertIn("Saved.<br>", body)
        rows = self.stored("name = '%s'" % name.replace("'", "''"),
                           "code, born, amount, quantity, start_time, visit, expires, colour, subscribed, contact, "
                           "size, priority, shift, agree, secret, secret_again, reference, owner, rating, country, "
                           "notes, remarks, follow_up")
        self.assertEqual(rows, [["abc9", "2024-03-05", None, "-3", "08:15:00", None, "2030-12-31", "Y", "yes", "post",
                                 "", "Low", "night", "on", "pw-one", None, "NEW", "saved by forms test", "5", "Spain",
                                 "first\nsecond \\ end", "", None]])
        # The values kept for a redisplay are empty now, and the page does not say the save failed.
        status, body = client.get("new=yes&again=yes")
        self.assertIn("id='{0}' name='{0}' size='30' value=''>".format(self.field("name")), body)
        self.assertIn("<div class='errors'>" + NOT_SHOWN + "</div>", body)
        self.assertNotIn(self.token, client.session_text())

    def test_a_password_too_long_for_its_column_is_refused_without_showing_it(self):
        password = "pw" + self.token + "x" * 50
        client = Client(self.server)
        status, body = client.submit("new=yes", self.valid_post("Long " + self.token, secret=password,
                                                              secret_again=password))
        self.assertIn("<div class='errors'>The 'Secret' cannot be more than 40 characters in length.<br></div>", body)
        self.assertIn("<span class='fprompt_error'>Secret</span>", body)
        self.assertNotIn(password[:20], body)
        self.assertNotIn(password[:20], client.session_text())
        self.assertEqual(self.stored("name = 'Long %s'" % self.token, "COUNT(*)"), [["0"]])

    def test_a_form_shown_again_asks_for_each_password_typed(self):
        """A refused post keeps no password: the form shown again says, by each password field that
        was typed, that it must be typed again, also after a later post that left it empty."""
        f = self.field
        client = Client(self.server)
        name = "Retype " + self.token
        shown = client.submit("new=yes", self.valid_post(name, born="31/02/2024", pin="k-5" + self.token))[1]
        self.assertIn("The date 'Born' is not in a valid format.", shown)
        typed = [("secret", "Secret", 12), ("secret_again", "Secret again", 12), ("pin", "PIN", 6)]
        for field, title, size in typed:
            self.assertIn("id='{0}' name='{0}' size='{1}' value=''></td></tr>\n".format(f(field), size) + RETYPE % title,
                          shown)
        self.assertNotIn(RETYPE % "Memorable date", shown)
        self.assertNotIn("k-5" + self.token, shown + client.session_text())
        # Put right but the passwords left empty: refused again, and each is still asked for.
        shown = client.post("new=yes", self.items_of(shown, born="05/03/2024", secret="", secret_again=""))[1]
        self.assertIn("<div class='errors'>You must enter the 'Secret'<br></div>", shown)
        for field, title, size in typed:
            self.assertIn(RETYPE % title, shown)
        self.assertEqual(self.stored("name = " + quoted(name), "COUNT(*)"), [["0"]])
        # A form opened afresh asks for nothing.
        self.assertNotIn("gwatermark'>Please type", client.get("new=yes")[1])

    def test_an_id_no_integer_holds_names_no_record(self):
        """Nothing a visitor sends stops the page with a run-time error: an id beyond the integers the
        engine holds names no record, in the address that shows a form again too."""
        client = Client(self.server)
        form = client.get("new=yes")[1]
        for record_id in ("99999999999999999999", "-99999999999999999999", "9223372036854775808",
                          "9223372036854775807"):
            with self.subTest(record_id=record_id):
                query = "id=" + urllib.parse.quote(record_id)
                status, shown = client.get(query + "&again=yes&form_instance=" + instance_of(form))
                self.assertEqual(status, 200, shown[-300:])
                self.assertIn("<div class='errors'>" + NOT_SHOWN + "</div>", shown)
                self.assertIn("</form>", shown)
                self.assertNotIn("Runtime error", shown)
                self.assertTrue(client.get(query)[1].endswith("ID not found<br><br><br>"))
                body = client.post(query, self.valid_post("Huge " + self.token) + [("form_instance", instance_of(form))])[1]
                self.assertTrue(body.endswith("ID not found<br>"), body[-300:])
        self.assertEqual(self.stored("name = " + quoted("Huge " + self.token), "COUNT(*)"), [["0"]])

    # ---- only what the form offered, and only what the table holds ----

    def test_a_choice_field_takes_only_a_value_it_offered(self):
        cases = [
            ({"colour": "Blue"}, "Colour"),      # in the list's table, but not active
            ({"colour": "B"}, "Colour"),         # a stored code, not a choice
            ({"country": "Japan"}, "Country"),   # outside the list's filter
            ({"subscribed": "maybe"}, "Subscribed"),
            ({"contact": "fax"}, "Contact"),
            ({"size": "M"}, "Size"),
            ({"priority": "x"}, "Priority"),
            ({"shift": "on"}, "Shift"),
            ({"agree": "yes"}, "I agree"),
            ({"agree": "x"}, "I agree"),
        ]
        for i, (changes, title) in enumerate(cases):
            with self.subTest(changes=changes):
                name = "Choice %s %d" % (self.token, i)
                status, body = Client(self.server).submit("new=yes", self.valid_post(name, **changes))
                self.assert_refused(body, "The '%s' must be one of the choices offered.<br>" % title,
                                    "name = " + quoted(name))
        # The options offered are taken: a radio option's title when it has no code, the blank choices.
        name = "Choice %s ok" % self.token
        status, body = Client(self.server).submit("new=yes", self.valid_post(
            name, colour="Green", country="France", subscribed="", priority="Low", size="", agree=""))
        self.assertIn("Saved.", body)
        self.assertEqual(self.stored("name = " + quoted(name), "colour, country, subscribed, priority, size, agree"),
                         [["G", "France", "", "Low", "", ""]])

    def test_option_texts_from_a_table_are_escaped_and_chosen_as_stored(self):
        nickname = "friend &amp; </select><svg onload=title='XSS'> " + self.token
        self.addCleanup(sql, "DELETE FROM quenby_forms_test.norv_forms_people WHERE nickname = %s OR referrer = %s"
                        % (quoted(nickname), quoted(nickname)))
        status, body = Client(self.server).submit("new=yes", self.valid_post("Nick " + self.token, nickname=nickname))
        self.assertIn("Saved.", body)
        # Another visitor's form lists it as text.
        status, form = Client(self.server).get("new=yes")
        self.assertIn("<option value='{0}'>{0}</option>".format(escaped(nickname)), form)
        self.assertNotIn("<svg", form)
        # Chosen as a browser posts it, it is stored exactly and shown selected again.
        name = "Referred " + self.token
        status, body = Client(self.server).submit("new=yes", self.valid_post(name, referrer=nickname))
        self.assertIn("Saved.", body)
        record = self.stored("name = " + quoted(name) + " AND referrer = " + quoted(nickname), "id")[0][0]
        status, form = Client(self.server).get("id=" + record)
        self.assertIn("<option selected value='{0}'>{0}</option>".format(escaped(nickname)), form)
        self.assertIn((self.field("referrer"), nickname), SubmittedItems(form).items)

    def test_read_only_and_hidden_fields_are_never_taken_from_the_post(self):
        hacked = {"reference": "HACKED", "checked_by": "HACKED", "role": "HACKED"}
        # A new record: what the page wrote (the definition's value, or the start-up hook's), or
        # what the page's save hook sets.
        name = "Fixed " + self.token
        client = Client(self.server)
        status, form = client.get("new=yes")
        self.assertIn("<input type='hidden' name='{0}' id='{0}' value='member'>".format(self.field("role")), form)
        status, body = client.post("new=yes", self.valid_post(name, **hacked) + [("form_instance", instance_of(form))])
        self.assertIn("Saved.", body)
        self.assertEqual(self.stored("name = " + quoted(name), "reference, checked_by, role"), [["NEW", "nobody", "member"]])
        # A stored record keeps its own.
        record = self.add_record(reference="R-9", checked_by="Kim", role="staff")
        body, answer = self.post_unchanged(record, Client(self.server), **hacked)
        self.assertIn("Saved.", answer)
        self.assertEqual(self.stored("id = " + record, "reference, checked_by, role"), [["R-9", "Kim", "staff"]])

    def test_the_save_hook_sets_read_only_and_hidden_fields_of_a_stored_record(self):
        record = self.add_record(version="7", owner="fixture")
        client = Client(self.server)
        for version in ("8", "9"):
            with self.subTest(version=version):
                form, answer = self.post_unchanged(record, client, version="100", owner="HACKED")
                self.assertIn("Saved.", answer)
                # The hook counts from the version the page showed, and what it sets is stored.
                self.assertIn("class='gwatermark'>%d</span>" % (int(version) - 1), form)
                self.assertEqual(self.stored("id = " + record, "version, owner"),
                                 [[version, "saved by forms test"]])

    def test_an_empty_password_keeps_the_stored_one(self):
        # The pins are not all digits: a page holds numbers and a hexadecimal form instance id, which
        # may hold a run of digits that looks like one.
        record = self.add_record(pin="k-1234", memorable="2001-02-03")
        client = Client(self.server)
        # typed pin, typed memorable date -> stored pin and date
        steps = [
            ("", "", ["k-1234", "2001-02-03"]),
            ("k-9876", "04/05/2006", ["k-9876", "2006-05-04"]),
            ("", "", ["k-9876", "2006-05-04"]),
        ]
        for pin, memorable, stored in steps:
            with self.subTest(pin=pin, memorable=memorable):
                form, answer = self.post_unchanged(record, client, pin=pin, memorable=memorable)
                self.assertIn("Saved.", answer)
                self.assertNotIn(stored[0], form)
                self.assertEqual(self.stored("id = " + record, "pin, memorable"), [stored])
        # A new record stores an empty password as the empty text, or NULL in a date column.
        for pin, memorable, stored in [("", "", ["", None]), ("55", "01/02/2003", ["55", "2003-02-01"])]:
            with self.subTest(new_record=True, pin=pin):
                name = "Pin %s %s" % (self.token, pin)
                status, body = Client(self.server).submit("new=yes", self.valid_post(name, pin=pin, memorable=memorable))
                self.assertIn("Saved.", body)
                self.assertEqual(self.stored("name = " + quoted(name), "pin, memorable"), [stored])

    def test_a_page_that_saves_unvalidated_reads_short_dates_in_the_record_format(self):
        # record's date format, typed date -> stored date, or None when refused
        cases = [
            (None, "5/1/24", "2024-01-05"),
            (None, "5/1/99", "1999-01-05"),
            (None, "05/01/2024", "2024-01-05"),
            ("%m/%d/%Y", "1/5/24", "2024-01-05"),
            ("%Y-%m-%d", "24-1-5", "2024-01-05"),
            (None, "5/1", None),
            (None, "31/2/24", None),
            (None, "5/1/245", None),
            (None, "5-Jan-24", None),
        ]
        for date_format, typed, stored in cases:
            with self.subTest(date_format=date_format, typed=typed):
                client = Client(self.server)
                if date_format is None:
                    name = "Short %s %s" % (self.token, typed)
                    where = "name = " + quoted(name)
                    status, body = client.submit("new=yes&unchecked=yes", self.valid_post(name, born=typed))
                else:
                    record = self.add_record(date_format=date_format)
                    where = "id = %s AND born = '%s'" % (record, stored)
                    form = client.get("id=" + record)[1]
                    status, body = client.post("id=%s&unchecked=yes" % record, self.items_of(form, born=typed))
                if stored is None:
                    self.assert_refused(body, "The date 'Born' is not in a valid format.<br>", where)
                else:
                    self.assertIn("Saved.", body)
                    self.assertEqual(self.stored(where, "born"), [[stored]])

    def test_a_record_saved_unchanged_keeps_its_dates_in_every_format(self):
        columns = "name, code, born, amount, quantity, start_time, visit, expires, colour, subscribed, contact, " \
                  "size, priority, shift, agree, secret_again, reference, checked_by, rating, country, notes, " \
                  "remarks, follow_up, date_format"
        f = self.field
        # date_format -> how born (2021-04-05) and expires (year 1) are shown
        formats = [
            (None, "05/04/2021", "01/01/0001"),
            ("%d/%m/%Y", "05/04/2021", "01/01/0001"),
            ("%m/%d/%Y", "04/05/2021", "01/01/0001"),
            ("%Y-%m-%d", "2021-04-05", "0001-01-01"),
            ("%d.%m.%Y", "05.04.2021", "01.01.0001"),
            ("%Y/%m/%d", "2021/04/05", "0001/01/01"),
            ("%d %b %Y", "05 Apr 2021", "01 Jan 0001"),
            ("%A %f%i %B %Y", "Monday 5th April 2021", None),
            # Formats that cannot be read back show the default format.
            ("%y-%m-%d", "05/04/2021", "01/01/0001"),
            ("%B %Y", "05/04/2021", "01/01/0001"),
        ]
        for date_format, born, expires in formats:
            with self.subTest(date_format=date_format):
                record = self.add_record(expires="0001-01-01", date_format=date_format)
                before = self.stored("id = " + record, columns)
                form, answer = self.post_unchanged(record)
                self.assertIn("id='{0}' name='{0}' size='10' value='{1}'>".format(f("born"), born), form)
                if expires:
                    self.assertIn("id='{0}' name='{0}' size='10' value='{1}'>".format(f("expires"), expires), form)
                self.assertIn("Saved.", answer)
                self.assertEqual(self.stored("id = " + record, columns), before)

    def test_an_update_of_a_record_deleted_since_its_form_was_opened_is_not_found(self):
        record = self.add_record()
        client = Client(self.server)
        status, form = client.get("id=" + record)
        sql("DELETE FROM quenby_forms_test.norv_forms_people WHERE id = " + record)
        name = "Missing " + self.token
        status, body = client.post("id=" + record, self.items_of(form, name=name))
        self.assertTrue(body.endswith("ID not found<br><br><br>"), body[-200:])
        self.assertNotIn("Saved.", body)
        self.assertEqual(self.stored("name = " + quoted(name) + " OR id = " + record, "COUNT(*)"), [["0"]])

    def test_a_value_the_table_would_refuse_gets_its_field_message(self):
        long_password = "p" * 41
        cases = [
            ({"amount": "12345678901"}, "The 'Amount' can have at most 8 digits before the decimal point and 2 after it."),
            ({"amount": "0.125"}, "The 'Amount' can have at most 8 digits before the decimal point and 2 after it."),
            ({"quantity": "2147483648"}, "The 'Quantity' must be a whole number from -2147483648 to 2147483647."),
            ({"quantity": "-2147483649"}, "The 'Quantity' must be a whole number from -2147483648 to 2147483647."),
            ({"start_time": "25:99:99"}, "The time 'Start time' is not in a valid format."),
            ({"start_time": "12:60"}, "The time 'Start time' is not in a valid format."),
            ({"rating": "123456"}, "The 'Rating' cannot be more than 5 characters in length."),
            ({"secret": long_password, "secret_again": long_password},
             "The 'Secret' cannot be more than 40 characters in length."),
            ({"notes": b"bad \xff byte"}, "The 'Notes' holds characters that cannot be stored."),
            ({"remarks": b"cut \xc3("}, "The 'Remarks' holds characters that cannot be stored."),
        ]
        for i, (changes, message) in enumerate(cases):
            with self.subTest(changes=changes):
                name = "Refused %s %d" % (self.token, i)
                status, body = Client(self.server).submit("new=yes", self.valid_post(name, **changes))
                self.assert_refused(body, message + "<br>", "name = " + quoted(name))
        # The limits themselves are stored.
        name = "Limits " + self.token
        status, body = Client(self.server).submit("new=yes", self.valid_post(
            name, amount="-99999999.990", quantity="-2147483648", start_time="7:05", rating="12345", code="x" * 8))
        self.assertIn("Saved.", body)
        self.assertEqual(self.stored("name = " + quoted(name), "amount, quantity, start_time, rating"),
                         [["-99999999.99", "-2147483648", "07:05:00", "12345"]])

    def test_a_statement_the_server_refuses_shows_the_form_with_one_message(self):
        name = "Server no " + self.token
        with table_rule("name <> " + quoted(name)):
            status, body = Client(self.server).submit("new=yes", self.valid_post(name, notes="kept for the form"))
            self.assert_refused(body, "The record could not be saved. Please check the values and try again.<br>",
                                "name = " + quoted(name))
            # The values come back for the visitor to correct.
            self.assertIn(">kept for the form</textarea>", body)
            # Run as the front script runs it: the SQL and the server's message go to standard error.
            program = os.path.join(PROGRAMS, "forms_test_page.exe")
            opened = web_driver.run(program, web_driver.get_and_post_text(get=[("new", "yes")]))
            session = web_driver.parse_session(opened.session)
            instance = instance_of(opened.stdout.decode("utf-8"))
            with tempfile.TemporaryDirectory(prefix="norv-forms-page-") as folder:
                request = os.path.join(folder, "request")
                with open(request, "w") as f:
                    f.write(web_driver.get_and_post_text(get=[("new", "yes")], session=session, post=self.valid_post(
                        name) + [("form_instance", instance)]))
                page = subprocess.run([program, request, os.path.join(folder, "redirect")], cwd=folder,
                                      stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(page.returncode, 2, page.stdout[-300:])
        log = page.stderr.decode("utf-8", "replace")
        self.assertIn("INSERT INTO norv_forms_people", log)
        self.assertIn(name, log)
        # A password was typed: the server's message, which could quote it, is withheld.
        self.assertIn(") : error 4025" + WITHHELD, log)
        self.assertNotIn(b"INSERT", page.stdout)

    def test_long_typed_text_never_stops_the_page(self):
        cases = [
            # field, text, message ("" when stored)
            ("notes", "x" * 65535, ""),
            ("notes", "x" * 65536, "The 'Notes' cannot be more than 65535 bytes in length."),
            ("notes", "\u00e9" * 40000, "The 'Notes' cannot be more than 65535 bytes in length."),
            ("remarks", "y" * 25000 + "\u00e9" * 1000, ""),
            ("name", "n" * 25000, "The 'Name' cannot be more than 20 characters in length."),
            ("start_time", "1" * 25000, "The time 'Start time' is not in a valid format."),
            # Past the iteration guard of a library loop, and read in linear time.
            ("quantity", "1" * 1000000, "The 'Quantity' must be a whole number from -2147483648 to 2147483647."),
        ]
        for i, (field, text, message) in enumerate(cases):
            with self.subTest(field=field, length=len(text)):
                name = "Long %s %d" % (self.token, i)
                client = Client(self.server)
                status, body = client.submit("new=yes", self.valid_post(name, **{field: text}))
                self.assertEqual(status, 200, body[-300:])
                if message:
                    self.assert_refused(body, message + "<br>", "name = " + quoted(name))
                    self.assertIn(html.escape(text[:100], quote=True), body)
                else:
                    self.assertIn("Saved.", body)
                    self.assertEqual(self.stored("name = " + quoted(name), "CHAR_LENGTH(%s), %s = %s" % (
                        field, field, quoted(text))), [[str(len(text)), "1"]])
                # Later pages of the session still work.
                status, body = client.get("new=yes&again=yes")
                self.assertIn("</form>", body)
                self.assertNotIn("Runtime error", body)

    def test_read_only_rows_show_the_value_escaped(self):
        record = self.add_record(reference="<b>R&1</b>", checked_by="O'Neil <i>")
        for client, start in [(Client(self.server), "</td><td></td><td align='left'>"), (Client(self.server, PHONE), "<br>")]:
            with self.subTest(start=start):
                status, body = client.get("id=" + record)
                self.assertIn("Reference%s<span id='%s_2' class='gwatermark'>&lt;b&gt;R&amp;1&lt;/b&gt;</span>"
                              % (start, self.field("reference")), body)
                self.assertIn("<span class='fprompt'>Checked by</span><br><span class='gwatermark'>O&#39;Neil &lt;i&gt;"
                              "</span>", body)

    # ---- an existing record ----

    def test_stored_records_are_shown_in_their_own_date_format(self):
        f = self.field
        status, body = Client(self.server).get("id=1")
        self.assertEqual(status, 200, body)
        self.assert_rows(body, [
            "id='{0}' name='{0}' size='10' value='2024-03-05'>".format(f("born")),
            "id='{0}' name='{0}' size='10' value=''>".format(f("visit")),
            "<option selected value='Red'>Red</option>",
            "id='{0}:post' name='{0}' value='post' checked>".format(f("contact")),
            "<input type='checkbox' id='{0}' name='{0}' checked>".format(f("agree")),
            "<input type='hidden' name='{0}' id='{0}' value='1'>".format(f("id")),
            "name='{0}' size='12' value=''>".format(f("secret")),
        ])
        self.assertNotIn("hunter2", body)
        status, body = Client(self.server).get("id=2")
        self.assert_rows(body, [
            "id='{0}' name='{0}' size='30' value='O&#39;Brien &lt;b&gt;bold&lt;/b&gt;'>".format(f("name")),
            "id='{0}' name='{0}' size='10' value='31/12/1999'>".format(f("born")),
            "id='{0}' name='{0}' size='10' value='29/02/2024'>".format(f("follow_up")),
            ">&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea>",
        ])
        # A code the lookup table lacks is shown as it is, as one more option, chosen.
        self.assertIn("<option selected value='Q'>Q</option></select>", body.split("Colour")[1])

    def test_update_changes_only_the_edited_row(self):
        name = "Edit " + self.token
        sql("INSERT INTO quenby_forms_test.norv_forms_people (name, code, born, visit, colour, owner, notes, "
            "date_format) VALUES ('%s', 'E1', '2020-01-02', '0000-00-00', 'G', 'fixture', 'old', '%%d.%%m.%%Y')" % name)
        record = self.stored("name = '%s'" % name, "id")[0][0]
        untouched = self.stored("id = 3", "*")
        # An id no row has yet (the shared table grows with every run): the posted id must not
        # become a new row.
        free_id = str(int(self.stored("TRUE", "MAX(id)")[0][0]) + 1000)
        client = Client(self.server)
        status, body = client.get("id=" + record)
        self.assertIn("id='{0}' name='{0}' size='10' value='02.01.2020'>".format(self.field("born")), body)
        self.assertIn("<option selected value='Green'>Green</option>", body)
        status, body = client.post("id=" + record, self.valid_post(
            name, id=free_id, code="E2", born="07/08/2021", amount=".5", visit="", colour="Red", notes="new\nnotes")
            + [("form_instance", instance_of(body))])
        self.assertIn("Saved.<br>", body)
        # The zero date, shown empty and posted so, keeps its bytes.
        self.assertEqual(self.stored("id = " + record, "id, code, born, amount, visit, colour, owner, notes, date_format"),
                         [[record, "E2", "2021-08-07", "0.50", "0000-00-00", "R", "saved by forms test", "new\nnotes",
                           "%d.%m.%Y"]])
        self.assertEqual(self.stored("id = " + free_id, "COUNT(*)"), [["0"]])
        self.assertEqual(self.stored("id = 3", "*"), untouched)

    # ---- record ids that are not plain integers ----

    def test_bad_record_ids_reach_no_server(self):
        bad = ["1 OR 1=1", "1'", "0x1", "1e3", "1;DROP TABLE x", "+1", " 1"]
        with general_query_log() as log:
            client = Client(self.server)
            for record_id in bad:
                status, body = client.get("id=" + urllib.parse.quote(record_id))
                self.assertTrue(body.endswith("ID not found<br><br><br>"), (record_id, body[-200:]))
                self.assertNotIn("<form", body)
            status, body = client.get("id=")
            self.assertTrue(body.endswith("ID missing in edit record<br>"), body[-200:])
            status, body = client.get("id=3")
            self.assertIn("value='Untouched'", body)
            text = log.read()
        self.assertIn("FROM norv_forms_people WHERE id = 3", text)
        for record_id in bad:
            self.assertNotIn("norv_forms_people WHERE id = " + record_id, text)
        self.assertEqual(sql("SHOW TABLES FROM quenby_forms_test LIKE 'x'"), [])

    def test_a_post_reads_each_list_once(self):
        record = self.add_record()
        client = Client(self.server)
        form = client.get("id=" + record)[1]
        with general_query_log() as log:
            answer = client.post("id=" + record, self.items_of(form, country="France", colour="Green"))[1]
            text = log.read()
        self.assertIn("Saved.", answer)
        # The statements of this page's connection (the log holds other visitors' too).
        statements = re.findall(r"^(?:\S+ \S+)?\s+(\d+) Query\t(.*)$", text, re.M)
        page = [thread for thread, sql in statements if sql == "SELECT * FROM norv_forms_people WHERE id = " + record]
        lists = [sql for thread, sql in statements if thread == page[0] and sql.startswith("SELECT DISTINCT")]
        # colour, referrer, subscribed and country
        self.assertEqual(len(lists), 4, lists)
        self.assertEqual(len(set(lists)), 4, lists)
        self.assertEqual(self.stored("id = " + record, "country, colour"), [["France", "G"]])

    # ---- many visitors at once ----

    def test_concurrent_posts_store_every_row(self):
        stem = "c" + self.token + "-"
        failures = []

        def post(i):
            try:
                status, body = Client(self.server).submit("new=yes", self.valid_post(
                    stem + str(i), code="C%d" % i, notes="notes of %d" % i, quantity=str(i)))
                if "Saved." not in body:
                    failures.append((i, status, body[-300:]))
            except Exception as e:  # reported below, with the others
                failures.append((i, repr(e)))

        threads = [threading.Thread(target=post, args=(i,)) for i in range(50)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])
        rows = self.stored("name LIKE '%s%%'" % stem, "name, code, notes, quantity")
        self.assertEqual(sorted(rows), sorted([[stem + str(i), "C%d" % i, "notes of %d" % i, str(i)]
                                               for i in range(50)]))


class FormInstancesTest(FormsPageCase):
    """Each form the engine writes is one instance, kept in the session under an id the form carries."""

    def other_records(self, count):
        """Records of this run that a visitor opens in between, working on."""
        cls = type(self)
        if len(getattr(cls, "others", [])) < count:
            cls.others = [self.add_record() for _ in range(count)]
        return cls.others[:count]

    def test_two_records_open_in_one_session_keep_their_own_page_values(self):
        f = self.field
        a = self.add_record(date_format="%Y-%m-%d", reference="R-A", role="ra", version="3")
        b = self.add_record(reference="R-B", role="rb", version="20")
        client = Client(self.server)
        form_a = client.get("id=" + a)[1]
        form_b = client.get("id=" + b)[1]
        self.assertIn("id='{0}' name='{0}' size='10' value='2021-04-05'>".format(f("born")), form_a)
        self.assertIn("id='{0}' name='{0}' size='10' value='05/04/2021'>".format(f("born")), form_b)
        # A's form comes back with A's own values and A's message only.
        status, body = client.post("id=" + a, self.items_of(form_a, name="A"))
        self.assertIn("<div class='errors'>The 'Name' text must be at least 2 characters in length.<br></div>", body)
        self.assertIn("class='gwatermark'>R-A</span>", body)
        self.assertNotIn("R-B", body)
        # Each form saved unchanged keeps its own dates, and the hook counts from its own version.
        for record, form, reference, role, version in [(a, form_a, "R-A", "ra", "4"), (b, form_b, "R-B", "rb", "21")]:
            with self.subTest(record=record):
                status, answer = client.post("id=" + record, self.items_of(form))
                self.assertIn("Saved.", answer)
                self.assertEqual(self.stored("id = " + record, "born, expires, reference, role, version"),
                                 [["2021-04-05", "2030-01-31", reference, role, version]])

    def test_two_tabs_each_show_and_save_their_own(self):
        """Two tabs of one session, both refused before either is shown again: of two records, of one
        record, and of two new records whose start-up hook set different roles."""
        first, second = self.add_record(version="3"), self.add_record(version="5")
        one = self.add_record(version="8")
        cases = [
            # tab A, tab B, and each stored record after both saves: its id, the tab whose name and
            # notes it holds, its version
            ("two records", "id=" + first, "id=" + second, [(first, 0, "4"), (second, 1, "6")]),
            # Of one record, the later save wins for every column it writes; its save hook counts on
            # from the version the first save stored.
            ("one record", "id=" + one, "id=" + one, [(one, 1, "10")]),
            ("two new records", "new=yes&role=alpha", "new=yes&role=beta", []),
        ]
        amount_message = "Amount is in an invalid format. The field can only contain digits and a decimal point.<br>"
        for case, (label, tab_a, tab_b, records) in enumerate(cases):
            with self.subTest(label):
                client = Client(self.server)
                form_a, form_b = client.get(tab_a)[1], client.get(tab_b)[1]
                names = ["A %s %d" % (self.token, case), "B %s %d" % (self.token, case)]
                borns = ["24/06/1990", "11/11/2011"]
                # Tab A's post is refused; before its page is followed, tab B's is refused too.
                again_a = client.post_held(tab_a, self.valid_post(names[0], amount="x", born=borns[0], notes=names[0])
                                           + [("form_instance", instance_of(form_a))])
                shown_b = client.post(tab_b, self.valid_post(names[1], amount="x", born=borns[1], notes=names[1])
                                      + [("form_instance", instance_of(form_b))])[1]
                shown = [client.open_path(again_a)[1], shown_b]
                for k in (0, 1):
                    self.assertIn("<div class='errors'>" + amount_message + "</div>", shown[k])
                    self.assertIn("value='%s'" % names[k], shown[k])
                    self.assertIn("value='%s'" % borns[k], shown[k])
                    self.assertIn(">%s</textarea>" % names[k], shown[k])
                    self.assertNotIn(names[1 - k], shown[k])
                # Each is put right and saved: what it shows is what it stores.
                for k, tab in ((0, tab_a), (1, tab_b)):
                    self.assertIn("Saved.", client.post(tab, self.items_of(shown[k], amount="1.50"))[1])
                for record, k, version in records:
                    self.assertEqual(self.stored("id = " + record, "name, notes, version"),
                                     [[names[k], names[k], version]])
                if not records:
                    self.assertEqual(self.stored("name IN (%s, %s) ORDER BY name" % (quoted(names[0]), quoted(names[1])),
                                                 "name, born, notes, role, reference"),
                                     [[names[0], "1990-06-24", names[0], "alpha", "NEW"],
                                      [names[1], "2011-11-11", names[1], "beta", "NEW"]])

    def test_forms_save_as_opened_after_other_records_were_opened(self):
        """A stored record's form, a new record's and a form shown again keep what the page wrote into
        them while the visitor opens 20 other records."""
        f = self.field
        record = self.add_record(version="7", date_format="%Y-%m-%d", expires="2031-12-30", reference="R-V")
        refused = self.add_record(version="2", role="kept")
        client = Client(self.server)
        form_r = client.get("id=" + record)[1]
        self.assertIn("id='{0}' name='{0}' size='10' value='2031-12-30'>".format(f("expires")), form_r)
        form_n = client.get("new=yes&role=clerk")[1]
        form_s = client.get("id=" + refused)[1]
        typed = "Typed " + self.token
        again = client.post_held("id=" + refused, self.items_of(form_s, name=typed, amount="x"))
        for other in self.other_records(20):
            client.get("id=" + other)
        # The stored record saves unchanged: its dates as shown, the save hook counting from its version.
        before = self.stored("id = " + record, "born, expires, reference, role")
        self.assertIn("Saved.", client.post("id=" + record, self.items_of(form_r))[1])
        self.assertEqual(self.stored("id = " + record, "born, expires, reference, role, version"), [before[0] + ["8"]])
        # The new record stores the role its start-up hook set.
        name = "Clerk " + self.token
        self.assertIn("Saved.", client.post("new=yes", self.items_of(form_n, name=name, expires="01/01/2030",
                                                                      contact="post", priority="Low"))[1])
        self.assertEqual(self.stored("name = " + quoted(name), "role, reference"), [["clerk", "NEW"]])
        # The refused form, reloaded, shows what was typed into it, and saves it.
        shown = client.open_path(again)[1]
        self.assertIn("id='{0}' name='{0}' size='30' value='{1}'>".format(f("name"), typed), shown)
        self.assertIn("Saved.", client.post("id=" + refused, self.items_of(shown, amount="2"))[1])
        self.assertEqual(self.stored("id = " + refused, "name, amount, role, version"), [[typed, "2.00", "kept", "3"]])

    def test_a_post_whose_form_is_no_longer_open_writes_nothing(self):
        """A post whose form instance the session does not hold is neither checked nor saved: the page
        asks the visitor to open the record again and shows what was typed, and a form opened
        afresh saves as it shows."""
        f = self.field
        # how the instance is gone, other forms opened before the post, the form_instance item
        # posted (None: no such item)
        cases = [
            ("a form from before instances", 0, lambda record, form: None),
            ("an id never given", 0, lambda record, form: secrets.token_hex(16)),
            ("another visitor's", 0, lambda record, form: instance_of(Client(self.server).get("id=" + record)[1])),
            ("dropped after %d other forms" % FORMS_KEPT, FORMS_KEPT, lambda record, form: instance_of(form)),
        ]
        for label, others, posted_instance in cases:
            with self.subTest(label):
                record = self.add_record(version="7", date_format="%Y-%m-%d", expires="2031-12-30")
                before = self.stored("id = " + record, "*")
                client = Client(self.server)
                form = client.get("id=" + record)[1]
                for _ in range(others):
                    client.get("new=yes")
                instance = posted_instance(record, form)
                typed = "Typed %s %d" % (self.token, len(label))
                items = [(k, v) for k, v in self.items_of(form, name=typed, expires="2031-12-29")
                         if k != "form_instance"]
                if instance is not None:
                    items.append(("form_instance", instance))
                shown = client.post("id=" + record, items)[1]
                self.assertIn("<div class='errors'>" + NOT_OPEN + "</div>", shown)
                self.assertIn("id='{0}' name='{0}' size='30' value='{1}'>".format(f("name"), typed), shown)
                self.assertEqual(self.stored("id = " + record, "*"), before)
                # Sent again from the page that asks for it, it still writes nothing.
                shown = client.post("id=" + record, self.items_of(shown))[1]
                self.assertIn("<div class='errors'>" + NOT_OPEN + "</div>", shown)
                self.assertEqual(self.stored("id = " + record, "*"), before)
                # Opened again, the record saves: its dates as shown, its version counted on.
                form, answer = self.post_unchanged(record, client, name=typed)
                self.assertIn("Saved.", answer)
                self.assertEqual(self.stored("id = " + record, "name, born, expires, version"),
                                 [[typed, "2021-04-05", "2031-12-30", "8"]])
        # A new record's form: no row, none of the definition's values stored.
        name = "Unopened " + self.token
        shown = Client(self.server).post("new=yes", self.valid_post(name))[1]
        self.assertIn("<div class='errors'>" + NOT_OPEN + "</div>", shown)
        self.assertIn("value='%s'" % name, shown)
        self.assertEqual(self.stored("name = " + quoted(name), "COUNT(*)"), [["0"]])

    def test_a_post_is_held_only_by_an_instance_of_its_own_form_and_table(self):
        """An instance belongs to the form definition it was written from and to the table it saves
        to: posted to another form with the same field names (a customer form that shows read-only or
        hidden what a staff form has typed), to its definition edited since, or to the same form of
        another table, it is a post whose form is not held, whatever a refused post left in it."""
        ids = html_ids("norv_forms_staff")
        self.assertEqual(ids, html_ids("norv_forms_customer"))
        forged = {"nickname": "FORGED-NICK", "role": "admin", "version": "100"}
        self.addCleanup(sql, "UPDATE quenby_commondata.screen_definition SET screen_field_type = 'noshow' "
                             "WHERE form_name = 'norv_forms_edited' AND field_name = 'role'")
        # the form the instance was written from, the address it is posted to, a change to the
        # definition between the two
        cases = [
            ("staff form to customer form", "form=staff", "form=customer", None),
            ("edited definition", "form=edited", "form=edited",
             "UPDATE quenby_commondata.screen_definition SET screen_field_type = 'text' "
             "WHERE form_name = 'norv_forms_edited' AND field_name = 'role'"),
            ("another table", "form=customer", "form=customer&table=copy", None),
        ]
        for label, written, posted, edit in cases:
            with self.subTest(label):
                record = self.add_record(nickname="nick", role="staff", version="7", reference="R-7")
                sql("REPLACE INTO quenby_forms_test.norv_forms_people_copy SELECT * FROM quenby_forms_test.norv_forms_people "
                    "WHERE id = " + record)
                sql("UPDATE quenby_forms_test.norv_forms_people_copy SET version = 100 WHERE id = " + record)
                before = [sql("SELECT * FROM quenby_forms_test.%s WHERE id = %s" % (table, record))
                          for table in ("norv_forms_people", "norv_forms_people_copy")]
                client = Client(self.server)
                form = client.get(written + "&id=" + record)[1]
                items = dict(SubmittedItems(form).items)
                items.update((ids[k], v) for k, v in forged.items())
                # Refused (the code is not alphanumeric): the instance keeps what was typed.
                items[ids["code"]] = "bad code"
                shown = client.post(written + "&id=" + record, list(items.items()))[1]
                self.assertIn("Code is in an invalid format.", shown)
                if edit:
                    sql(edit)
                items[ids["code"]] = "good"
                shown = client.post(posted + "&id=" + record, list(items.items()))[1]
                self.assertIn("<div class='errors'>" + NOT_OPEN + "</div>", shown)
                self.assertEqual([sql("SELECT * FROM quenby_forms_test.%s WHERE id = %s" % (table, record))
                                  for table in ("norv_forms_people", "norv_forms_people_copy")], before)
                if edit:
                    sql("UPDATE quenby_commondata.screen_definition SET screen_field_type = 'noshow' "
                        "WHERE form_name = 'norv_forms_edited' AND field_name = 'role'")

    def test_a_post_changes_only_the_fields_its_form_offered_for_typing(self):
        """A field's kind is the kind it had when the form was written: a field the page's start-up
        hook showed read-only, also when the form is shown again, and the fields of a pane the page
        did not write keep what the page wrote, whatever the post holds."""
        f = self.field
        client = Client(self.server)
        name = "Locked " + self.token
        form = client.get("new=yes&lock=yes")[1]
        self.assertIn("<input type='hidden' name='{0}' id='{0}'>".format(f("nickname")), form)
        shown = client.post("new=yes&lock=yes", self.valid_post(name, nickname="FORGED", amount="x") +
                            [("form_instance", instance_of(form))])[1]
        self.assertIn("Amount is in an invalid format.", shown)
        self.assertIn("<input type='hidden' name='{0}' id='{0}'>".format(f("nickname")), shown)
        self.assertNotIn("FORGED", shown)
        self.assertIn("Saved.", client.post("new=yes&lock=yes", self.items_of(shown, nickname="FORGED", amount="1"))[1])
        self.assertEqual(self.stored("name = " + quoted(name), "nickname"), [[""]])
        # The right pane, not written: its fields are not taken from the post.
        record = self.add_record(country="Spain", notes="kept notes")
        form = client.get("pane=left&id=" + record)[1]
        self.assertNotIn("name='%s'" % f("country"), form)
        items = self.items_of(form, country="France", name="Left " + self.token)
        self.assertIn("Saved.", client.post("pane=left&id=" + record, items)[1])
        self.assertEqual(self.stored("id = " + record, "name, country, notes"),
                         [["Left " + self.token, "Spain", "kept notes"]])

    def test_a_form_saves_once(self):
        """A form saves at most once: the save records its instance in the database in the record's
        own transaction. A post sent again (the second click of a double click, a reload of the
        "Saved." page) writes nothing and says the form was saved, also after a page that failed
        after its save left the session as it was (a run-time error, a redirect the front script
        refuses); so does the address that shows the saved form again."""
        f = self.field
        # the page's end after the save, what the first post answers
        ends = [("", 200, "Saved."), ("&after=error", 200, "Runtime error"), ("&after=elsewhere", 403, "")]
        for (k, (after, status, says)), stored in itertools.product(enumerate(ends), (False, True)):
            with self.subTest(after=after, stored=stored):
                client = Client(self.server)
                name = "Once %s %d %d" % (self.token, k, stored)
                if stored:
                    record = self.add_record(version="7")
                    query, where = "id=" + record, "id = " + record
                    changes = {}
                else:
                    query, where = "new=yes", "name = " + quoted(name)
                    changes = {"expires": "01/01/2030", "priority": "Low"}
                form = client.get(query)[1]
                items = self.items_of(form, name=name, **changes)
                answer = client.post(query + after, items)
                self.assertEqual(answer[0], status, answer[1][-300:])
                self.assertIn(says, answer[1])
                # Sent again, then from the form that brings back, and the saved form's own address
                # that shows it again.
                shown = client.post(query, items)[1]
                again = client.post(query, self.items_of(shown))[1]
                reloaded = client.get(query + "&again=yes&form_instance=" + instance_of(form))[1]
                for page in (shown, again, reloaded):
                    self.assertIn("<div class='errors'>" + ALREADY_SAVED + "</div>", page)
                for page in (shown, again):
                    self.assertIn("id='{0}' name='{0}' size='30' value='{1}'>".format(f("name"), name), page)
                self.assertEqual(self.stored(where, "name, version"), [[name, "8" if stored else "1"]])

    def test_posts_of_one_form_at_once_save_it_once(self):
        """Posts of one form that run at the same time (the page run directly, with no front script to
        make a session's requests wait for each other): one saves, each other writes nothing and
        says the form was saved."""
        program = os.path.join(PROGRAMS, "forms_test_page.exe")
        for stored in (False, True):
            with self.subTest(stored=stored):
                name = "At once %s %d" % (self.token, stored)
                if stored:
                    record = self.add_record(version="7")
                    get, where = [("id", record)], "id = " + record
                    changes = {}
                else:
                    get, where = [("new", "yes")], "name = " + quoted(name)
                    changes = {"expires": "01/01/2030", "priority": "Low"}
                opened = web_driver.run(program, web_driver.get_and_post_text(get=get))
                request = web_driver.get_and_post_text(get=get, session=web_driver.parse_session(opened.session),
                                                       post=self.items_of(opened.stdout.decode(), name=name, **changes))
                results = [None] * 8

                def post(k):
                    results[k] = web_driver.run(program, request)

                threads = [threading.Thread(target=post, args=(k,)) for k in range(len(results))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                saved = [r for r in results if r.status == 0 and b"Saved." in r.stdout]
                told = [r for r in results if r.status == 2 and
                        ("validation_errors", ALREADY_SAVED) in web_driver.parse_session(r.session)]
                self.assertEqual((len(saved), len(told)), (1, len(results) - 1),
                                 [(r.status, r.stdout[-200:]) for r in results])
                self.assertEqual(self.stored(where, "name, version"), [[name, "8" if stored else "1"]])

    def test_a_code_the_lookup_table_lacks_is_never_looked_up_as_a_description(self):
        """A stored record whose colour code the lookup table lacks shows the code as it is; where
        another row's description is that same text, the record saved unchanged keeps its code (also
        after a refused post), not that row's."""
        missing, other = "M" + self.token[:4], "Z" + self.token[:4]
        sql("INSERT INTO quenby_forms_test.norv_forms_colours VALUES (%s, %s, 99, 0)" % (quoted(other), quoted(missing)))
        self.addCleanup(sql, "DELETE FROM quenby_forms_test.norv_forms_colours WHERE code = " + quoted(other))
        for refused in (False, True):
            with self.subTest(refused=refused):
                record = self.add_record(colour=missing)
                client = Client(self.server)
                shown = client.get("id=" + record)[1]
                self.assertIn("<option selected value='%s'>%s</option></select>" % (missing, missing), shown)
                if refused:
                    shown = client.post("id=" + record, self.items_of(shown, amount="x"))[1]
                    self.assertIn("Amount is in an invalid format.", shown)
                self.assertIn("Saved.", client.post("id=" + record, self.items_of(shown, amount="1"))[1])
                self.assertEqual(self.stored("id = " + record, "colour"), [[missing]])

    def test_a_day_of_forms_of_many_sizes_in_one_session(self):
        """One visitor opens forms of many sizes, new and stored, for a few hundred requests. The
        session stays a few dozen items; the forms opened last save as they were opened, and those
        dropped long ago write nothing."""
        client = Client(self.server)
        mark = "stored " + self.token
        sql("INSERT INTO quenby_forms_test.norv_forms_sizes (label, mark) VALUES ('stored', %s)" % quoted(mark))
        record = sql("SELECT id FROM quenby_forms_test.norv_forms_sizes WHERE mark = " + quoted(mark))[0][0]
        stored_form = SIZES_PAGE + "&form=record&id=" + record
        opened, ids, most = [], [], 0
        for i in range(300):
            if i % 10 == 9:
                status, body = client.open_path(stored_form)
                self.assertIn("class='gwatermark'>%s</span>" % mark, body)
                stored_body = body
            else:
                form = SIZE_FORMS[i % len(SIZE_FORMS)]
                tag = "t%d" % i
                status, body = client.open_path(SIZES_PAGE + "&new=yes&form=%s&tag=%s" % (form, tag))
                opened.append((form, tag, body))
            self.assertEqual(status, 200, body[-300:])
            self.assertIn("</form>", body, (i, body[-300:]))
            ids.append(instance_of(body))
            if i % 25 == 0:
                most = max(most, client.session_items())
        self.assertLessEqual(max(most, client.session_items()), FORMS_KEPT + 5)
        # Every form has an id of its own, of 32 digits whatever its random bytes start with.
        self.assertEqual([i for i in ids if not re.fullmatch("[0-9a-f]{32}", i)], [])
        self.assertEqual(len(set(ids)), len(ids))
        # The forms opened last: each stores its label and its own hidden mark.
        for form, tag, body in opened[-12:]:
            label = "L %s %s" % (self.token, tag)
            items = dict(SubmittedItems(body).items)
            items["id%d" % (int(form[:-1]) + 1)] = label
            status, answer = client.post("new=yes&form=" + form, list(items.items()), page=SIZES_PAGE)
            self.assertIn("Saved.", answer)
            self.assertEqual(sql("SELECT mark FROM quenby_forms_test.norv_forms_sizes WHERE label = " + quoted(label)),
                             [["size %s %s" % (form, tag)]])
        # The stored record opened last saves with its label changed and its read-only mark kept.
        items = dict(SubmittedItems(stored_body).items)
        items.update({"id1": "changed", "id2": "HACKED"})
        status, answer = client.post("form=record&id=" + record, list(items.items()), page=SIZES_PAGE)
        self.assertIn("Saved.", answer)
        self.assertEqual(sql("SELECT label, mark FROM quenby_forms_test.norv_forms_sizes WHERE id = " + record),
                         [["changed", mark]])
        # A form dropped long ago writes nothing.
        form, tag, body = opened[0]
        label = "L %s %s" % (self.token, tag)
        items = dict(SubmittedItems(body).items)
        items["id%d" % (int(form[:-1]) + 1)] = label
        status, answer = client.post("new=yes&form=" + form, list(items.items()), page=SIZES_PAGE)
        self.assertIn(NOT_OPEN, answer)
        self.assertEqual(sql("SELECT COUNT(*) FROM quenby_forms_test.norv_forms_sizes WHERE label = " + quoted(label)),
                         [["0"]])
        # Refused posts of long texts: the last is shown again whole, and the session stays bounded.
        for letter in "abc":
            notes = letter * 700000
            status, shown = client.submit("new=yes", self.valid_post("Long", amount="x", notes=notes))
            self.assertIn(">%s</textarea>" % notes, shown)
        self.assertLess(len(client.session_text()), 2500000)
        self.assertLessEqual(client.session_items(), FORMS_KEPT + 5)


def as_root(statement):
    return sql(statement, user="root", password=None)


class general_query_log:
    """The server's general query log for the length of a block; one user of it at a time. The
    server is shared: its settings are put back as they were, however the block ends."""

    SETTINGS = "@@global.general_log, @@global.log_output, @@global.general_log_file"

    def __enter__(self):
        self.lock = open(os.path.join(tempfile.gettempdir(), "norv-general-query-log.lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.folder = tempfile.mkdtemp(prefix="norv-forms-log-")
        os.chmod(self.folder, 0o777)
        self.path = os.path.join(self.folder, "general.log")
        self.saved = as_root("SELECT " + self.SETTINGS)[0]
        try:
            as_root("SET GLOBAL general_log_file = %s; SET GLOBAL log_output = 'FILE'; SET GLOBAL general_log = 1"
                    % quoted(self.path))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def read(self):
        as_root("FLUSH GENERAL LOGS")
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def __exit__(self, *exc):
        try:
            general_log, log_output, log_file = self.saved
            as_root("SET GLOBAL general_log = 0; SET GLOBAL log_output = " + quoted(log_output))
            try:
                as_root("SET GLOBAL general_log_file = " + quoted(log_file))
            except subprocess.CalledProcessError:
                # A file the server can no longer write (an earlier run left it behind): its default.
                as_root("SET GLOBAL general_log_file = DEFAULT")
            as_root("SET GLOBAL general_log = " + general_log)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.lock.close()


class table_rule:
    """A rule (a CHECK constraint) on the record table for the length of a block: a refusal by
    the server that the engine cannot foresee."""

    def __init__(self, condition):
        self.name = "norv_forms_rule_" + secrets.token_hex(4)
        self.condition = condition

    def __enter__(self):
        as_root("ALTER TABLE quenby_forms_test.norv_forms_people ADD CONSTRAINT %s CHECK (%s)"
                % (self.name, self.condition))
        return self

    def __exit__(self, *exc):
        as_root("ALTER TABLE quenby_forms_test.norv_forms_people DROP CONSTRAINT " + self.name)


class ServerSettings(unittest.TestCase):
    def test_the_query_log_block_puts_the_server_settings_back(self):
        with general_query_log():
            pass
        before = as_root("SELECT " + general_query_log.SETTINGS)
        with self.assertRaises(RuntimeError):
            with general_query_log():
                raise RuntimeError("a test that fails inside the block")
        self.assertEqual(as_root("SELECT " + general_query_log.SETTINGS), before)


def browser_posted(text):
    """A value as a browser posts it: each line break (CR LF, a lone CR or LF) as CR LF."""
    return re.sub(r"\r\n|\r|\n", "\r\n", text)


def logged(text):
    """A text as a refused statement's log line holds it: quoted for SQL, then made one line."""
    text = text.replace("\\", "\\\\").replace("'", "''")
    text = text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")
    return re.sub("[\x00-\x1f\x7f]", lambda m: "\\x%02x" % ord(m.group()), text)


class LoggedForm(unittest.TestCase):
    """The test page on the form FORM, which edits the table of the same name (GET form=<form>
    without its "norv_forms_"), served with the front script's log kept in a file."""
    FORM = None

    @classmethod
    def setUpClass(cls):
        cls.ids = html_ids(cls.FORM)
        cls.token = secrets.token_hex(3)
        cls.folder = tempfile.mkdtemp(prefix="norv-forms-logged-")
        cls.log = os.path.join(cls.folder, "server.log")
        cls.server = page_server(RUN_PHP, PROGRAMS, workers=4, log=cls.log).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def stored(self, where, columns):
        return sql("SELECT " + columns + " FROM quenby_forms_test." + self.FORM + " WHERE " + where)

    def post_logged(self, client, query, items):
        """The page a post ends on, and what the front script logged meanwhile."""
        with open(self.log, "rb") as f:
            f.seek(0, os.SEEK_END)
            status, body = client.post(query, items)
            return body, f.read().decode("utf-8", "replace")


class ChoicesForm(LoggedForm):
    """The form norv_forms_choices of tests/fixtures/db/21-forms-choices.sql (GET form=choices):
    choices whose texts a browser would change if they stood in the page as they are, and
    passwords of two column types."""
    FORM = "norv_forms_choices"

    def texts(self, query):
        """The first column of a query as texts (read through HEX, so control characters survive)."""
        return [bytes.fromhex(row[0]).decode("utf-8") for row in sql(query)]

    def posted(self, form, name, **choices):
        """What a browser posts for the form after the visitor picked options: choices maps a field
        to the text of the option (select) or the place of the button (radio) picked."""
        offered = SubmittedItems(form)
        items = dict(offered.items)
        items[self.ids["name"]] = name
        for field, choice in choices.items():
            if isinstance(choice, int):
                value = offered.radios[self.ids[field]][choice][0]
            else:
                value = [posts for posts, text, _ in offered.selects[self.ids[field]] if text == choice][0]
            items[self.ids[field]] = browser_posted(value)
        return list(items.items())

    def chosen(self, form, field):
        """The text of the option a select shows chosen, or the place of the radio button checked."""
        offered = SubmittedItems(form)
        if self.ids[field] in offered.radios:
            return [checked for _, checked in offered.radios[self.ids[field]]].index(True)
        return [text for _, text, selected in offered.selects[self.ids[field]] if selected]

    def save(self, client, query, items):
        status, body = client.post(query, items)
        self.assertIn("Saved.", body)

    def test_each_option_text_comes_back_as_its_row_holds_it(self):
        stages = sql("SELECT code, HEX(description) FROM quenby_forms_test.norv_forms_stages "
                     "WHERE description <> 'shared' ORDER BY sort_order")
        client = Client(self.server)
        for code, description in [(code, bytes.fromhex(text).decode()) for code, text in stages]:
            with self.subTest(description=description):
                # Shown again after a refused post, the form keeps the row chosen.
                form = client.get("form=choices&new=yes")[1]
                again = client.post("form=choices&new=yes", self.posted(form, "", stage=description, label=description))[1]
                self.assertIn("You must enter the 'Name'", again)
                self.assertEqual((self.chosen(again, "stage"), self.chosen(again, "label")), ([description], [description]))
                name = "Stage %s %s" % (self.token, code)
                self.save(client, "form=choices&new=yes", self.posted(form, name, stage=description, label=description))
                record, stage, label = self.stored("name = " + quoted(name), "id, stage, HEX(label)")[0]
                self.assertEqual((stage, bytes.fromhex(label).decode()), (code, description))
                # Opened again, the record shows its row chosen; saved unchanged, it keeps it.
                shown = client.get("form=choices&id=" + record)[1]
                self.assertEqual((self.chosen(shown, "stage"), self.chosen(shown, "label")), ([description], [description]))
                self.save(client, "form=choices&id=" + record, self.posted(shown, name))
                self.assertEqual(self.stored("id = " + record, "stage, HEX(label)"), [[code, label]])

    def test_rows_that_share_a_description_are_one_choice_that_keeps_a_record_code(self):
        """D1 and D2 share the description Shared (D3 has it in other letters): the list offers it
        once, a new record that picks it stores the first code, and a stored record keeps its own
        code while the visitor leaves the description as the form showed it."""
        client = Client(self.server)
        form = client.get("form=choices&new=yes")[1]
        shared = [text for _, text, _ in SubmittedItems(form).selects[self.ids["stage"]] if text.lower() == "shared"]
        self.assertEqual(shared, ["Shared"])
        name = "Shared " + self.token
        self.save(client, "form=choices&new=yes", self.posted(form, name, stage="Shared"))
        self.assertEqual(self.stored("name = " + quoted(name), "stage"), [["D1"]])
        # code stored, the description picked (None: left as shown), refused once first, code after
        cases = [
            ("D2", None, False, "D2"),
            ("D2", None, True, "D2"),
            ("D1", None, False, "D1"),
            ("D2", "Plain", False, "P1"),
            ("P1", "Shared", False, "D1"),
        ]
        for i, (code, picked, refused, after) in enumerate(cases):
            with self.subTest(code=code, picked=picked, refused=refused):
                name = "Shared %s %d" % (self.token, i)
                sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, stage) VALUES (%s, %s)"
                    % (quoted(name), quoted(code)))
                record = self.stored("name = " + quoted(name), "id")[0][0]
                shown = client.get("form=choices&id=" + record)[1]
                self.assertEqual(self.chosen(shown, "stage"), ["Plain" if code == "P1" else "Shared"])
                choices = {} if picked is None else {"stage": picked}
                if refused:
                    shown = client.post("form=choices&id=" + record, self.posted(shown, "", **choices))[1]
                    self.assertIn("You must enter the 'Name'", shown)
                    self.assertEqual(self.chosen(shown, "stage"), ["Shared"])
                self.save(client, "form=choices&id=" + record, self.posted(shown, name, **choices))
                self.assertEqual(self.stored("id = " + record, "stage"), [[after]])

    def test_a_stored_value_its_list_does_not_offer_is_kept(self):
        """A record may hold a value its list does not offer: a code the lookup table lacks, a code
        whose description the list shows in other letters, a label no row has. Its form offers
        that value too, chosen, so the record saved unchanged (also after a refused post) keeps it;
        no other form takes it."""
        client = Client(self.server)
        cases = [
            # stage code stored, label stored, what the form shows chosen for each
            ("X9", "Gone", "X9", "Gone"),
            ("D3", "Ends ", "SHARED", "Ends "),
            ("S1", " Gone  twice", " Lead", " Gone  twice"),
        ]
        for i, (code, label, stage_shown, label_shown) in enumerate(cases):
            for refused in (False, True):
                with self.subTest(code=code, label=label, refused=refused):
                    name = "Unlisted %s %d %s" % (self.token, i, refused)
                    sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, stage, label) VALUES (%s, %s, %s)"
                        % (quoted(name), quoted(code), quoted(label)))
                    record = self.stored("name = " + quoted(name), "id")[0][0]
                    shown = client.get("form=choices&id=" + record)[1]
                    self.assertEqual((self.chosen(shown, "stage"), self.chosen(shown, "label")),
                                     ([stage_shown], [label_shown]))
                    if refused:
                        shown = client.post("form=choices&id=" + record, self.posted(shown, ""))[1]
                        self.assertIn("You must enter the 'Name'", shown)
                        self.assertEqual((self.chosen(shown, "stage"), self.chosen(shown, "label")),
                                         ([stage_shown], [label_shown]))
                    self.save(client, "form=choices&id=" + record, self.posted(shown, name))
                    self.assertEqual(self.stored("id = " + record, "stage, label"), [[code, label]])
        # Another record's form and a new record's form offer none of those values, and refuse them.
        name = "Unlisted %s other" % self.token
        sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, stage) VALUES (%s, 'P1')" % quoted(name))
        record = self.stored("name = " + quoted(name), "id")[0][0]
        for query in ("id=" + record, "new=yes"):
            with self.subTest(forged=query):
                form = client.get("form=choices&" + query)[1]
                self.assertNotIn("Gone", form)
                items = dict(self.posted(form, name))
                items[self.ids["label"]] = "Gone"
                status, body = client.post("form=choices&" + query, list(items.items()))
                self.assertIn("The 'Label' must be one of the choices offered.", body)
        self.assertEqual(self.stored("id = " + record, "stage, label"), [["P1", None]])

    def test_radio_option_codes_come_back_exactly(self):
        codes = self.texts("SELECT HEX(COALESCE(option_code, option_title)) FROM quenby_commondata.screen_definition "
                           "WHERE form_name = 'norv_forms_choices' AND field_name = 'tone' ORDER BY field_order")
        client = Client(self.server)
        for place, code in enumerate(codes):
            with self.subTest(code=code):
                form = client.get("form=choices&new=yes")[1]
                self.assertEqual([value for value, _ in SubmittedItems(form).radios[self.ids["tone"]]], codes)
                name = "Tone %s %d" % (self.token, place)
                self.save(client, "form=choices&new=yes", self.posted(form, name, tone=place))
                record = self.stored("name = " + quoted(name), "id")[0][0]
                self.assertEqual(self.texts("SELECT HEX(tone) FROM quenby_forms_test.norv_forms_choices WHERE id = "
                                            + record), [code])
                self.assertEqual(self.chosen(client.get("form=choices&id=" + record)[1], "tone"), place)

    def test_a_refused_statement_is_one_log_line_without_passwords(self):
        """The statement and the server's message, on one line; once a password was typed, the server's
        message (which could quote it) is withheld and its number given."""
        notes = "one\ntwo\r\n[forged] line\tend \x1b[31m \\ it's"
        sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, memorable, pin) VALUES (%s, '2001-02-03', '1')"
            % quoted("Kept " + self.token))
        record = self.stored("name = " + quoted("Kept " + self.token), "id")[0][0]
        client = Client(self.server)
        # passwords typed, what the line ends with
        passwords = [({}, r"CONSTRAINT `norv_forms_choices_refused` failed for `quenby_forms_test`.`norv_forms_choices`$"),
                     ({"memorable": "17/08/1961", "pin": "4321"}, r" : error 4025" + re.escape(WITHHELD) + "$")]
        for (query, statement), (typed, ending) in itertools.product(
                [("new=yes", "INSERT INTO norv_forms_choices"), ("id=" + record, "UPDATE norv_forms_choices")],
                passwords):
            with self.subTest(statement=statement, typed=typed):
                form = client.get("form=choices&" + query)[1]
                items = dict(self.posted(form, "Refused " + self.token))
                items.update((self.ids[field], value) for field, value in dict(typed, notes=notes).items())
                with open(self.log, "rb") as f:
                    f.seek(0, os.SEEK_END)
                    status, body = client.post("form=choices&" + query, list(items.items()))
                    log = f.read().decode("utf-8", "replace")
                self.assertIn("<div class='errors'>The record could not be saved. Please check the values and try "
                              "again.<br></div>", body)
                lines = [line for line in log.split("\n") if statement in line]
                self.assertEqual(len(lines), 1, log)
                self.assertIn(logged(notes), lines[0])
                self.assertRegex(lines[0], ending)
                self.assertFalse([line for line in log.split("\n") if line.startswith("[forged]")], log)
                # As a whole word: a random form-instance id in the log may hold the digits 4321.
                for password in ("1961-08-17", "17/08/1961", "4321"):
                    self.assertNotRegex(log, r"(?<![0-9A-Za-z])" + re.escape(password) + r"(?![0-9A-Za-z])")
        self.assertRegex(lines[0], r"`memorable`= @norv_forms_id\d+, ")
        self.assertEqual(self.stored("id = " + record, "name, memorable, pin"), [["Kept " + self.token, "2001-02-03", "1"]])

    def test_no_part_of_a_password_reaches_the_log_through_the_server_message(self):
        """A passphrase is unique among the records that have one. The server's message about one that
        another record has would quote it, whole or cut; a passphrase longer than the server takes in
        one statement refuses the statement that sets it. The log line and the page hold no part of it."""
        typed = "it's " + secrets.token_hex(6)
        duplicate = re.escape(" : error 1062" + WITHHELD)
        cases = [
            # the passphrase, another record has it, what the log line says (the server may drop a
            # connection that sent too much before it answers why)
            (typed, True, duplicate),
            ("long " + typed * 8, True, duplicate),
            ("big " + typed * (17000000 // len(typed)), False, r"SET @norv_forms_id\d+ = '\[hidden\]' : "),
        ]
        kept = "Kept " + self.token
        sql("INSERT INTO quenby_forms_test.norv_forms_choices (name) VALUES (%s)" % quoted(kept))
        record = self.stored("name = " + quoted(kept), "id")[0][0]
        for i, (passphrase, held, says) in enumerate(cases):
            if held:
                sql("INSERT INTO quenby_forms_test.norv_forms_choices (name, passphrase) VALUES (%s, %s)"
                    % (quoted("Holder %s %d" % (self.token, i)), quoted(passphrase)))
            # Every part of it that a report could quote (it repeats after the typed text).
            parts = {passphrase[k:k + 8] for k in range(min(len(passphrase), 2 * len(typed) + 8) - 7)}
            with page_server(RUN_PHP, PROGRAMS, log=self.log, max_body=40000000) as server:
                client = Client(server)
                for query in ("new=yes", "id=" + record):
                    with self.subTest(length=len(passphrase), query=query):
                        name = "Passphrase %s %d" % (self.token, i)
                        items = dict(self.posted(client.get("form=choices&" + query)[1], name))
                        items[self.ids["passphrase"]] = passphrase
                        body, log = self.post_logged(client, "form=choices&" + query, list(items.items()))
                        self.assertIn("<div class='errors'>The record could not be saved. Please check the values "
                                      "and try again.<br></div>", body)
                        # (A connection the server dropped cannot roll the save back either.)
                        lines = [line for line in log.split("\n") if "MySQL query returned fail" in line and
                                 "ROLLBACK" not in line]
                        self.assertEqual(len(lines), 1, log[-2000:])
                        self.assertRegex(lines[0], says)
                        self.assertEqual([part for part in parts if part in log or part in body], [])
                        self.assertEqual(self.stored("name = " + quoted(name), "COUNT(*)"), [["0"]])
                    # The statement that sets it is the same in an update.
                    if not held:
                        break
        self.assertEqual(self.stored("id = " + record, "name, passphrase"), [[kept, None]])


class SecretsForm(LoggedForm):
    """The form norv_forms_secrets of tests/fixtures/db/22-forms-kinds.sql (GET form=secrets):
    passwords in columns that store them as an integer, as a decimal (each unique) and in latin1."""
    FORM = "norv_forms_secrets"

    def test_no_text_derived_from_a_password_reaches_the_log_whatever_its_column(self):
        """The server quotes a refused value as its column holds it: an integer without its leading
        zero, a decimal with its places, the bytes of a character that latin1 cannot hold. None of
        it reaches the log, the page or the session: the server's message is withheld."""
        number = str(secrets.randbelow(900000) + 100000)
        amount = "%d.5" % (secrets.randbelow(90000) + 10000)
        emoji = "\U0001F600Kx" + self.token
        # field, what is typed, what another record holds (None: no other record), the error number,
        # texts derived from it that the server's message would quote
        cases = [
            ("pin_number", "0" + number, number, 1062, [number]),
            ("pin_amount", amount, amount + "0", 1062, [amount[:-2]]),
            ("pin_latin", emoji, None, 1366, ["Kx" + self.token, "xF0"]),
        ]
        for field, typed, held, error, derived in cases:
            with self.subTest(field=field):
                if held is not None:
                    holder = "Holder %s %s" % (self.token, field)
                    sql("INSERT INTO quenby_forms_test.norv_forms_secrets (name, %s) VALUES (%s, %s)"
                        % (field, quoted(holder), quoted(held)))
                    self.addCleanup(sql, "DELETE FROM quenby_forms_test.norv_forms_secrets WHERE name = " + quoted(holder))
                client = Client(self.server)
                name = "Secret %s %s" % (self.token, field)
                items = dict(SubmittedItems(client.get("form=secrets&new=yes")[1]).items)
                items.update({self.ids["name"]: name, self.ids[field]: typed})
                body, log = self.post_logged(client, "form=secrets&new=yes", list(items.items()))
                self.assertIn("<div class='errors'>The record could not be saved. Please check the values and try "
                              "again.<br></div>", body)
                lines = [line for line in log.split("\n") if "MySQL query returned fail" in line]
                self.assertEqual(len(lines), 1, log[-2000:])
                self.assertEqual([text for text in derived + [typed] if text in log + body + client.session_text()], [])
                self.assertTrue(lines[0].endswith(" : error %d%s" % (error, WITHHELD)), lines[0])
                self.assertEqual(self.stored("name = " + quoted(name), "COUNT(*)"), [["0"]])


if __name__ == "__main__":
    RUN_PHP, PROGRAMS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
