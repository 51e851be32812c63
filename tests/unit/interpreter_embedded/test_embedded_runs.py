#!/usr/bin/env python3
"""A host web page that runs an embedded program, and the memory of 100 embedded runs.

usage: test_embedded_runs.py <norv_interpreter> <source tree> <1 when built with the sanitizers> web|memory
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INTERPRETER = None
SOURCE = None
SANITIZED = False


def program_args(program):
    language = os.path.join(SOURCE, "languages", "english.norvlanguage")
    stdlib = os.path.join(SOURCE, "libraries", "stdlib")
    return [os.path.join(HERE, program), ":source_code_language_file=" + language, ":I" + stdlib,
            ":argv1=" + language, ":argv2=" + stdlib, ":argv3=" + os.path.join(HERE, "programs", "Inputs")]


class WebHost(unittest.TestCase):
    def test_page_keeps_its_request_session_and_redirect(self):
        sys.path.insert(0, os.path.join(SOURCE, "tests", "web"))
        import web_driver as web  # noqa: E402
        args = program_args("web_host.norv") + [":is_web_page", ":get_and_post_filename={gp}",
                                                ":redirect_filename={redirect}"]
        r = web.run(INTERPRETER, web.get_and_post_text(post=[("who", "Ann")]), args=args,
                    env={"ASAN_OPTIONS": "detect_leaks=0"})
        self.assertEqual(r.stdout, b"exits sees argc 1\nfailed=false who=Ann\n")
        self.assertEqual((r.status, r.redirect), (2, b"done.html"))
        self.assertEqual(r.session, b"SESSION\nbefore\nAnn\nSESSION\nafter\nyes\n")


class Memory(unittest.TestCase):
    """What 100 embedded runs leave must equal what 2 leave: the host's own values, which a
    finished program does not free, are the same in both."""

    def leaks(self, runs):
        args = program_args("memory_host.norv") + [":argv4=%03d" % runs]
        if SANITIZED:
            done = subprocess.run([INTERPRETER] + args, capture_output=True, text=True,
                                  env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
            self.assertNotIn("ERROR: AddressSanitizer", done.stderr)
            summary = re.search(r"SUMMARY: AddressSanitizer: (\d+) byte\(s\) leaked in (\d+)", done.stderr)
            found = summary.groups() if summary else ("0", "0")
        else:
            if shutil.which("valgrind") is None:
                self.skipTest("valgrind is not installed")
            done = subprocess.run(["valgrind", "--leak-check=full", "--errors-for-leak-kinds=none",
                                   "--error-exitcode=99", INTERPRETER] + args, capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 99, done.stderr)
            found = tuple(re.findall(r"(?:definitely|indirectly) lost: ([\d,]+) bytes in ([\d,]+)", done.stderr))
        self.assertIn("last: Bob! count 1\n", done.stdout)
        return found

    def test_hundred_runs_leave_what_two_leave(self):
        self.assertEqual(self.leaks(100), self.leaks(2))


if __name__ == "__main__":
    INTERPRETER, SOURCE, SANITIZED = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
    unittest.main(argv=sys.argv[:1] + [{"web": "WebHost", "memory": "Memory"}[sys.argv[4]]])
