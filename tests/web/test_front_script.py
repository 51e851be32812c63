#!/usr/bin/env python3
"""The front script web/run.php under PHP's built-in server, with a compiled Norv probe page.

usage: test_front_script.py <run.php> <front_probe.exe> <norv_interpreter> <stdlib folder> <keyword file>
The probe (front_probe.norv, compiled, and interpreted from its source) shows the POST and GET items and one session item it received,
URL-encoded, sets a session item from POST set_key/set_value and ends as GET "do" says.
Pages that print much, or close their output and go on, are small shell scripts in the programs folder.
"""

import http.client
import http.cookiejar
import os
import shutil
import stat
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PhpServer, left_in_work  # noqa: E402

# A redirect to the longest target the front script follows has a header line longer than the
# client's own default limit (64 KiB).
http.client._MAXLINE = 1 << 20

RUN_PHP = PROBE = INTERPRETER = STDLIB = LANGUAGE_FILE = None
# Short, so the page past it is stopped soon; long enough that a sanitized probe reading a 1 MB
# body on a busy machine finishes inside it.
TIME_LIMIT = 10


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class Client:
    """One browser: its own cookie jar; redirects are not followed."""

    def __init__(self, server, user_agent="norv-test"):
        self.server = server
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar), NoRedirect)
        self.user_agent = user_agent

    def request(self, query, post=None, headers=None):
        """(status, headers, body text) of /run.php?<query>; post is a list of pairs, or the body's bytes."""
        data = urllib.parse.urlencode(post).encode() if isinstance(post, list) else post
        req = urllib.request.Request(self.server.url("/run.php?" + query), data=data,
                                     headers={"User-Agent": self.user_agent, **(headers or {})})
        try:
            with self.opener.open(req, timeout=60) as r:
                return r.status, r.headers, r.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read().decode("utf-8", "replace")

    def probe(self, query="", post=None, **kw):
        return self.request("file_to_run=front_probe.exe" + ("&" + query if query else ""), post, **kw)


def shown(body, kind):
    """The (key, value) items of one kind that the probe showed."""
    items = []
    for piece in body.split(";"):
        if piece.startswith(kind + " "):
            key, _, value = piece[len(kind) + 1:].partition("=")
            items.append((urllib.parse.unquote_plus(key), urllib.parse.unquote_plus(value)))
    return items


def shown_session(body):
    for piece in body.split(";"):
        if piece.startswith("SESSION "):
            return urllib.parse.unquote_plus(piece[len("SESSION "):])
    return None


def script(path, text):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, stat.S_IRWXU)


def proc_status_bytes(pid, field):
    """A size field of /proc/<pid>/status (VmRSS, VmHWM), in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def peak_growth(server, action):
    """(what action() returns, how far the server's peak resident size rose above its size before)."""
    pid = server.process.pid
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")  # the peak starts again from the present size
    before = proc_status_bytes(pid, "VmRSS")
    result = action()
    return result, proc_status_bytes(pid, "VmHWM") - before


def children(pid):
    """{child pid: state letter} of a process; a page left unreaped shows as Z."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found[int(entry)] = fields[0]
    return found


def children_left(pid, wait=10):
    """The children still there after waiting up to wait seconds for none to be left."""
    deadline = time.time() + wait
    while children(pid) and time.time() < deadline:
        time.sleep(0.05)
    return children(pid)


MB = 1 << 20

# 30,000 characters, with each kind the URL encoder treats differently.
LONG_TEXT = "a b&\u00e9+" * 6000


def check_texts_of_any_length(test, client):
    """A text past any fixed area of the tools reaches the page, its URL encoder, its output and its
    session whole; a redirect target of any length is followed up to what the front script takes,
    and one past that is refused as other bad targets are, the session staying as it was. The
    target is judged whole, without the blanks at either end, however many there are."""
    status, _, body = client.probe(post=[("set_key", "k"), ("set_value", LONG_TEXT), ("other", "after")])
    test.assertEqual(status, 200, body[-300:])
    test.assertEqual(shown(body, "POST"), [("set_key", "k"), ("set_value", LONG_TEXT), ("other", "after")])
    test.assertEqual(shown_session(client.probe("show=k")[2]), LONG_TEXT)
    followed = "/run.php?file_to_run=front_probe.exe&x=" + "y" * 30000
    longest = followed + "y" * (65536 - len(followed))
    cases = [(followed, followed), ("/" + "z" * 65536, None), (" " * 10 + "/" + "z" * 70000, None),
             (" " * 10 + longest, longest), ("\t \n" * 30000 + longest + " \t" * 40000, longest),
             (" " * 10 + longest + "y", None), (longest + " " * 70000 + "y", None)]
    for target, location in cases:
        with test.subTest(target_bytes=len(target), blanks=len(target) - len(target.strip())):
            client.probe(post=[("set_key", "k"), ("set_value", "before")])
            got, headers, _ = client.probe("do=jump", post=[("to", target), ("set_key", "k"), ("set_value", "after")])
            test.assertEqual((got, headers.get("Location")), (303, location) if location else (403, None))
            test.assertEqual(shown_session(client.probe("show=k")[2]), "after" if location else "before")


def check_nul_bytes(test, client):
    """A NUL in a request's key or value reaches the page as U+FFFD in its place, with all that
    follows it, and so goes on into the session."""
    status, _, body = client.probe("g%00k=x%00y", post=b"p%00k=x%00y%00&set_key=k&set_value=%00a%00b")
    test.assertEqual(status, 200)
    test.assertIn(("p\ufffdk", "x\ufffdy\ufffd"), shown(body, "POST"))
    test.assertIn(("g\ufffdk", "x\ufffdy"), shown(body, "GET"))
    test.assertEqual(shown_session(client.probe("show=k")[2]), "\ufffda\ufffdb")


class FrontScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="norv-front-")
        cls.programs = os.path.join(cls.top, "programs")
        cls.work = os.path.join(cls.top, "work")
        cls.marks = os.path.join(cls.top, "marks")
        for d in (cls.programs, cls.work, cls.marks):
            os.mkdir(d)
        shutil.copy(PROBE, os.path.join(cls.programs, "front_probe.exe"))
        # Programs that must never run: each leaves a mark.
        script(os.path.join(cls.top, "x.exe"), "touch %s/x\n" % cls.marks)
        script(os.path.join(cls.programs, "a.exe"), "touch %s/a\n" % cls.marks)
        script(os.path.join(cls.programs, "a.exe\n"), "touch %s/a_line_feed\n" % cls.marks)
        with open(os.path.join(cls.programs, "plain.exe"), "w") as f:
            f.write("not executable\n")
        script(os.path.join(cls.programs, "slow.exe"), "sleep 30\n")
        script(os.path.join(cls.programs, "env.exe"), "env\n")
        # A page that leaves files, a folder and a link to a folder outside in its request's folder.
        cls.outside = os.path.join(cls.top, "outside")
        os.mkdir(cls.outside)
        open(os.path.join(cls.outside, "keep"), "w").close()
        script(os.path.join(cls.programs, "litter.exe"),
               'd="$(dirname "$1")"; mkdir "$d/sub"; touch "$d/sub/f" "$d/g"; ln -s %s "$d/link"; echo done\n'
               % cls.outside)
        cls.server = PhpServer(RUN_PHP, workers=4, env={
            "NORV_PROGRAMS_DIR": cls.programs, "NORV_WORK_DIR": cls.work,
            "NORV_TIME_LIMIT": str(TIME_LIMIT), "NORV_PASS_ENV": "NORV_DB_PASSWORD, ASAN_OPTIONS",
            "NORV_DB_PASSWORD": "pw", "NORV_TEST_SECRET": "hidden"}).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.top, ignore_errors=True)

    def assert_no_temporary_files(self):
        self.assertEqual(left_in_work(self.work), [])

    def test_names_outside_the_programs_folder_answer_404_and_run_nothing(self):
        client = Client(self.server)
        for query in ["file_to_run=../x.exe", "file_to_run=/bin/ls", "file_to_run=a.exe;id",
                      "file_to_run=a.exe%3Bid", "file_to_run=", "", "other=1", "file_to_run[]=a.exe",
                      "file_to_run=a.exe%0A", "file_to_run=plain.exe", "file_to_run=missing.exe",
                      "file_to_run=front_probe", "file_to_run=..%2Fx.exe",
                      # Names are taken as sent: PHP's own tables would read these as file_to_run.
                      "file.to.run=a.exe", "file_to+run=a.exe"]:
            with self.subTest(query=query):
                status, headers, body = client.request(query)
                self.assertEqual(status, 404)
                self.assertIn("No such page.", body)
                self.assertNotIn("X-Powered-By", headers)
        self.assertEqual(os.listdir(self.marks), [])
        self.assert_no_temporary_files()

    def test_values_reach_the_page_and_round_trip_through_the_session(self):
        client = Client(self.server)
        value = "line one\nline two \\ back\\slash \\n end"
        status, _, body = client.probe(post=[("set_key", "k\\1\n"), ("set_value", value), ("a.b c", "x")])
        self.assertEqual(status, 200)
        self.assertEqual(shown(body, "POST"), [("set_key", "k\\1\n"), ("set_value", value), ("a.b c", "x")])
        self.assertEqual(shown(body, "GET"), [("file_to_run", "front_probe.exe")])
        status, _, body = client.probe(post=[("show", "k\\1\n")])
        self.assertEqual(shown_session(body), value)
        # A line feed in a GET item or a POST key cannot start a forged session entry.
        _, _, body = client.probe("x=" + urllib.parse.quote("1\nSESSION\nk\\1\\n\nforged"),
                                  post=[("show", "k\\1\n"), ("y\nSESSION\nk\\1\\n\nforged", "1")])
        self.assertEqual(shown_session(body), value)
        self.assertIn(("x", "1 SESSION k\\1\\n forged"), shown(body, "GET"))
        self.assertIn(("y SESSION k\\1\\n forged", "1"), shown(body, "POST"))
        self.assert_no_temporary_files()

    def test_screen_flag_follows_the_user_agent(self):
        phone = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile/15E148 Safari/604.1"
        desktop = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36"
        for agent, flag in [(phone, "LOW_RES=true"), (desktop, "LOW_RES=false")]:
            with self.subTest(agent=agent):
                self.assertIn(flag, Client(self.server, agent).probe()[2])

    def test_exit_status_2_redirects_to_this_site_only(self):
        # The target is judged as a browser reads it (blanks and control characters at either end
        # dropped) and sent as judged; a refused redirect keeps the session the visitor had.
        client = Client(self.server)
        host = "127.0.0.1:%d" % self.server.port
        own = "http://%s/run.php?file_to_run=front_probe.exe" % host
        followed = [("/run.php?file_to_run=front_probe.exe&show=k", "/run.php?file_to_run=front_probe.exe&show=k"),
                    ("page.html?a=1:2", "page.html?a=1:2"),
                    (own, own),
                    ("HTTPS://%s" % host, "HTTPS://%s" % host),
                    (" \t/padded\x01 ", "/padded"),
                    ("\n/after-a-line-feed", "/after-a-line-feed")]  # a GET line feed reaches the page as a blank
        refused = ["http://example.com/", " http://example.com/", "\x01https://example.com/",
                   "\nhttp://example.com/", "//example.com/", " //example.com/", "/\\example.com/",
                   "\\\\example.com/", "/\t/example.com/", "https:\\\\example.com/", "http:///example.com/",
                   "http://%s@example.com/" % host, "http://127.0.0.1:1/", "ftp://%s/" % host,
                   "javascript:alert(1)", " javascript:alert(1)", "JavaScript:alert(1)", "data:text/html,x",
                   "/ok\r\nSet-Cookie: x=1"]
        for target, location in followed + [(t, None) for t in refused]:
            with self.subTest(target=target):
                client.probe(post=[("set_key", "k"), ("set_value", "before")])
                got, headers, _ = client.probe("do=jump&to=" + urllib.parse.quote(target),
                                               post=[("set_key", "k"), ("set_value", "after")])
                self.assertEqual((got, headers.get("Location")), (303, location) if location else (403, None))
                self.assertEqual(shown_session(client.probe("show=k")[2]), "after" if location else "before")
        self.assert_no_temporary_files()

    def test_texts_of_any_length_reach_the_page_its_session_and_its_redirect(self):
        check_texts_of_any_length(self, Client(self.server))
        self.assert_no_temporary_files()

    def test_a_nul_in_a_request_reaches_the_page_as_a_replacement_character(self):
        check_nul_bytes(self, Client(self.server))

    def test_a_failed_run_keeps_the_old_session(self):
        client = Client(self.server)
        client.probe(post=[("set_key", "k"), ("set_value", "kept")])
        status, _, body = client.probe("do=fail", post=[("set_key", "k"), ("set_value", "lost")])
        self.assertEqual(status, 200)
        self.assertIn("Runtime error: 1018", body)
        self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")
        # Only statuses 0 and 2 hand over a session.
        client.probe("do=exit3", post=[("set_key", "k"), ("set_value", "three")])
        self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")
        # Status 2 with no target to go to is a failed page.
        for query in ["do=exit2", "do=jump&to=", "do=jump&to=+%01%0A"]:
            with self.subTest(query=query):
                status, _, body = client.probe(query, post=[("set_key", "k"), ("set_value", "lost")])
                self.assertEqual(status, 500)
                self.assertIn("The page ended with an error.", body)
                self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")

    def test_names_reach_the_page_as_sent_and_only_url_encoded_posts_run_it(self):
        client = Client(self.server)
        names = ["a.b", "a b", "a[]", "a[]", "a[x]", "a_b"]
        query = "&".join("%s=g%d" % (urllib.parse.quote_plus(n), i) for i, n in enumerate(names))
        _, _, body = client.probe(query, post=[(n, "p%d" % i) for i, n in enumerate(names)])
        self.assertEqual(shown(body, "POST"), [(n, "p%d" % i) for i, n in enumerate(names)])
        self.assertEqual(shown(body, "GET")[1:], [(n, "g%d" % i) for i, n in enumerate(names)])
        # Any other kind of body would reach the page renamed, cut short or not at all: 415, and
        # the page does not run.
        client.probe(post=[("set_key", "k"), ("set_value", "kept")])
        multipart = "".join('--XyZ\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' % item for item in
                            [("set_key", "k"), ("set_value", "multipart"), ("a.b", "1"), ("a b", "2")]) + "--XyZ--\r\n"
        for content_type, data in [("multipart/form-data; boundary=XyZ", multipart),
                                   ("multipart/form-data; boundary=XyZ", multipart.replace("\r\n\r\n", "\r\n\r\n" + "x" * 3 * MB, 1)),
                                   ("text/plain", "set_key=k\r\nset_value=plain\r\n"),
                                   ("application/json", '{"set_key": "k", "set_value": "json"}'),
                                   ("", "set_key=k&set_value=untyped")]:
            with self.subTest(content_type=content_type, size=len(data)):
                status, _, body = client.probe(post=data.encode(), headers={"Content-Type": content_type})
                self.assertEqual(status, 415)
                self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")
        self.assert_no_temporary_files()

    def test_a_body_past_the_limit_runs_nothing(self):
        client = Client(self.server)
        client.probe(post=[("set_key", "k"), ("set_value", "kept")])
        # Items of 1 KB after the two the probe keeps, cut to the size.
        items = b"set_key=k&set_value=taken" + (b"&p=" + b"x" * 1021) * 1100
        for size, status, session in [(MB, 200, "taken"), (MB + 1, 413, "kept")]:
            with self.subTest(size=size):
                client.probe(post=[("set_key", "k"), ("set_value", "kept")])
                got, _, body = client.probe(post=items[:size])
                self.assertEqual(got, status, body[:300])
                self.assertEqual(shown_session(client.probe("show=k")[2]), session)

    def test_a_page_past_its_time_limit_is_stopped(self):
        status, _, body = Client(self.server).request("file_to_run=slow.exe")
        self.assertEqual(status, 500)
        self.assertIn("did not finish", body)
        self.assert_no_temporary_files()

    def test_pages_get_a_clean_environment(self):
        body = Client(self.server).request("file_to_run=env.exe")[2]
        self.assertIn("NORV_DB_PASSWORD=pw", body)
        self.assertNotIn("NORV_TEST_SECRET", body)
        self.assertNotIn("NORV_PROGRAMS_DIR", body)

    def test_session_cookie_is_http_only_and_never_an_id_chosen_by_the_client(self):
        client = Client(self.server)
        _, headers, _ = client.probe(headers={"Cookie": "norv_session=chosenbyattacker123"})
        cookie = headers.get("Set-Cookie", "")
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Lax", cookie)
        self.assertTrue(cookie.startswith("norv_session="))
        self.assertNotIn("chosenbyattacker123", cookie)

    def test_no_temporary_file_is_left_after_100_requests(self):
        client = Client(self.server)
        for i in range(100):
            kind = i % 4
            if kind == 0:
                client.probe(post=[("set_key", "n"), ("set_value", str(i))])
            elif kind == 1:
                client.probe("do=fail")
            elif kind == 2:
                client.probe("do=jump&to=/x")
            else:
                client.request("file_to_run=../x.exe")
        self.assertEqual(shown_session(client.probe("show=n")[2]), "96")
        self.assertEqual(client.request("file_to_run=litter.exe")[2], "done\n")
        self.assert_no_temporary_files()
        self.assertEqual(os.listdir(self.outside), ["keep"])

    def test_two_concurrent_sessions_do_not_see_each_other(self):
        seen = {}

        def browse(name):
            client = Client(self.server)
            values = []
            for i in range(15):
                client.probe(post=[("set_key", "who"), ("set_value", "%s %d" % (name, i))])
                values.append(shown_session(client.probe("show=who")[2]))
            seen[name] = values

        threads = [threading.Thread(target=browse, args=(n,)) for n in ("first", "second")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for name in ("first", "second"):
            self.assertEqual(seen[name], ["%s %d" % (name, i) for i in range(15)])


class LongWorkFolder(unittest.TestCase):
    def test_a_work_folder_too_long_for_the_session_file_runs_nothing(self):
        with tempfile.TemporaryDirectory(prefix="norv-front-long-") as top:
            work = os.path.join(top, *(["d" * 50] * 4))
            os.makedirs(work)
            programs = os.path.join(top, "programs")
            os.mkdir(programs)
            script(os.path.join(programs, "a.exe"), "touch %s/ran\n" % top)
            with PhpServer(RUN_PHP, env={"NORV_PROGRAMS_DIR": programs, "NORV_WORK_DIR": work}) as server:
                self.assertEqual(Client(server).request("file_to_run=a.exe")[0], 500)
            self.assertEqual(os.listdir(work), [])
            self.assertFalse(os.path.exists(os.path.join(top, "ran")))


class Limits(unittest.TestCase):
    """Memory stays bounded whatever a client sends or a page prints, and every page is reaped.
    Each server has one process, which runs the pages itself: its peak size and its children
    are read from /proc. Its memory limit is a usual production one, under which a script that
    held a whole body or page would fail half-way."""

    def setUp(self):
        self.programs = tempfile.mkdtemp(prefix="norv-front-limits-")
        shutil.copy(PROBE, os.path.join(self.programs, "front_probe.exe"))

    def tearDown(self):
        shutil.rmtree(self.programs, ignore_errors=True)

    def serve(self, **settings):
        settings = {"NORV_PROGRAMS_DIR": self.programs, "NORV_WORK_DIR": self.programs,
                    "NORV_PASS_ENV": "ASAN_OPTIONS", **settings}
        server = PhpServer(RUN_PHP, env=settings, ini={"memory_limit": "128M"}).__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        return server

    def assert_all_reaped(self, server):
        self.assertEqual(children_left(server.process.pid), {})

    def test_large_bodies_are_read_up_to_the_limit_and_items_up_to_the_tables(self):
        server = self.serve(NORV_MAX_BODY=str(16 * MB))
        client = Client(server)
        client.probe(post=[("set_key", "k"), ("set_value", "kept")])
        many = b"a=b&" * 2000000
        (status, _, _), growth = peak_growth(server, lambda: client.probe(post=b"set_key=k&set_value=big&" + b"x" * 100000000))
        self.assertEqual(status, 413)
        # The built-in server holds a whole request in memory itself; the script adds little.
        self.assertLess(growth, 100000000 + 48 * MB)
        self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")
        (status, _, body), growth = peak_growth(server, lambda: client.probe("g=1&" * 150, post=many))
        self.assertEqual(status, 200)
        self.assertLess(growth, len(many) + 48 * MB)
        self.assertEqual(shown(body, "POST"), [("a", "b")] * 2000)
        self.assertEqual(len(shown(body, "GET")), 100)

    def test_a_1_gb_page_is_relayed_with_bounded_memory(self):
        script(os.path.join(self.programs, "gigabyte.exe"), "exec head -c %d /dev/zero\n" % (1024 * MB))
        server = self.serve(NORV_MAX_OUTPUT=str(2048 * MB), NORV_TIME_LIMIT="120")

        def fetch():
            with urllib.request.urlopen(server.url("/run.php?file_to_run=gigabyte.exe"), timeout=120) as r:
                size = 0
                while piece := r.read(MB):
                    size += len(piece)
                return r.status, size

        (status, size), growth = peak_growth(server, fetch)
        self.assertEqual((status, size), (200, 1024 * MB))
        self.assertLess(growth, 48 * MB)
        self.assert_all_reaped(server)

    def test_every_end_of_a_page_leaves_no_process_behind(self):
        limit = 8 * MB
        pages = {"endless": "exec yes 0123456789abcdef\n",
                 "six_mb": "exec head -c %d /dev/zero\n" % (6 * MB),
                 "closes_output_and_waits": "exec >&-\nexec sleep 300\n",
                 "prints_then_waits": "head -c %d /dev/zero\nexec sleep 300\n" % (2 * MB)}
        for name, text in pages.items():
            script(os.path.join(self.programs, name + ".exe"), text)
        server = self.serve(NORV_MAX_OUTPUT=str(limit), NORV_TIME_LIMIT="2")
        # (page, status, bytes of the answer or a text in it); a page that printed past what is
        # held back is already answered 200 when it is stopped.
        cases = [("endless", 200, limit), ("six_mb", 200, 6 * MB),
                 ("closes_output_and_waits", 500, "did not finish"), ("prints_then_waits", 200, 2 * MB)]
        for name, status, answer in cases:
            with self.subTest(page=name):
                started = time.time()
                (got, _, body), growth = peak_growth(server, lambda: Client(server).request("file_to_run=%s.exe" % name))
                self.assertEqual(got, status)
                if isinstance(answer, int):
                    self.assertEqual(len(body), answer)
                else:
                    self.assertIn(answer, body)
                # Stopped at its 2 s limit, not after its wait of 300 s, on a busy machine too.
                self.assertLess(time.time() - started, 50)
                self.assertLess(growth, 48 * MB)
                self.assert_all_reaped(server)
        with self.subTest(page="endless, the client gone"):
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
            connection.request("GET", "/run.php?file_to_run=endless.exe")
            connection.getresponse().read(64 * 1024)
            connection.close()
            self.assert_all_reaped(server)
            self.assertEqual(Client(server).probe()[0], 200)


def interpreted_pages(programs):
    """The front script's settings that run the sources in programs with the interpreter."""
    return {"NORV_PROGRAMS_DIR": programs, "NORV_INTERPRETER": INTERPRETER, "NORV_INCLUDE_DIRS": STDLIB,
            "NORV_LANGUAGE_FILE": LANGUAGE_FILE, "NORV_WORK_DIR": programs,
            # A sanitizer build of the interpreter is not asked about its leaks at exit,
            # which would change its exit status.
            "NORV_PASS_ENV": "ASAN_OPTIONS", "ASAN_OPTIONS": "detect_leaks=0"}


class InterpretedPage(unittest.TestCase):
    """With NORV_INTERPRETER set, <name>.exe names the source <name>.norv, run by the interpreter."""

    def test_values_session_failure_and_redirect(self):
        with tempfile.TemporaryDirectory(prefix="norv-front-interpreted-") as programs:
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "front_probe.norv"), programs)
            with PhpServer(RUN_PHP, env=interpreted_pages(programs)) as server:
                client = Client(server)
                value = "line one\nline two \\ back\\slash"
                status, _, body = client.probe(post=[("set_key", "k"), ("set_value", value)])
                self.assertEqual((status, shown(body, "POST")), (200, [("set_key", "k"), ("set_value", value)]))
                self.assertEqual(shown_session(client.probe("do=fail", post=[("show", "k"), ("set_key", "k"),
                                                                             ("set_value", "lost")])[2]), value)
                self.assertEqual(shown_session(client.probe("show=k")[2]), value)
                status, headers, _ = client.probe("do=jump&to=/next")
                self.assertEqual((status, headers.get("Location")), (303, "/next"))
                # A refused redirect and a status 2 without a target keep the session.
                for query, answer in [("do=jump&to=" + urllib.parse.quote(" //example.com/"), 403),
                                      ("do=exit2", 500)]:
                    status = client.probe(query, post=[("set_key", "k"), ("set_value", "lost")])[0]
                    self.assertEqual(status, answer)
                    self.assertEqual(shown_session(client.probe("show=k")[2]), value)
                self.assertEqual(client.request("file_to_run=missing.exe")[0], 404)
                self.assertEqual(left_in_work(programs), ["front_probe.norv"])


class InterpretedTexts(unittest.TestCase):
    """Request texts reach an interpreted page as they reach a compiled one."""

    @classmethod
    def setUpClass(cls):
        cls.programs = tempfile.mkdtemp(prefix="norv-front-interpreted-")
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "front_probe.norv"), cls.programs)
        cls.server = PhpServer(RUN_PHP, env=interpreted_pages(cls.programs)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.programs, ignore_errors=True)

    def test_texts_of_any_length_reach_the_page_its_session_and_its_redirect(self):
        check_texts_of_any_length(self, Client(self.server))
        self.assertEqual(left_in_work(self.programs), ["front_probe.norv"])

    def test_a_nul_in_a_request_reaches_the_page_as_a_replacement_character(self):
        check_nul_bytes(self, Client(self.server))


if __name__ == "__main__":
    RUN_PHP, PROBE, INTERPRETER, STDLIB, LANGUAGE_FILE = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)
