#!/usr/bin/env python3
"""The web bridge of a compiled program, run as the front script runs it.

usage: test_web_bridge.py <harness program>
The programs are the NORV_WEB_CASE cases of tests/harness/cases_web.c.
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_driver as web  # noqa: E402

HARNESS = None

REPORT_HEAD = b"\nCall stack\n\n<br><br>Function: main()\n<br>\n<br><br>"


def run_case(case, request_text="", **kw):
    return web.run(HARNESS, request_text, env={"NORV_HARNESS_CASE": case}, **kw)


def report(number, text, extra=b""):
    return REPORT_HEAD + b"Runtime error: %d: File: web: Line number: 1: %s %s<br>" % (number, text, extra)


class Request(unittest.TestCase):
    def test_fixture_request(self):
        request = web.get_and_post_text(post=[("colour", "red"), ("colour", "blue")], get=[("q", "a\\nb")],
                                        raw="POST\nm\nx\\ny\n")
        r = run_case("web_request", request)
        self.assertEqual(r.stdout, b"blue<br>3<br>a\\nb<br>x\ny<br><br>red<br>"
                         + report(1147, b"Post number out of range"))
        self.assertEqual((r.status, r.session, r.redirect), (1, None, None))

    def test_client_facts_and_get_by_position(self):
        request = web.get_and_post_text(ip="10.1.2.3", low_res=1, get=[("a", "1"), ("b", "x\\y")])
        r = run_case("web_client", request)
        self.assertEqual(r.stdout, b"10.1.2.3<br>1<br>a<br>1<br>b<br>x\\y<br>"
                         + report(1146, b"Get number out of range"))
        self.assertEqual(r.status, 1)

    def test_long_value_forges_no_session_item(self):
        forged = "x" * 49999 + "SESSION"  # a fixed 50000-byte line reader would stop here
        request = "POST\nbig\n" + forged + "\nadmin\nyes\n" + "POST\nlong\n" + "z" * 70000 + "\n"
        r = run_case("web_tables", request)
        self.assertEqual(r.stdout, b"2<br>long<br><br>%d<br>" % len(forged))
        self.assertEqual(r.status, 0)

    def test_posts_beyond_the_table_are_ignored(self):
        request = web.get_and_post_text(post=[("p%d" % i, "v") for i in range(2500)])
        r = run_case("web_tables", request)
        self.assertEqual(r.stdout, b"2000<br>p1999<br><br>1<br>")
        self.assertEqual(r.status, 0)

    def test_unreadable_request_file(self):
        r = run_case("web_request", args=["/no/such/request", "{redirect}"])
        self.assertEqual(r.stdout, b"\nCan't open get_and_post file: /no/such/request\n\n")
        self.assertEqual(r.status, 1)

    def test_one_argument_prints_usage(self):
        r = run_case("web_request", args=["{gp}"])
        self.assertEqual(r.stdout, b"\nUsage: filename.exe path-to-get-and-post-file path-to-redirect-file\n")
        self.assertEqual(r.status, 1)

    def test_error_report_is_escaped_in_a_page(self):
        r = run_case("web_error_with_markup")
        self.assertEqual(r.stdout, report(1104, b"sort compare function not found, declare it with "
                                          b"&#039;function_table&#039;.", b"_norv_&lt;b&gt;&amp;"))


class Session(unittest.TestCase):
    def test_syexit_writes_the_session_and_it_reads_back(self):
        r = run_case("web_session_then_exit_3")
        self.assertEqual((r.status, r.session, r.redirect), (3, b"SESSION\nk\na\\nb\n", None))
        back = run_case("web_session_echo", r.session)
        self.assertEqual(back.stdout, b"[a\nb]")
        self.assertEqual(back.session, r.session)

    def test_run_time_error_writes_no_session(self):
        r = run_case("web_session_then_error")
        self.assertEqual((r.status, r.session), (1, None))

    def test_values_survive_round_trips(self):
        for value in ["C:\\new", "\\n", "a\\\\b\nc\\", "caf\u00e9 + \u20ac"]:
            with self.subTest(value=value):
                r = run_case("web_session_echo", web.get_and_post_text(post=[("set", value)]))
                for _ in range(2):
                    self.assertEqual(web.parse_session(r.session), [("k", value)])
                    r = run_case("web_session_echo", r.session)
                    self.assertEqual(r.stdout, b"[" + value.encode() + b"]")

    def test_keys_with_line_breaks_cannot_forge_items(self):
        request = web.get_and_post_text(session=[("a\nSESSION\nadmin", "yes")])
        r = run_case("web_session_echo", request)
        self.assertEqual(web.parse_session(r.session), [("a\nSESSION\nadmin", "yes")])

    def test_session_file_that_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as folder:
            gp = os.path.join(folder, "request")
            open(gp, "w").close()
            os.mkdir(gp + ".output")
            r = run_case("web_session_then_exit_3", args=[gp, "{redirect}"])
        self.assertEqual(r.stdout, b"Can't open output file: %s.output: not a regular file\n" % gp.encode())
        self.assertEqual(r.status, 1)

    def test_session_file_that_opens_but_cannot_be_written(self):
        # A file-size limit of 0 blocks (its signal ignored) lets the file open and refuses its bytes.
        with tempfile.TemporaryDirectory() as folder:
            gp = os.path.join(folder, "request")
            open(gp, "w").close()
            done = subprocess.run(["bash", "-c", 'trap "" XFSZ; ulimit -f 0; exec "$@"', "bash", HARNESS, gp,
                                   os.path.join(folder, "redirect")], stdout=subprocess.PIPE,
                                  env=dict(os.environ, NORV_HARNESS_CASE="web_session_then_exit_3"), timeout=60)
        self.assertEqual(done.stdout, b"Can't write session file: %s.output: File too large\n" % gp.encode())
        self.assertEqual(done.returncode, 1)

    def test_full_table_still_replaces_values(self):
        request = web.get_and_post_text(session=[("s%d" % i, "v") for i in range(10)])
        r = run_case("web_session_full", request)
        self.assertEqual(r.stdout, b"replaced<br>adding one more<br>Too many session items\n")
        self.assertEqual((r.status, r.session), (1, None))


class Redirect(unittest.TestCase):
    def test_jump_writes_redirect_and_session(self):
        r = run_case("web_jump")
        self.assertEqual(r.stdout, b"before<br>")
        self.assertEqual((r.status, r.redirect, r.session), (2, b"/x?a=1", b"SESSION\nk\nv\n"))


class DriverCommandLine(unittest.TestCase):
    def test_relative_program_path_and_a_report_without_expectations(self):
        folder, name = os.path.split(HARNESS)
        done = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_driver.py"),
                               "--env", "NORV_HARNESS_CASE=web_jump", os.path.join(".", name)],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout, b"--- standard output\nbefore<br>\n--- exit status 2\n"
                         b"--- session file\nSESSION\nk\nv\n--- redirect file\n/x?a=1\n")
        self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    HARNESS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
