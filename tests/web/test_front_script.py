#!/usr/bin/env python3
"""The front script web/run.php under PHP's built-in server, with a compiled Norv probe page.

usage: test_front_script.py <run.php> <front_probe.exe> <norv_interpreter> <stdlib folder> <keyword file>
The probe (front_probe.norv, compiled, and interpreted from its source) shows the POST and GET items and one session item it received,
URL-encoded, sets a session item from POST set_key/set_value and ends as GET "do" says.
"""

import http.cookiejar
import os
import shutil
import stat
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PhpServer  # noqa: E402

RUN_PHP = PROBE = INTERPRETER = STDLIB = LANGUAGE_FILE = None
TIME_LIMIT = 2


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
        """(status, headers, body text) of /run.php?<query>; post is a list of pairs."""
        data = urllib.parse.urlencode(post).encode() if post is not None else None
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
        self.assertEqual(os.listdir(self.work), [])

    def test_names_outside_the_programs_folder_answer_404_and_run_nothing(self):
        client = Client(self.server)
        for query in ["file_to_run=../x.exe", "file_to_run=/bin/ls", "file_to_run=a.exe;id",
                      "file_to_run=a.exe%3Bid", "file_to_run=", "", "other=1", "file_to_run[]=a.exe",
                      "file_to_run=a.exe%0A", "file_to_run=plain.exe", "file_to_run=missing.exe",
                      "file_to_run=front_probe", "file_to_run=..%2Fx.exe"]:
            with self.subTest(query=query):
                status, _, body = client.request(query)
                self.assertEqual(status, 404)
                self.assertIn("No such page.", body)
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
        client = Client(self.server)
        client.probe(post=[("set_key", "k"), ("set_value", "before")])
        own = self.server.url("/run.php?file_to_run=front_probe.exe")
        cases = [("/run.php?file_to_run=front_probe.exe&show=k", 303),
                 ("page.html?a=1", 303),
                 (own, 303),
                 ("http://example.com/", 403),
                 ("//example.com/", 403),
                 ("/\\example.com/", 403),
                 ("javascript:alert(1)", 403),
                 ("http://127.0.0.1:1/", 403),
                 ("/ok\r\nSet-Cookie: x=1", 403)]
        for target, status in cases:
            with self.subTest(target=target):
                got, headers, _ = client.probe("do=jump&to=" + urllib.parse.quote(target),
                                               post=[("set_key", "k"), ("set_value", "after " + target)])
                self.assertEqual(got, status)
                self.assertEqual(headers.get("Location"), target if status == 303 else None)
                # The page ended as it meant to: its session stands either way.
                self.assertEqual(shown_session(client.probe("show=k")[2]), "after " + target)
        self.assert_no_temporary_files()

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


class InterpretedPage(unittest.TestCase):
    """With NORV_INTERPRETER set, <name>.exe names the source <name>.norv, run by the interpreter."""

    def test_values_session_failure_and_redirect(self):
        with tempfile.TemporaryDirectory(prefix="norv-front-interpreted-") as programs:
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "front_probe.norv"), programs)
            env = {"NORV_PROGRAMS_DIR": programs, "NORV_INTERPRETER": INTERPRETER, "NORV_INCLUDE_DIRS": STDLIB,
                   "NORV_LANGUAGE_FILE": LANGUAGE_FILE, "NORV_WORK_DIR": programs,
                   # A sanitizer build of the interpreter is not asked about its leaks at exit,
                   # which would change its exit status.
                   "NORV_PASS_ENV": "ASAN_OPTIONS", "ASAN_OPTIONS": "detect_leaks=0"}
            with PhpServer(RUN_PHP, env=env) as server:
                client = Client(server)
                value = "line one\nline two \\ back\\slash"
                status, _, body = client.probe(post=[("set_key", "k"), ("set_value", value)])
                self.assertEqual((status, shown(body, "POST")), (200, [("set_key", "k"), ("set_value", value)]))
                self.assertEqual(shown_session(client.probe("do=fail", post=[("show", "k"), ("set_key", "k"),
                                                                             ("set_value", "lost")])[2]), value)
                self.assertEqual(shown_session(client.probe("show=k")[2]), value)
                status, headers, _ = client.probe("do=jump&to=/next")
                self.assertEqual((status, headers.get("Location")), (303, "/next"))
                self.assertEqual(client.request("file_to_run=missing.exe")[0], 404)
                self.assertEqual(sorted(os.listdir(programs)), ["front_probe.norv"])


if __name__ == "__main__":
    RUN_PHP, PROBE, INTERPRETER, STDLIB, LANGUAGE_FILE = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)
