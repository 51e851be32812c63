#!/usr/bin/env python3
"""A web page lets go of the descriptors it inherited from its server (the listening socket, the
visitor's connection) as it starts, before its own set-up: a forms page's field table, tens of
megabytes, takes most of its run and must not keep the server's descriptors open meanwhile.

Each run starts the page holding the write end of a pipe, as a page inherits its server's
descriptors; the pipe reads its end once the page has closed it. The first run of each tool warms
the system's caches; of the rest, the run that closed soonest in its run counts.

usage: test_forms_page_start.py <forms_start_page> <norv_interpreter> <include folders, : between> <keyword file>
forms_start_page.norv is beside this script.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = INTERPRETER = INCLUDE_DIRS = LANGUAGE_FILE = None
RUNS = 5


def closed_and_ended(command):
    """(seconds until the inherited descriptor was closed, seconds until the page ended, its exit
    status, its output)."""
    readable, inherited = os.pipe()
    try:
        started = time.monotonic()
        page = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, pass_fds=(inherited,),
                                env={"PATH": "/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"})
        os.close(inherited)
        inherited = None
        if not select.select([readable], [], [], 60)[0] or os.read(readable, 1) != b"":
            page.kill()
            raise AssertionError("the page kept the inherited descriptor")
        closed = time.monotonic() - started
        output = page.communicate(timeout=60)[0]
        ended = time.monotonic() - started
        return closed, ended, page.returncode, output.decode(errors="replace")
    finally:
        os.close(readable)
        if inherited is not None:
            os.close(inherited)


class PageStart(unittest.TestCase):

    def command(self, tool, folder):
        request, redirect = os.path.join(folder, "request"), os.path.join(folder, "redirect")
        with open(request, "w") as f:
            f.write("IP_ADDRESS\n1.2.3.4\n")
        if tool == "compiled":
            return [PAGE, request, redirect]
        return [INTERPRETER, os.path.join(HERE, "forms_start_page.norv")] + \
            [":I" + include for include in INCLUDE_DIRS.split(":")] + \
            [":source_code_language_file=" + LANGUAGE_FILE, ":is_web_page",
             ":get_and_post_filename=" + request, ":redirect_filename=" + redirect]

    def test_the_server_descriptors_are_closed_before_the_page_sets_itself_up(self):
        for tool in ("compiled", "interpreted"):
            with self.subTest(tool=tool):
                folder = tempfile.mkdtemp(prefix="norv-page-start-")
                self.addCleanup(shutil.rmtree, folder, True)
                runs = [closed_and_ended(self.command(tool, folder)) for _ in range(RUNS + 1)][1:]
                for closed, ended, status, output in runs:
                    self.assertEqual((status, output.startswith("started")), (0, True), output)
                closed, ended = min((run[:2] for run in runs), key=lambda run: run[0] / run[1])
                # Closed as the page starts, before its tables, which take most of its run (closed
                # after them, it is past nine tenths of it).
                self.assertLess(closed / ended, 0.5, "closed after %.1f ms of %.1f ms" % (closed * 1000, ended * 1000))


if __name__ == "__main__":
    PAGE, INTERPRETER, INCLUDE_DIRS, LANGUAGE_FILE = (os.path.abspath(sys.argv[1]),) + tuple(sys.argv[2:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
