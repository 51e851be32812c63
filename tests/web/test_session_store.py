#!/usr/bin/env python3
"""The front script's session store (web/session_store.php) against another local user and other
applications: the server, PHP's built-in server or Debian's php-fpm, runs as root and as an
unprivileged user; the attacker is another unprivileged user. The site's session.save_path is a
shared folder as Debian lays it out (root's, mode 1733) unless a case says otherwise.

usage: test_session_store.py <run.php> <front_probe.exe>
The probe (front_probe.norv) shows the session item named by GET "show" and sets the item POST
set_key to POST set_value; slow.exe, a shell script, adds one to the session's count n after
sleeping GET "sleep" seconds.
"""

import glob
import http.client
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from php_fpm import FPM, PhpFpm  # noqa: E402
from php_server import PhpServer  # noqa: E402
from test_front_script import script, shown_session  # noqa: E402

RUN_PHP = PROBE = None

# The server's users (root, and an unprivileged one) and the attacker, another unprivileged user.
SERVERS = {"root": 0, "an unprivileged server": 4243}
ATTACKER = 4242
LIFETIME = 600
SLOW = ('n=$(awk \'k { print; exit } $0 == "SESSION" { getline; k = ($0 == "n") }\' "$1")\n'
        's=$(awk \'k { print; exit } $0 == "GET" { getline; k = ($0 == "sleep") }\' "$1")\n'
        'n=$((${n:-0} + 1)); sleep "${s:-0}"\n'
        'printf "SESSION\\nn\\n%d\\n" "$n" > "$1.output"; echo "n=$n"\n')
# How many session files the page holds open.
FDS = 'ls -l /proc/$$/fd | grep -c sess_\nprintf "SESSION\\nk\\nv\\n" > "$1.output"\n'


def items(*pairs):
    """A session file's text as PHP's session encoding writes the front script's items."""
    def text(s):
        return 's:%d:"%s";' % (len(s.encode()), s)
    body = "".join("i:%d;a:2:{i:0;%si:1;%s}" % (i, text(k), v if v.startswith("O:") else text(v))
                   for i, (k, v) in enumerate(pairs))
    return "norv_items|a:%d:{%s}" % (len(pairs), body)


def awaiting_a_session(pids):
    """The processes among pids that wait for a lock (a session's), blocked in the kernel: their
    lines "->" of /proc/locks."""
    with open("/proc/locks") as f:
        blocked = {int(fields[5]) for fields in (line.split() for line in f) if fields[1] == "->"}
    return [pid for pid in pids if pid in blocked]


def as_user(uid, command, **options):
    """Runs the shell command as the user id (its own group, no other)."""
    return subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "sh", "-ec", command],
                          check=True, **options)


class Site:
    """The folders of one site: programs, the work folder of the server's user, the shared session
    folder (Debian's layout) and the server's log."""

    def __init__(self, test, uid):
        self.uid = uid
        self.top = tempfile.mkdtemp(prefix="norv-store-")
        test.addCleanup(shutil.rmtree, self.top, True)
        os.chmod(self.top, 0o755)
        self.programs, self.work, self.shared = (os.path.join(self.top, d) for d in ("programs", "work", "shared"))
        self.log = os.path.join(self.top, "log")
        os.mkdir(self.programs, 0o755)
        shutil.copy(PROBE, os.path.join(self.programs, "front_probe.exe"))
        script(os.path.join(self.programs, "slow.exe"), SLOW)
        script(os.path.join(self.programs, "fds.exe"), FDS)
        for page in os.listdir(self.programs):
            os.chmod(os.path.join(self.programs, page), 0o755)
        os.mkdir(self.work, 0o700)
        os.chown(self.work, uid, uid)
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o1733)
        self.env = {"NORV_PROGRAMS_DIR": self.programs, "NORV_WORK_DIR": self.work, "NORV_PASS_ENV": "ASAN_OPTIONS",
                    "ASAN_OPTIONS": "detect_leaks=0"}

    def own_folder(self, name="own", mode=0o700):
        """A folder of the server's user in the site."""
        folder = os.path.join(self.top, name)
        os.mkdir(folder)
        os.chmod(folder, mode)
        os.chown(folder, self.uid, self.uid)
        return folder

    def serve(self, test, ini=None, workers=1):
        settings = {"session.save_path": self.shared, "session.gc_maxlifetime": LIFETIME}
        settings.update(ini or {})
        prefix = [] if self.uid == 0 else ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid, "--clear-groups"]
        server = PhpServer(RUN_PHP, env=self.env, ini=settings, log=self.log, workers=workers, prefix=prefix).__enter__()
        test.addCleanup(server.__exit__, None, None, None)
        return server

    def session_file(self, sid):
        """The path of the session's file, wherever the store keeps it; None when it has none."""
        found = glob.glob(os.path.join(self.top, "**", "sess_" + sid), recursive=True)
        return found[0] if found else None

    def logged(self):
        with open(self.log, errors="replace") as f:
            return f.read()


def sites(test):
    """A site for each of the server's users, with the user's name."""
    return [(name, Site(test, uid)) for name, uid in SERVERS.items()]


def visit(server, query="", post=None, session=None, timeout=30):
    """(status, the session id the answer sets or None, body) of the probe page (or the page the
    query names) with the session cookie given."""
    query = query if query.startswith("file_to_run=") else "file_to_run=front_probe.exe" + ("&" + query if query else "")
    body = urllib.parse.urlencode(post).encode() if post else None
    headers = {"Cookie": "norv_session=" + session} if session else {}
    if body:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=timeout)
    try:
        connection.request("POST" if body else "GET", "/run.php?" + query, body, headers)
        answer = connection.getresponse()
        return answer.status, cookie_id(answer.getheader("Set-Cookie")), answer.read().decode(errors="replace")
    finally:
        connection.close()


def cookie_id(header):
    if not header or not header.startswith("norv_session="):
        return None
    return header[len("norv_session="):].split(";")[0]


def store(server, key, value, session=None):
    """The session id that holds key = value after a visit that stores it."""
    status, sid, body = visit(server, post=[("set_key", key), ("set_value", value)], session=session)
    assert status == 200, body
    return sid or session




@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root, to act as other users")
class PlantedEntries(unittest.TestCase):
    """Entries another local user makes in the shared session folder under a name a visitor brings
    are no session: the visitor is answered at once, with a new empty session."""

    def test_a_planted_file_link_object_fifo_or_lock_is_no_session(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                server = site.serve(self)
                victim = store(server, "user", "victim-secret")
                private = os.path.join(site.top, "private")
                with open(private, "w") as f:
                    f.write(items(("user", "private-secret")))
                os.chown(private, site.uid, site.uid)
                os.chmod(private, 0o600)
                holder = subprocess.Popen(["setpriv", "--reuid=%d" % ATTACKER, "--regid=%d" % ATTACKER, "--clear-groups",
                                           "sh", "-c", "cd %s && printf '%%s' '%s' > sess_evillocked && exec flock -x sess_evillocked sleep 120"
                                           % (site.shared, items(("user", "admin")))])
                self.addCleanup(holder.wait)
                self.addCleanup(holder.kill)
                planted = {  # id: what the attacker does in the shared folder
                    "evilforged666": "printf '%%s' '%s' > sess_evilforged666; chmod 666 sess_evilforged666" % items(("user", "admin")),
                    "evilforged644": "printf '%%s' '%s' > sess_evilforged644; chmod 644 sess_evilforged644" % items(("user", "admin")),
                    "evilobject": "printf '%%s' '%s' > sess_evilobject" % items(("user", 'O:8:"stdClass":0:{}')),
                    "evillink": "ln -s %s sess_evillink" % site.session_file(victim),
                    "evilprivate": "ln -s %s sess_evilprivate" % private,
                    "evilfifo": "mkfifo -m 666 sess_evilfifo",
                    "evillocked": "",
                }
                as_user(ATTACKER, "cd %s; %s" % (site.shared, "; ".join(c for c in planted.values() if c)))
                time.sleep(0.5)  # the holder has its lock
                for sid in planted:
                    with self.subTest(planted=sid):
                        started = time.time()
                        status, new, body = visit(server, "show=user", session=sid, timeout=60)
                        self.assertEqual((status, shown_session(body)), (200, ""), body)
                        self.assertNotIn(new, (None, sid))
                        self.assertLess(time.time() - started, 30)  # not the holder's 120 s
                        # Another visitor is answered too.
                        self.assertEqual(shown_session(visit(server, "show=user", session=victim, timeout=60)[2]), "victim-secret")
                self.assertNotIn("stdClass", site.logged())


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root, to act as other users")
class OtherApplication(unittest.TestCase):
    """Another PHP application with PHP's own store on the same session folder, run as the server's
    own user, makes an empty session file for an id the attacker chose: a visitor who brings that id
    (a cookie tossed to them) gets a new one, and the attacker reads nothing of theirs."""

    APP = "<?php\nsession_start();\necho session_id();\n"

    def test_an_id_of_another_applications_file_is_never_adopted(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                for layout in ("shared", "own"):
                    with self.subTest(layout=layout):
                        folder = site.shared if layout == "shared" else site.own_folder("own-" + layout)
                        app = os.path.join(site.top, "app-" + layout)
                        os.mkdir(app, 0o755)
                        with open(os.path.join(app, "index.php"), "w") as f:
                            f.write(self.APP)
                        other = PhpServer(os.path.join(app, "index.php"), ini={"session.save_path": folder,
                                                                               "session.use_strict_mode": 0},
                                          prefix=[] if site.uid == 0 else ["setpriv", "--reuid=%d" % site.uid,
                                                                           "--regid=%d" % site.uid, "--clear-groups"])
                        with other:
                            connection = http.client.HTTPConnection("127.0.0.1", other.port, timeout=10)
                            connection.request("GET", "/index.php", headers={"Cookie": "PHPSESSID=chosenbyattacker43"})
                            self.assertEqual(connection.getresponse().read(), b"chosenbyattacker43")
                            connection.close()
                        self.assertEqual(os.path.getsize(os.path.join(folder, "sess_chosenbyattacker43")), 0)
                        server = site.serve(self, {"session.save_path": folder})
                        status, new, body = visit(server, post=[("set_key", "card"), ("set_value", "4111111111111111")],
                                                  session="chosenbyattacker43")
                        self.assertEqual(status, 200, body)
                        self.assertNotIn(new, (None, "chosenbyattacker43"))
                        self.assertEqual(shown_session(visit(server, "show=card", session=new)[2]), "4111111111111111")
                        status, _, body = visit(server, "show=card", session="chosenbyattacker43")
                        self.assertEqual((status, shown_session(body)), (200, ""), body)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root, to act as other users")
class StoreFolder(unittest.TestCase):
    """Where sessions live and what the store takes there, as PHP's own file store checks it: the
    id's characters, the file's owner, "levels;mode;folder" save paths."""

    def test_a_file_of_another_user_in_the_stores_own_folder_is_no_session(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                folder = site.own_folder()
                server = site.serve(self, {"session.save_path": folder})
                sid = store(server, "user", "mine")
                path = os.path.join(folder, "sess_" + sid)
                os.chown(path, ATTACKER, ATTACKER)
                status, new, body = visit(server, "show=user", session=sid)
                self.assertEqual((status, shown_session(body)), (200, ""), body)
                self.assertNotIn(new, (None, sid))

    def test_a_page_inherits_no_session_file(self):
        """The session's file is open and locked while the page runs: the page is not handed it."""
        for name, site in sites(self):
            with self.subTest(server=name):
                server = site.serve(self)
                sid = store(server, "k", "v")
                self.assertEqual(visit(server, "file_to_run=fds.exe", session=sid), (200, None, "0\n"))

    def test_hostile_ids_name_no_path(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                server = site.serve(self)
                visit(server, session="warmup")
                before = sorted(glob.glob(os.path.join(site.top, "**"), recursive=True))
                for sid in ["../../sess_x", "a/b", "x" * 300, "a;b", "a%00b", "..", "a b"]:
                    with self.subTest(sid=sid[:20]):
                        status, new, body = visit(server, "show=k", session=urllib.parse.quote(sid, safe="/;%"))
                        self.assertEqual((status, shown_session(body)), (200, ""), body)
                        self.assertRegex(new, r"\A[0-9a-v]{26,}\Z")
                self.assertEqual(sorted(glob.glob(os.path.join(site.top, "**"), recursive=True)), before)

    def test_levels_and_mode_of_the_save_path(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                with self.subTest(folder="the server's own"):
                    folder = site.own_folder()
                    for c in "0123456789abcdefghijklmnopqrstuv":
                        os.mkdir(os.path.join(folder, c))
                        os.chown(os.path.join(folder, c), site.uid, site.uid)
                    server = site.serve(self, {"session.save_path": '"1;0640;%s"' % folder})
                    sid = store(server, "k", "v")
                    path = os.path.join(folder, sid[0], "sess_" + sid)
                    self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
                    self.assertEqual(shown_session(visit(server, "show=k", session=sid)[2]), "v")
                with self.subTest(folder="an invalid mode"):
                    server = site.serve(self, {"session.save_path": '"1;70000;%s"' % folder})
                    status, _, body = visit(server, post=[("set_key", "k"), ("set_value", "v")])
                    self.assertEqual(status, 500, body)
                    self.assertIn("is invalid", site.logged())
                with self.subTest(folder="shared, with level folders of another user's"):
                    shared = os.path.join(site.top, "shared1777")
                    os.mkdir(shared)
                    os.chmod(shared, 0o1777)
                    as_user(ATTACKER, "cd %s; for c in 0 1 2 3 4 5 6 7 8 9 a b c d e f g h i j k l m n o p q r s t u v; "
                                      "do mkdir -m 777 $c; done" % shared)
                    server = site.serve(self, {"session.save_path": '"1;%s"' % shared})
                    sid = store(server, "k", "v")
                    self.assertEqual(shown_session(visit(server, "show=k", session=sid)[2]), "v")
                    self.assertEqual(glob.glob(os.path.join(shared, "*", "*")), [])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root, to act as other users")
class Lifetime(unittest.TestCase):
    def age(self, path, seconds):
        past = time.time() - seconds
        os.utime(path, (past, past), follow_symlinks=False)

    def test_an_expired_session_is_removed_with_debians_layout_and_a_server_not_root(self):
        """Debian's php.ini: session.save_path its root 1733 folder, gc_probability 0."""
        site = Site(self, SERVERS["an unprivileged server"])
        server = site.serve(self, {"session.gc_probability": 0, "session.gc_divisor": 1})
        gone = site.session_file(store(server, "k", "gone"))
        half_saved = gone + ".0123456789abcdef.tmp"
        as_user(site.uid, "printf x > %s" % half_saved)
        for path in (gone, half_saved):
            self.age(path, LIFETIME + 60)
        kept = store(server, "k", "kept")
        self.assertEqual([os.path.exists(p) for p in (gone, half_saved)], [False, False])
        self.assertEqual(shown_session(visit(server, "show=k", session=kept)[2]), "kept")

    def test_the_sweep_keeps_other_users_and_other_applications_files(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                for layout in ("shared", "own"):
                    with self.subTest(layout=layout):
                        folder = site.shared if layout == "shared" else site.own_folder("own-" + layout)
                        server = site.serve(self, {"session.save_path": folder, "session.gc_divisor": 1})
                        # Another application of the server's user, alive by its own lifetime (7200 s).
                        files = {"sess_otherapp0123456789": (site.uid, "x|i:1;"),
                                 "sess_notitems": (site.uid, "")}
                        if layout == "shared":
                            files.update({"sess_evilnotes.tmp": (ATTACKER, "notes"), "sess_evilold": (ATTACKER, items(("k", "v"))),
                                          "sess_evilold.0123456789abcdef.tmp": (ATTACKER, "x")})
                        for name, (owner, text) in files.items():
                            path = os.path.join(folder, name)
                            with open(path, "w") as f:
                                f.write(text)
                            os.chown(path, owner, owner)
                            self.age(path, LIFETIME + 400)
                        store(server, "k", "v")
                        self.assertEqual(sorted(n for n in files if not os.path.exists(os.path.join(folder, n))), [])

    def test_a_session_held_by_a_long_request_is_alive(self):
        """Lifetime 4 s: request A runs 8 s on a session; at 6 s request B of the same session
        waits for A and goes on with what A saved, in the same session."""
        for name, site in sites(self):
            with self.subTest(server=name):
                server = site.serve(self, {"session.gc_maxlifetime": 4}, workers=2)
                status, sid, body = visit(server, "file_to_run=slow.exe")
                self.assertEqual((status, body), (200, "n=1\n"))
                answers = {}
                long = threading.Thread(target=lambda: answers.update(a=visit(server, "file_to_run=slow.exe&sleep=8", session=sid)))
                long.start()
                time.sleep(6)
                answers["b"] = visit(server, "file_to_run=slow.exe", session=sid)
                long.join()
                self.assertEqual(answers["a"], (200, None, "n=2\n"))
                self.assertEqual(answers["b"], (200, None, "n=3\n"))


@unittest.skipUnless(os.geteuid() == 0 and FPM, "needs root and Debian's php-fpm")
class SignalledWorker(unittest.TestCase):
    """php-fpm tells a worker to finish its request and end (SIGQUIT: a reload, pm dynamic's
    retirement of an idle worker): a worker waiting for its session's lock waits on and answers
    with the page, and a worker relaying its page's output logs nothing of it."""

    def test_a_worker_told_to_finish_answers_with_its_page(self):
        for name, site in sites(self):
            with self.subTest(server=name):
                with PhpFpm(RUN_PHP, site.top, env=site.env, user=None if site.uid == 0 else site.uid,
                            ini={"session.save_path": site.shared, "session.gc_maxlifetime": LIFETIME}) as fpm:
                    status, headers, body = fpm.request("file_to_run=slow.exe")
                    self.assertEqual((status, body), (200, "n=1\n"))
                    sid = cookie_id(dict(headers).get("Set-Cookie"))
                    answers = {}

                    def ask(name, query):
                        answers[name] = fpm.request(query, cookie="norv_session=" + sid)
                    first = threading.Thread(target=ask, args=("a", "file_to_run=slow.exe&sleep=4"))
                    first.start()
                    time.sleep(1)
                    second = threading.Thread(target=ask, args=("b", "file_to_run=slow.exe"))
                    second.start()
                    deadline = time.time() + 10
                    while not awaiting_a_session(fpm.children()) and time.time() < deadline:
                        time.sleep(0.05)
                    waiting = awaiting_a_session(fpm.children())
                    self.assertEqual(len(waiting), 1)
                    relaying = [pid for pid in fpm.children() if pid not in waiting and self.runs_a_page(pid)]
                    self.assertEqual(len(relaying), 1)
                    for pid in waiting + relaying:
                        os.kill(pid, signal.SIGQUIT)
                    first.join()
                    second.join()
                    with open(fpm.log) as f:
                        log = f.read()
                    self.assertEqual(([answers[k][0::2] for k in "ab"], "could not be read" in log,
                                      "Unable to select" in log),
                                     ([(200, "n=2\n"), (200, "n=3\n")], False, False), log)

    @staticmethod
    def runs_a_page(pid):
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if entry.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        return True
            except (OSError, ValueError):
                pass
        return False


if __name__ == "__main__":
    RUN_PHP, PROBE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
