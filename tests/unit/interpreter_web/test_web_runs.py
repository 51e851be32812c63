#!/usr/bin/env python3
"""Interpreted web programs, run as the front script runs them.

usage: test_web_runs.py <norv_interpreter> <source tree>
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INTERPRETER = None
SOURCE = None


def web_driver():
    sys.path.insert(0, os.path.join(SOURCE, "tests", "web"))
    import web_driver as module  # noqa: E402
    return module


def run(program, request_text="", redirect=True, get_and_post="{gp}"):
    args = [os.path.join(HERE, "programs", program),
            ":source_code_language_file=" + os.path.join(SOURCE, "languages", "english.norvlanguage"),
            ":I" + os.path.join(SOURCE, "libraries", "stdlib"),
            ":is_web_page", ":get_and_post_filename=" + get_and_post]
    if redirect:
        args.append(":redirect_filename={redirect}")
    # A program that has run ends without freeing its values, as compiled programs do.
    return web.run(INTERPRETER, request_text, args=args, env={"ASAN_OPTIONS": "detect_leaks=0"})


class Request(unittest.TestCase):
    def test_tables_of_a_fixture_request(self):
        request = web.get_and_post_text(ip="10.1.2.3", low_res=1,
                                        post=[("name", "Ann"), ("name", "Bob"), ("note", "a\nb\\nc")],
                                        get=[("q", "x\\ny"), ("z", "")])
        r = run("request.norv", request)
        self.assertEqual(r.stdout, b"Bob\nAnn\n[a\nb\\nc]\n[]\nx\\ny\n3 2\nq=x\\ny\nz=\n10.1.2.3 true\n")
        self.assertEqual((r.status, r.session, r.redirect), (0, None, None))

    def test_unreadable_request_file(self):
        r = run("request.norv", get_and_post="/no/such/request")
        self.assertEqual(r.stdout, b"\nCan't open get_and_post file: /no/such/request\n\n")
        self.assertEqual(r.status, 1)


class Session(unittest.TestCase):
    def test_value_with_line_feed_and_backslash_round_trips(self):
        first = run("session.norv", web.get_and_post_text(post=[("v", "a\nb\\c")]))
        self.assertEqual(first.stdout, b"[]\n")
        self.assertEqual((first.status, first.session), (3, b"SESSION\nk\na\\nb\\\\c\n"))
        second = run("session.norv", first.session)
        self.assertEqual(second.stdout, b"[a\nb\\c]\n")
        self.assertEqual((second.status, second.session), (0, first.session))

    def test_run_time_error_saves_no_session(self):
        r = run("error.norv", web.get_and_post_text(post=[("a", "b")]))
        self.assertTrue(r.stdout.endswith(b"Runtime error: 210: Post number out of range          <br>\n"), r.stdout)
        self.assertEqual((r.status, r.session), (1, None))

    def test_jump_writes_the_target_and_the_session_and_exits_2(self):
        r = run("jump.norv")
        self.assertEqual((r.status, r.stdout), (2, b""))
        self.assertEqual(r.redirect, b"next.html")
        self.assertEqual(r.session, b"SESSION\nvisited\nyes\n")

    def test_a_page_without_a_redirect_path_does_not_run(self):
        r = run("jump.norv", redirect=False)
        self.assertEqual(r.stdout, b"A web page runs with :get_and_post_filename=<path> and :redirect_filename=<path>.\n")
        self.assertEqual((r.status, r.session, r.redirect), (1, None, None))


if __name__ == "__main__":
    INTERPRETER, SOURCE = sys.argv[1], sys.argv[2]
    web = web_driver()
    unittest.main(argv=sys.argv[:1])
