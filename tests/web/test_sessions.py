#!/usr/bin/env python3
"""The visitor's session kept by the front script web/run.php, under PHP's built-in server: a
session ends when it is not used for session.gc_maxlifetime seconds, a request that stores nothing
leaves no session file, and a session's file is whole and taken in turn whatever is killed.

usage: test_sessions.py <run.php> <front_probe.exe>
The probe (front_probe.norv) shows the session item named by GET "show" and sets the item POST
set_key to POST set_value; count.exe, a shell script, adds one to the session's count.
"""

import glob
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_server import PhpServer  # noqa: E402
from test_front_script import Client, script, shown_session  # noqa: E402

RUN_PHP = PROBE = None

# Seconds a session lives unused in these tests; files are dated back around it.
LIFETIME = 600

# The calls that change a file or its name: a worker is killed as it enters each of them in turn
# (strace counts each call of its own).
CHANGING_CALLS = ["write", "pwrite64", "ftruncate", "fsync", "fdatasync", "rename", "renameat", "renameat2",
                  "unlink", "unlinkat"]


class Sessions(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="norv-sessions-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.programs, self.work, self.sessions = (os.path.join(self.top, d) for d in ("programs", "work", "sessions"))
        for folder in (self.programs, self.work, self.sessions):
            os.mkdir(folder)
        # The sessions' folder is used only when it is closed to others.
        os.chmod(self.sessions, 0o700)
        # (A sanitized probe is given the sanitizer's settings of the test.)
        self.env = {"NORV_PROGRAMS_DIR": self.programs, "NORV_WORK_DIR": self.work, "NORV_PASS_ENV": "ASAN_OPTIONS"}
        shutil.copy(PROBE, os.path.join(self.programs, "front_probe.exe"))
        # The count of the session plus one, stored after a short wait (a page that takes a while).
        script(os.path.join(self.programs, "count.exe"),
               'n=$(awk \'k { print; exit } $0 == "SESSION" { getline; k = ($0 == "n") }\' "$1")\n'
               'n=$((${n:-0} + 1)); sleep 0.3\n'
               'printf "SESSION\\nn\\n%d\\n" "$n" > "$1.output"; echo "n=$n"\n')

    def serve(self, ini=None, **options):
        """A server of the programs folder keeping its sessions in self.sessions, stopped at the
        test's end."""
        settings = {"session.save_path": self.sessions, "session.gc_maxlifetime": LIFETIME}
        settings.update(ini or {})
        server = PhpServer(RUN_PHP, env=self.env, ini=settings, **options).__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        return server

    def session_files(self):
        return sorted(glob.glob(os.path.join(self.sessions, "sess_*")))

    def one_session_file(self):
        files = self.session_files()
        self.assertEqual(len(files), 1, files)
        return files[0]

    def test_a_session_not_used_for_its_lifetime_is_over_and_removed(self):
        # PHP's own chance of a sweep is 0 here, as Debian's php.ini sets it: the front script
        # sweeps all the same.
        server = self.serve({"session.gc_probability": 0, "session.gc_divisor": 1})
        for age, resumed in [(LIFETIME - 60, True), (LIFETIME + 60, False), (30 * 86400, False)]:
            with self.subTest(age=age):
                client = Client(server)
                client.probe(post=[("set_key", "k"), ("set_value", "mine")])
                path = self.one_session_file()
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                os.utime(path, (time.time() - age,) * 2)
                self.assertEqual(shown_session(client.probe("show=k")[2]), "mine" if resumed else "")
                if resumed:
                    # Used, its lifetime starts again.
                    self.assertGreater(os.stat(path).st_mtime, time.time() - 60)
                    os.remove(path)
                self.assertEqual(self.session_files(), [])
        # Another visitor's expired session is removed by a request that is not its own.
        gone, kept = Client(server), Client(server)
        gone.probe(post=[("set_key", "k"), ("set_value", "gone")])
        old = self.one_session_file()
        os.utime(old, (time.time() - LIFETIME - 60,) * 2)
        kept.probe(post=[("set_key", "k"), ("set_value", "kept")])
        self.assertEqual(shown_session(kept.probe("show=k")[2]), "kept")
        self.assertNotIn(old, self.session_files())
        self.assertEqual(len(self.session_files()), 1)

    def test_a_request_that_stores_nothing_leaves_no_session_file(self):
        server = self.serve()
        big = os.path.join(self.top, "big")
        with open(big, "w") as f:
            f.write("b" * (2 << 20))
        stranger = {"Cookie": "norv_session=madeupbyavisitor123"}
        for query, post, headers in [("", None, None), ("do=fail", None, None), ("do=jump&to=/x", None, None),
                                     ("do=exit3", None, None), ("", [("show", "k"), ("text", "A" * 100000)], None),
                                     ("show=k", None, stranger), ("do=fail", None, stranger)]:
            with self.subTest(query=query, post=post is not None, cookie=headers is not None):
                self.assertIn(Client(server).probe(query, post, headers=headers)[0], (200, 303))
                self.assertEqual(self.session_files(), [])
        # A page that stores an item keeps it, also one whose answer is under way before it ends.
        for query in ["", "do=read&file=" + big]:
            with self.subTest(stores=query):
                client = Client(server)
                status, _, body = client.probe(query, [("set_key", "k"), ("set_value", "v")])
                self.assertEqual(status, 200)
                self.assertEqual(shown_session(client.probe("show=k")[2]), "v")
                os.remove(self.one_session_file())

    def test_a_session_is_saved_whole_and_in_turn_whatever_is_killed(self):
        server = self.serve(workers=4)
        # One visitor's requests take turns: none is lost.
        client = Client(server)
        client.request("file_to_run=count.exe")
        threads = [threading.Thread(target=client.request, args=("file_to_run=count.exe",)) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(client.request("file_to_run=count.exe")[2], "n=8\n")
        # A worker killed as it starts each change it makes to a file, one call after another,
        # while it saves a session smaller than the one it replaces: the session is the old one
        # or the new one, never lost.
        long_value = "L" * 5000
        for call in CHANGING_CALLS:
            for when in range(1, 100):
                client.probe(post=[("set_key", "k"), ("set_value", long_value)])
                finished = self.run_killed(client, call, when)
                with self.subTest(call=call, killed_at=when):
                    self.assertIn(shown_session(client.probe("show=k")[2]),
                                  ("short",) if finished else ("short", long_value))
                if finished:
                    break
            else:
                self.fail("a request makes %s more than 100 times, or strace cannot run the server" % call)

    def run_killed(self, client, call, when):
        """Posts k=short for the client to a server killed as it enters the call for the when-th
        time; whether the post was answered and the server lived on."""
        traced = PhpServer(RUN_PHP, env=self.env, ini={"session.save_path": self.sessions},
                           prefix=["strace", "-o", "/dev/null", "-e", "inject=%s:signal=KILL:when=%d" % (call, when)])
        try:
            traced.__enter__()
        except RuntimeError:
            return False  # killed before it listened
        server, client.server = client.server, traced
        try:
            answer = client.probe(post=[("set_key", "k"), ("set_value", "short")])[0]
        except OSError:
            answer = None
        finally:
            client.server = server
        finished = answer == 200 and traced.process.poll() is None
        traced.__exit__(None, None, None)
        return finished

    def test_a_waiter_whose_save_fails_leaves_no_file_of_an_emptied_session(self):
        """A holds the session and leaves it empty (its file goes) while B waits; B's page stores an
        item that its page writes whole but that no save can write (no file may pass 64 KiB, as on
        a full disk). B is answered that the session was not saved, and the session, which holds
        nothing, has no file."""
        server = self.serve(workers=2, file_size_limit=65536)
        script(os.path.join(self.programs, "empty.exe"), 'sleep 3; : > "$1.output"; echo emptied\n')
        script(os.path.join(self.programs, "big.exe"),
               '{ printf "SESSION\\nbig\\n"; head -c 65500 /dev/zero | tr "\\0" x; echo; } > "$1.output"\n')
        client = Client(server)
        self.assertEqual(client.request("file_to_run=count.exe")[0], 200)
        path = self.one_session_file()
        emptying = threading.Thread(target=client.request, args=("file_to_run=empty.exe",))
        emptying.start()
        deadline = time.time() + 30
        while not self.locked(path) and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.locked(path))
        status, _, body = client.request("file_to_run=big.exe")
        emptying.join()
        self.assertEqual((status, "could not be saved" in body), (500, True), body)
        self.assertEqual(self.session_files(), [])

    @staticmethod
    def locked(path):
        """Whether a process holds the lock of the session whose file is at path: a lock on its
        lock file, lock_<id> beside it (/proc/locks)."""
        try:
            inode = os.stat(os.path.join(os.path.dirname(path), "lock_" + os.path.basename(path)[5:])).st_ino
        except OSError:
            return False
        with open("/proc/locks") as f:
            return any(line.split()[5].endswith(":%d" % inode) for line in f if " -> " not in line)

    def test_a_session_file_not_whole_is_not_resumed_and_stays(self):
        """A file of a session's name that holds no items of this store's (cut short, other bytes;
        a save of this store's is always whole) is no session of this store's: its visitor gets a
        new one, and the file stays as it was."""
        server = self.serve()
        for broken in [b"norv_items|a:1:{i:0;a:2:{i:0;s:1:", b"\0" * 40]:
            with self.subTest(broken=broken[:12]):
                client = Client(server)
                client.probe(post=[("set_key", "k"), ("set_value", "v")])
                path = self.one_session_file()
                with open(path, "wb") as f:
                    f.write(broken)
                status, headers, body = client.probe("show=k", [("set_key", "k"), ("set_value", "new")])
                self.assertEqual((status, shown_session(body)), (200, ""), body)
                self.assertNotIn(os.path.basename(path)[len("sess_"):], headers.get("Set-Cookie", ""))
                self.assertEqual(shown_session(client.probe("show=k")[2]), "new")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), broken)
                self.assertEqual(len(self.session_files()), 2)
                for name in self.session_files():
                    os.remove(name)


if __name__ == "__main__":
    RUN_PHP, PROBE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
