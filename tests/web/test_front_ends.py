#!/usr/bin/env python3
"""The front script web/run.php with compiled and interpreted pages where a run goes wrong or
reaches past itself: messages that carry a visitor's text, cut request values, the server
stopped while a page runs, a full disk, and interpreted pages that run Norv source inside
themselves.

usage: test_front_ends.py <run.php> <front_probe.exe> <norv_interpreter> <stdlib folder> <keyword file>
front_probe.norv and inner_probe.norv are beside this script.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PhpServer, left_in_work  # noqa: E402
from test_front_script import Client, children, shown, shown_session  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_PHP = PROBE = INTERPRETER = STDLIB = LANGUAGE_FILE = None
TOOLS = ("compiled", "interpreted")


def serve(test, tool, env=None, **options):
    """A server of the probe page in the given tool, with its own programs and work folders, stopped
    at the test's end; returns (server, work folder)."""
    top = tempfile.mkdtemp(prefix="norv-front-ends-")
    test.addCleanup(shutil.rmtree, top, True)
    programs, work = os.path.join(top, "programs"), os.path.join(top, "work")
    os.mkdir(programs)
    os.mkdir(work)
    settings = {"NORV_PROGRAMS_DIR": programs, "NORV_WORK_DIR": work, "NORV_PASS_ENV": "ASAN_OPTIONS",
                "ASAN_OPTIONS": "detect_leaks=0"}
    if tool == "compiled":
        shutil.copy(PROBE, os.path.join(programs, "front_probe.exe"))
    else:
        for source in ("front_probe.norv", "inner_probe.norv"):
            shutil.copy(os.path.join(HERE, source), programs)
        settings.update({"NORV_INTERPRETER": INTERPRETER, "NORV_INCLUDE_DIRS": STDLIB,
                         "NORV_LANGUAGE_FILE": LANGUAGE_FILE})
    settings.update(env or {})
    server = PhpServer(RUN_PHP, env=settings, **options).__enter__()
    test.addCleanup(server.__exit__, None, None, None)
    return server, work


class Messages(unittest.TestCase):
    def test_a_message_that_names_a_file_is_escaped_in_the_page(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, _ = serve(self, tool)
                _, _, body = Client(server).probe("do=read&file=" + urllib.parse.quote("<script>alert(1)</script>"))
                self.assertIn("File '&lt;script&gt;alert(1)&lt;/script&gt;' not found", body)
                self.assertNotIn("File '<script>", body)

    def test_a_cut_get_value_or_key_keeps_what_comes_before_the_cut(self):
        """GET values are cut to 1,000 bytes and keys to 100 at a character boundary; stray
        continuation bytes are no character to step back over."""
        cases = [("x=a" + "%80" * 1500, "x", "a" + "\ufffd" * 999),
                 ("b" + "%80" * 150 + "=v", "b" + "\ufffd" * 99, "v"),
                 ("y=" + "a" * 999 + "%C3%A9", "y", "a" * 999)]
        for tool in TOOLS:
            server, _ = serve(self, tool)
            for query, key, value in cases:
                with self.subTest(tool=tool, query=query[:12]):
                    status, _, body = Client(server).probe(query)
                    self.assertEqual(status, 200)
                    self.assertIn((key, value), shown(body, "GET"))


class StoppedServer(unittest.TestCase):
    def test_stopping_the_server_stops_the_page_and_removes_its_folder(self):
        """The server stopped as the README says (kill, SIGTERM) while a page runs an endless loop."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work = serve(self, tool, env={"NORV_TIME_LIMIT": "120"})
                client = Client(server)
                threading.Thread(target=lambda: self.ignore_errors(client.probe, "do=loop"), daemon=True).start()
                deadline = time.time() + 60
                while not (children(server.process.pid) and left_in_work(work)) and time.time() < deadline:
                    time.sleep(0.05)
                pages = list(children(server.process.pid))
                self.assertEqual(len(pages), 1)
                time.sleep(0.5)  # the page is well into its loop
                os.kill(server.process.pid, signal.SIGTERM)
                server.process.wait(timeout=60)
                deadline = time.time() + 60  # well before the page's limit of 120 s
                while self.running(pages[0]) and time.time() < deadline:
                    time.sleep(0.05)
                self.assertFalse(self.running(pages[0]))
                self.assertEqual(left_in_work(work), [])

    @staticmethod
    def ignore_errors(action, *args):
        try:
            action(*args)
        except OSError:
            pass

    @staticmethod
    def running(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False


class KilledFrontScript(unittest.TestCase):
    """The PHP process that runs the front script killed outright (SIGKILL: none of its own
    clean-up runs) or stopped, while a page loops on a visitor's post: the page holds nothing of
    the server, ends itself, and neither its folder nor the post stays on disk."""

    SECRET = "SECRET-PIN-4711"

    def start_page(self, tool, limit, **options):
        """(server, work folder, page pid, pid of the PHP process that started it, answers) once the
        page has read its request and runs its endless loop."""
        server, work = serve(self, tool, env={"NORV_TIME_LIMIT": str(limit)}, **options)
        client = Client(server)
        answers = []

        def visit():
            try:
                answers.append(client.probe("do=loop", [("pin", self.SECRET)]))
            except OSError as error:  # the server was killed
                answers.append(error)
        threading.Thread(target=visit, daemon=True).start()
        deadline = time.time() + 60  # a sanitized interpreter under a loaded suite starts slowly
        page = None
        while page is None and time.time() < deadline:
            page = self.page_of(work)
            time.sleep(0.05)
        self.assertIsNotNone(page, "no page started")
        request = os.path.join(work, left_in_work(work)[0], "request")
        while os.path.exists(request) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(request), "the request file, with the post, stays while the page runs")
        time.sleep(0.3)  # the page is in its loop
        with open("/proc/%d/stat" % page) as f:
            parent = int(f.read().rsplit(")", 1)[1].split()[1])
        return server, work, page, parent, answers

    def start_by_a_worker(self, tool, limit):
        """start_page on php -S with workers, where the page's parent is one of the workers: the
        server's first process takes requests too, and a new server is tried when it took this one."""
        for attempt in range(10):
            server, work, page, parent, answers = self.start_page(tool, limit, workers=2)
            if parent != server.process.pid:
                return server, work, page, parent, answers
            server.__exit__(None, None, None)
        self.fail("no worker took the request")

    @staticmethod
    def page_of(work):
        """The pid of the process whose command line names a file of the work folder."""
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if entry.isdigit() and (work + "/").encode() in f.read():
                        return int(entry)
            except OSError:
                pass
        return None

    def assert_holds_only_its_own_descriptors(self, page):
        self.assertEqual(sorted(os.listdir("/proc/%d/fd" % page)), ["0", "1", "2"],
                         [os.readlink("/proc/%d/fd/%s" % (page, fd)) for fd in os.listdir("/proc/%d/fd" % page)])

    def assert_no_post_on_disk(self, work):
        for folder, _, files in os.walk(work):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(self.SECRET.encode(), f.read(), name)

    def assert_ends_within(self, page, seconds):
        deadline = time.time() + seconds
        while StoppedServer.running(page) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(StoppedServer.running(page), "the page runs on")

    def test_a_killed_server_leaves_no_page_folder_or_port_behind(self):
        """php -S, one process: killed, its port can be taken again at once."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work, page, parent, _ = self.start_page(tool, limit=60)
                self.assertEqual(parent, server.process.pid)
                self.assert_holds_only_its_own_descriptors(page)
                self.assert_no_post_on_disk(work)
                os.kill(parent, signal.SIGKILL)
                server.process.wait(timeout=60)
                self.assert_ends_within(page, 30)  # well before its limit of 60 s
                self.assertEqual(left_in_work(work), [])
                with socket.socket() as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    s.bind(("127.0.0.1", server.port))
                    s.listen()

    def test_a_killed_worker_leaves_no_page_or_folder_and_the_server_goes_on(self):
        """php -S with workers: the worker that runs the page is killed, as a pool does."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work, page, worker, _ = self.start_by_a_worker(tool, limit=60)
                self.assert_holds_only_its_own_descriptors(page)
                os.kill(worker, signal.SIGKILL)
                self.assert_ends_within(page, 30)  # well before its limit of 60 s
                self.assertEqual(left_in_work(work), [])
                status, _, body = Client(server).probe("show=k")
                self.assertEqual(status, 200, body)
                self.assertEqual(left_in_work(work), [])

    def test_a_page_whose_front_script_stops_ends_itself_at_its_time_limit(self):
        """The front script stopped (SIGSTOP): nothing of it acts, the page's own time limit does."""
        limit = 8
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work, page, parent, answers = self.start_page(tool, limit=limit)
                started = time.time()
                os.kill(parent, signal.SIGSTOP)
                try:
                    self.assert_ends_within(page, limit + 60)  # its loop never ends by itself
                    self.assertEqual(left_in_work(work), [])
                finally:
                    os.kill(parent, signal.SIGCONT)
                self.assertGreater(time.time() - started, limit / 2)
                deadline = time.time() + 60
                while not answers and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual(answers[0][0], 500, answers)

    def test_the_next_request_removes_what_a_killed_worker_left(self):
        """Worker and page killed outright together: nothing of theirs can clean up; the next
        request, once the time limit has passed, removes their folder."""
        limit = 4
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work, page, worker, _ = self.start_by_a_worker(tool, limit=limit)
                os.kill(worker, signal.SIGSTOP)
                os.kill(page, signal.SIGKILL)
                os.kill(worker, signal.SIGKILL)
                self.assert_ends_within(page, 30)
                left = left_in_work(work)
                self.assertEqual(len(left), 1)
                time.sleep(limit + 1.5)
                status, _, body = Client(server).probe("show=k")
                self.assertEqual(status, 200, body)
                self.assertEqual(left_in_work(work), [])


# Another user, for the attacks on a shared work folder.
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

# Run as that user (arguments: the shared work folder, the victim folder, seconds): a folder
# norv-run-evil/a in the shared folder holds files named as the victim's, its time set an hour
# back; once a sweep starts removing them, `a` is swapped for a link to the victim folder and
# back, again and again. Made again after each sweep, until the time is up.
SWAPPER = r"""
import os, sys, time
shared, victim, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
evil = os.path.join(shared, "norv-run-evil")
real, aside = os.path.join(evil, "a"), os.path.join(evil, "aside")
names = sorted(os.listdir(victim))
end = time.time() + seconds


def make():
    if os.path.islink(real):
        os.unlink(real)
    if os.path.isdir(aside):
        os.rename(aside, real)
    os.makedirs(real, exist_ok=True)
    for name in names:
        open(os.path.join(real, name), "w").close()
    past = time.time() - 3600
    os.utime(real, (past, past))
    os.utime(evil, (past, past))


make()
print("ready", flush=True)
while time.time() < end:
    if os.path.lexists(os.path.join(real, names[0])):
        time.sleep(0.001)
        continue
    while time.time() < end:
        try:
            os.rename(real, aside)
            os.symlink(victim, real)
            os.unlink(real)
            os.rename(aside, real)
        except OSError:
            break
    try:
        make()
    except OSError:
        pass
"""


def as_nobody(script):
    subprocess.run(NOBODY + ["sh", "-ec", script], check=True)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root, to act as another user")
class SharedWorkFolder(unittest.TestCase):
    """The work folder is a shared temporary folder (1777, as the system's is), where another user
    makes folders and links. The front script, run as root, removes nothing there and refuses a
    folder for its request folders that another user made, reaches or may open."""

    def shared_folder(self):
        """(a folder of root's, the shared work folder in it)."""
        top = tempfile.mkdtemp(prefix="norv-shared-")
        self.addCleanup(shutil.rmtree, top, True)
        os.chmod(top, 0o755)
        shared = os.path.join(top, "tmp")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        return top, shared

    def test_a_link_swapped_in_while_a_folder_is_removed_reaches_nothing(self):
        top, shared = self.shared_folder()
        victim = os.path.join(top, "victim")
        os.mkdir(victim)
        names = ["f%05d" % i for i in range(3000)]
        for name in names:
            open(os.path.join(victim, name), "w").close()
        server, _ = serve(self, "compiled", env={"NORV_WORK_DIR": shared, "NORV_TIME_LIMIT": "2"})
        swapper = subprocess.Popen(NOBODY + [sys.executable, "-c", SWAPPER, shared, victim, "12"],
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(swapper.stdout.close)
        self.addCleanup(swapper.wait)
        self.addCleanup(swapper.kill)
        self.assertEqual(swapper.stdout.readline(), "ready\n")
        client = Client(server)
        while swapper.poll() is None and len(os.listdir(victim)) == len(names):
            self.assertEqual(client.probe()[0], 200)
            time.sleep(0.2)
        deleted = sorted(set(names) - set(os.listdir(victim)))
        self.assertEqual(len(deleted), 0, deleted[:5])

    def test_folders_the_front_script_did_not_make_stay(self):
        top, shared = self.shared_folder()
        own = os.path.join(shared, "norv-work-%d" % os.geteuid())
        os.mkdir(own, 0o700)
        kept = [os.path.join(shared, "norv-run-notes", "sub", "keep"),
                os.path.join(shared, "norv-run-" + "0" * 24, "keep"),
                os.path.join(own, "norv-run-notes", "sub", "keep")]
        past = time.time() - 3600
        for path in kept:
            os.makedirs(os.path.dirname(path))
            open(path, "w").close()
            for folder in (os.path.dirname(path), os.path.dirname(os.path.dirname(path))):
                os.utime(folder, (past, past))
        server, _ = serve(self, "compiled", env={"NORV_WORK_DIR": shared, "NORV_TIME_LIMIT": "1"})
        self.assertEqual(Client(server).probe()[0], 200)
        self.assertEqual([path for path in kept if not os.path.exists(path)], [])

    def test_a_folder_of_request_folders_another_user_could_reach_is_refused(self):
        own_name = "norv-work-%d" % os.geteuid()
        cases = {  # what another user (or root) did first, as a shell script run in the shared folder
            "made by another user": (True, "mkdir -m 700 %s" % own_name),
            "made by another user, open to all": (True, "mkdir -m 777 %s" % own_name),
            "a link to a folder of another user's": (True, "mkdir -m 777 elsewhere; ln -s elsewhere %s" % own_name),
            "a link to a folder of root's": (True, "ln -s ../roots %s" % own_name),
            "made by root, open to others": (False, "mkdir -m 755 %s" % own_name),
            "the work folder writable by others, not sticky": (False, "chmod 777 ."),
        }
        for name, (by_nobody, script) in cases.items():
            with self.subTest(name):
                top, shared = self.shared_folder()
                os.mkdir(os.path.join(top, "roots"), 0o700)
                if by_nobody:
                    as_nobody("cd %s; %s" % (shared, script))
                else:
                    subprocess.run(["sh", "-ec", "cd %s; %s" % (shared, script)], check=True)
                before = sorted(os.listdir(shared))
                log = os.path.join(top, "log")
                server, _ = serve(self, "compiled", env={"NORV_WORK_DIR": shared}, log=log)
                status, _, body = Client(server).probe()
                self.assertEqual(status, 500, body)
                self.assertIn("The page cannot be run now.", body)
                self.assertEqual(sorted(os.listdir(shared)), before)
                for folder in (os.path.join(shared, own_name), os.path.join(shared, "elsewhere"),
                               os.path.join(top, "roots")):
                    self.assertEqual(os.listdir(folder) if os.path.isdir(folder) else [], [], folder)
                with open(log) as f:
                    self.assertIn("No request folder is made: ", f.read())


class StartedThroughAScript(unittest.TestCase):
    def test_a_page_run_by_a_script_that_waits_for_it_answers_and_keeps_its_session(self):
        """The page started by a shell script that runs it as a child (no exec), as a site may
        wrap the interpreter or a compiled page: the page's parent is the script, not the front
        script, which still runs."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                wrapped = INTERPRETER if tool == "interpreted" else PROBE
                wrapper = os.path.join(tempfile.mkdtemp(prefix="norv-wrapper-"), "front_probe.exe")
                self.addCleanup(shutil.rmtree, os.path.dirname(wrapper), True)
                with open(wrapper, "w") as f:
                    f.write('#!/bin/sh\n"%s" "$@"\n' % wrapped)
                os.chmod(wrapper, 0o755)
                env = {"NORV_INTERPRETER": wrapper} if tool == "interpreted" else {}
                server, work = serve(self, tool, env=env)
                if tool == "compiled":
                    shutil.copy(wrapper, os.path.join(os.path.dirname(work), "programs", "front_probe.exe"))
                client = Client(server)
                status, _, body = client.probe("", [("set_key", "k"), ("set_value", "kept")])
                self.assertEqual((status, "POST set_key=k;" in body), (200, True), body)
                status, _, body = client.probe("show=k")
                self.assertEqual((status, "SESSION kept;" in body), (200, True), body)
                self.assertEqual(left_in_work(work), [])


def own_folder(top, uid=None, mode=0o700):
    """The folder of a user's request folders in the work folder top, made with mode."""
    own = os.path.join(top, "norv-work-%d" % (os.geteuid() if uid is None else uid))
    os.mkdir(own)
    os.chmod(own, mode)
    return own


def request_folder(top, own=None, name=None):
    """A request folder as the front script lays it out, <top>/norv-work-<user id>/norv-run-<hex>,
    in the given folder of request folders and under the given name: (where its files are, the
    folder the page is given)."""
    folder = os.path.join(own or own_folder(top), name or "norv-run-" + os.urandom(12).hex())
    os.mkdir(folder, 0o700)
    return folder, folder


def linked_request_folder(top):
    real = os.path.join(top, "real")
    os.mkdir(real, 0o700)
    given = os.path.join(own_folder(top), "norv-run-" + "0" * 24)
    os.symlink(real, given)
    return real, given


def linked_own_folder(top):
    real = os.path.join(top, "real")
    os.mkdir(real, 0o700)
    os.symlink(real, os.path.join(top, "norv-work-%d" % os.geteuid()))
    name = "norv-run-" + "0" * 24
    os.mkdir(os.path.join(real, name), 0o700)
    return os.path.join(real, name), os.path.join(top, "norv-work-%d" % os.geteuid(), name)


# Request folders no front script of this user made, or reached through a link.
FOREIGN_LAYOUTS = {
    "a name the front script never makes": lambda top: request_folder(top, name="norv-run-notes"),
    "another user's folder": lambda top: request_folder(top, own_folder(top, uid=os.geteuid() + 1)),
    "a folder of request folders open to others": lambda top: request_folder(top, own_folder(top, mode=0o755)),
    "a link as the request folder": linked_request_folder,
    "a link as the folder of request folders": linked_own_folder,
}


class PageOnItsOwn(unittest.TestCase):
    """The page process with the settings the front script gives it, run directly in a request
    folder laid out as the front script makes them: it removes its request file once read only
    under a front script (NORV_PAGE_PARENT), ends itself at once when the process named there is
    gone, removing its folder, and at NORV_TIME_LIMIT. A process named
    there that is not its parent but still runs (the front script that started the page through a
    script of its own) is no reason to end."""

    def run_page(self, tool, query, env, layout=request_folder):
        """(exit status, output, what is left in the request's folder) of one run, the folder laid
        out by layout(top) -> (where its files are, the folder the page is given)."""
        top = tempfile.mkdtemp(prefix="norv-page-")
        self.addCleanup(shutil.rmtree, top, True)
        folder, given = layout(top)
        with open(os.path.join(folder, "request"), "w") as f:
            f.write("IP_ADDRESS\n1.2.3.4\nPOST\nset_key\nk\nPOST\nset_value\nv\n" +
                    "".join("GET\n%s\n%s\n" % pair for pair in urllib.parse.parse_qsl(query)))
        request, redirect = os.path.join(given, "request"), os.path.join(given, "redirect")
        if tool == "compiled":
            command = [PROBE, request, redirect]
        else:
            command = [INTERPRETER, os.path.join(HERE, "front_probe.norv"), ":I" + STDLIB,
                       ":source_code_language_file=" + LANGUAGE_FILE, ":is_web_page",
                       ":get_and_post_filename=" + request, ":redirect_filename=" + redirect]
        run = subprocess.run(command, env={"PATH": "/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0", **env},
                             capture_output=True, timeout=120)
        left = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
        return run.returncode, run.stdout.decode(), left

    def test_what_the_page_keeps_and_when_it_ends_itself(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        me, not_my_child, gone = str(os.getpid()), str(os.getppid()), str(ended.pid)
        cases = [  # query, settings, exit status, output, left in the folder (None: no folder)
            ("", {}, 0, "POST set_key=k;", ["request", "request.output"]),
            ("", {"NORV_PAGE_PARENT": me}, 0, "POST set_key=k;", ["request.output"]),
            ("", {"NORV_PAGE_PARENT": not_my_child}, 0, "POST set_key=k;", ["request.output"]),
            ("", {"NORV_PAGE_PARENT": gone}, -signal.SIGALRM, "", None),
            ("do=loop", {"NORV_TIME_LIMIT": "1"}, -signal.SIGALRM, "", ["request"]),
            ("do=loop", {"NORV_TIME_LIMIT": "1", "NORV_PAGE_PARENT": me}, -signal.SIGALRM, "", None),
        ]
        for tool in TOOLS:
            for query, env, status, output, left in cases:
                with self.subTest(tool=tool, query=query, env=env):
                    started = time.time()
                    got_status, got_output, got_left = self.run_page(tool, query, env)
                    self.assertEqual((got_status, got_left), (status, left), got_output)
                    self.assertIn(output, got_output)
                    self.assertLess(time.time() - started, 60)  # a loop ended by its 1 s limit

    def test_a_page_removes_nothing_but_a_request_folder_of_its_front_script(self):
        """Only a request folder the front script made, reached through no link, is cleaned: a page
        that ends itself there, or reads its request, leaves the files of any other folder."""
        ended = subprocess.Popen(["true"])
        ended.wait()
        for tool in TOOLS:
            for name, layout in FOREIGN_LAYOUTS.items():
                for parent, status, left in [(str(ended.pid), -signal.SIGALRM, ["request"]),
                                             (str(os.getpid()), 0, ["request", "request.output"])]:
                    with self.subTest(tool=tool, layout=name, parent=parent):
                        got_status, got_output, got_left = self.run_page(tool, "", {"NORV_PAGE_PARENT": parent}, layout)
                        self.assertEqual((got_status, got_left), (status, left), got_output)


# Every file the server and its pages write stops at this size, as on a full disk. A body past
# 16 KiB is one PHP buffers in a file of its own before the script runs.
FILE_LIMIT = 16 * 1024


class RefusedSettings(unittest.TestCase):
    def test_a_setting_that_cannot_be_used_runs_nothing_and_the_log_names_it(self):
        """A number setting read as some other number, or an interpreter that cannot run, answers
        500 with a plain page, never an empty page or one of status 200."""
        folder = tempfile.mkdtemp(prefix="norv-front-settings-")
        self.addCleanup(shutil.rmtree, folder, True)
        cases = [("compiled", "NORV_TIME_LIMIT", "9223372036854775807"), ("compiled", "NORV_MAX_OUTPUT", "abc"),
                 ("compiled", "NORV_MAX_BODY", "0"), ("interpreted", "NORV_TIME_LIMIT", "-5"),
                 ("interpreted", "NORV_INTERPRETER", os.path.join(folder, "missing")),
                 ("interpreted", "NORV_INTERPRETER", folder)]
        for tool, name, value in cases:
            with self.subTest(tool=tool, setting=name, value=value):
                log = os.path.join(folder, "log")
                open(log, "w").close()
                server, work = serve(self, tool, env={name: value}, log=log)
                status, _, body = Client(server).probe("show=k")
                self.assertEqual(status, 500, body[:300])
                self.assertIn("The page cannot be run now.", body)
                with open(log) as f:
                    self.assertIn("The setting %s=%s is refused" % (name, value), f.read())
                self.assertEqual(os.listdir(work), [])


class FullDisk(unittest.TestCase):
    """What the front script cannot hand over or save whole runs nothing and keeps the session."""

    def test_a_request_that_cannot_be_handed_over_whole_is_refused(self):
        value = "v" * 10000
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, work = serve(self, tool, file_size_limit=FILE_LIMIT)
                client = Client(server)
                self.assertEqual(client.probe(post=[("set_key", "k"), ("set_value", value)])[0], 200)
                # The request file (the post and the session) would pass the limit.
                status, _, body = client.probe(post=[("other", "w" * 10000), ("set_key", "k"), ("set_value", "lost")])
                self.assertEqual(status, 500, body[:300])
                # A body PHP could not buffer is refused, not run without its post.
                status, _, body = client.probe(post=[("other", "w" * 20000), ("set_key", "k"), ("set_value", "lost")])
                self.assertEqual(status, 500, body[:300])
                self.assertEqual(shown_session(client.probe("show=k")[2]), value)
                self.assertEqual(left_in_work(work), [])

    def test_a_session_that_cannot_be_saved_is_a_server_error(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, _ = serve(self, tool, file_size_limit=FILE_LIMIT)
                client = Client(server)
                status, _, body = client.probe("do=many")
                self.assertEqual(status, 500, body[:300])
                self.assertIn("The session could not be saved.", body)

    def test_a_redirect_written_in_part_stops_the_page(self):
        target = "/run.php?file_to_run=front_probe.exe&x=" + "y" * 12000
        for tool in TOOLS:
            with self.subTest(tool=tool):
                server, _ = serve(self, tool, file_size_limit=FILE_LIMIT)
                client = Client(server)
                client.probe(post=[("set_key", "k"), ("set_value", "kept")])
                status, headers, body = client.probe("do=jump&double=1",
                                                     post=[("to", target), ("set_key", "k"), ("set_value", "lost")])
                self.assertEqual((status, headers.get("Location")), (200, None))
                self.assertIn("Can't write file for redirect: ", body)
                self.assertEqual(shown_session(client.probe("show=k")[2]), "kept")


# Inner programs for inner_probe.norv; {lang}, {stdlib} and {folder} are filled in.
INNER = {
    "sets_role": 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n'
                 '{ syset_session_variable("role", "admin", ""); result = 0; }\n',
    "runs_inner": 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n'
                  '{ var link to general r; var bool failed;\n'
                  '  r = interpreter_embedded_init("nested", "{lang}");\n'
                  '  failed = interpreter_run_program(r, ffile_get_contents_text("{folder}/sets_role.norv"), "n.norv",\n'
                  '      "{stdlib}", "", "", "", "", false, false, true, false, true, true, false, true, false, false,'
                  ' true, true);\n'
                  '  result = 0; }\n',
    "reads_request": 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n'
                     '{ output("inner who=[" & syget_post_parameter("who") & "] items=" & syget_post_parameter_count()\n'
                     '         & syget_get_parameter_count() & " role=[" & syget_session_variable("role", "") & "];");\n'
                     '  result = 0; }\n',
    "writes_to_0": 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n'
                   '{ fputs("INJECT;", 0); result = 0; }\n',
    "closes_0": 'include "stdlib.norvh";\nfunction int main(int argc, resizable array of string argv)\n'
                '{ var bool opened; var int f;\n'
                '  f = fopen("{folder}/own.txt", 1, opened); fputs("inner" & f & ";", f); fclose(0); result = 0; }\n',
}


class InnerPrograms(unittest.TestCase):
    """An interpreted page runs source through the embedded interpreter: the inner program has no
    request, its session is its own and so are its files."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="norv-front-inner-")
        for name, text in INNER.items():
            with open(os.path.join(cls.folder, name + ".norv"), "w") as f:
                f.write(text.replace("{lang}", LANGUAGE_FILE).replace("{stdlib}", STDLIB)
                        .replace("{folder}", cls.folder))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_inner(self, client, name, post=None):
        log = os.path.join(self.folder, "log.txt")
        query = urllib.parse.urlencode({"file_to_run": "inner_probe.exe", "log": log, "language": LANGUAGE_FILE,
                                        "stdlib": STDLIB, "source": os.path.join(self.folder, name + ".norv")})
        status, _, body = client.request(query, post)
        with open(log) as f:
            return status, body, f.read()

    def test_an_inner_program_reaches_neither_request_nor_session_nor_files_of_its_page(self):
        server, _ = serve(self, "interpreted")
        client = Client(server)
        self.run_inner(client, "reads_request", post=[("set_role", "user")])
        for name in ("sets_role", "runs_inner"):
            with self.subTest(inner=name):
                status, body, log = self.run_inner(client, name)
                self.assertEqual((status, log), (200, "before;after;"), body)
                self.assertIn("host failed=false who= role=user;", body)
                self.assertIn("role=user;", self.run_inner(client, "reads_request")[1])
        status, body, _ = self.run_inner(client, "reads_request", post=[("who", "ann")])
        self.assertEqual(status, 200)
        self.assertIn("inner who=[] items=00 role=[];host failed=false who=ann role=user;", body)
        # Slot 0 is the page's log: the inner program has no file there, and the slot 0 it opens is its own.
        status, body, log = self.run_inner(client, "writes_to_0")
        self.assertEqual((status, log), (200, "before;"), body)
        self.assertIn("Runtime error: 35", body)
        status, body, log = self.run_inner(client, "closes_0")
        self.assertEqual((status, log), (200, "before;after;"), body)
        with open(os.path.join(self.folder, "own.txt")) as f:
            self.assertEqual(f.read(), "inner0;")
        self.assertIn("role=user;", self.run_inner(client, "reads_request")[1])


if __name__ == "__main__":
    RUN_PHP, PROBE, INTERPRETER, STDLIB, LANGUAGE_FILE = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
