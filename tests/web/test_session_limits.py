#!/usr/bin/env python3
"""The front script's sessions (web/session_store.php) at the edges of their lifetime and size,
beside PHP's own file store as the oracle: both under PHP's built-in server and Debian's php-fpm,
run as an unprivileged user, with the sessions in a folder of that user's.

usage: test_session_limits.py <run.php> <front_probe.exe>
Pages are shell scripts: slow.exe adds one to the session's count n after sleeping GET "sleep"
seconds, empty.exe leaves the session empty after that, fail.exe ends with an error after that,
big.exe stores an item of GET "size" bytes. The oracle, a PHP script on PHP's own store, does the
same by GET "page".
"""

import http.client
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session_store  # noqa: E402
from php_fpm import FPM, PhpFpm  # noqa: E402
from php_server import PhpServer  # noqa: E402
from test_front_script import script  # noqa: E402
from test_session_store import Site, awaiting_a_session  # noqa: E402

USER = 4243
SERVED = itertools.count()
MB = 1 << 20
REFUSED = "<html><head><title>500</title></head><body>The session could not be saved.</body></html>\n"
GET = 'get() { awk -v k="$2" \'f { print; exit } $0 == "GET" { getline; f = ($0 == k) }\' "$1"; }\n'
EMPTY = GET + 'sleep "$(get "$1" sleep)"; : > "$1.output"; echo emptied\n'
FAIL = GET + 'sleep "$(get "$1" sleep)"; echo failed; exit 1\n'
# Shows the count n and the length of the item "big" stored; with size, stores n plus one and an
# item of that many bytes, else ends with an error (status 1: the session stays as it was).
BIG = (GET + 'n=$(awk \'k { print; exit } $0 == "SESSION" { getline; k = ($0 == "n") }\' "$1")\n'
       'had=$(awk \'k { print length($0); exit } $0 == "SESSION" { getline; k = ($0 == "big") }\' "$1")\n'
       'echo "n=${n:-0} big=${had:-0}"; size=$(get "$1" size); [ -n "$size" ] || exit 1\n'
       '{ printf "SESSION\\nn\\n%d\\nSESSION\\nbig\\n" "$((${n:-0} + 1))"; '
       'head -c "$size" /dev/zero | tr "\\0" x; echo; } > "$1.output"\n')
# Stores as many small items as the count asked for.
MANY = GET + ('c=$(get "$1" count)\n'
              'awk -v c="$c" \'BEGIN { for (i = 0; i < c; i++) printf "SESSION\\nk%d\\nv\\n", i }\' > "$1.output"\n'
              'echo "stored $c"\n')
# PHP's own store doing what the pages do.
ORACLE = """<?php
if (!session_start()) {
    http_response_code(500);
    exit;
}
if (($_GET['page'] ?? '') === 'big.exe') {
    echo 'n=' . ($_SESSION['n'] ?? 0) . ' big=' . strlen($_SESSION['big'] ?? '') . "\n";
    if (isset($_GET['size'])) {
        $_SESSION['n'] = ($_SESSION['n'] ?? 0) + 1;
        $_SESSION['big'] = str_repeat('x', (int)$_GET['size']);
    }
    exit;
}
$n = ($_SESSION['n'] ?? 0) + 1;
sleep((int)($_GET['sleep'] ?? 0));
if (($_GET['page'] ?? '') === 'empty.exe') {
    $_SESSION = [];
    exit("emptied\\n");
}
$_SESSION['n'] = $n;
echo "n=$n\\n";
"""


def processes(field, pid):
    """The processes whose parent (field 1 of /proc/<pid>/stat past the name) or process group
    (field 2) is pid, with their names."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                name, rest = f.read().rsplit(")", 1)
                if entry.isdigit() and int(rest.split()[field]) == pid:
                    found.append((int(entry), name.split("(", 1)[1]))
        except (OSError, ValueError):
            pass
    return found


def holds_open(pid, name):
    try:
        return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/" + name) for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


class Target:
    """The front script or the oracle under php -S or php-fpm, as the unprivileged user, keeping
    its sessions in a folder of that user's."""

    def __init__(self, test, site, oracle, fpm, ini, workers):
        self.oracle, self.fpm = oracle, fpm
        self.name = ("PHP's own store" if oracle else "run.php") + (" under php-fpm" if fpm else " under php -S")
        self.cookie = "PHPSESSID" if oracle else "norv_session"
        tag = ("oracle" if oracle else "front") + ("-fpm" if fpm else "-s") + "-%d" % next(SERVED)
        self.folder = site.own_folder("sessions-" + tag)
        settings = {"session.save_path": self.folder, "session.gc_probability": 1, "session.gc_divisor": 1000}
        settings.update({k: v.replace("FOLDER", self.folder) if isinstance(v, str) else v for k, v in (ini or {}).items()})
        front = test_session_store.RUN_PHP
        if oracle:
            front = os.path.join(site.top, tag, "oracle.php")
            os.makedirs(os.path.dirname(front), 0o755)
            with open(front, "w") as f:
                f.write(ORACLE)
        if fpm:
            home = os.path.join(site.top, tag + "-home")
            os.mkdir(home, 0o755)
            self.server = PhpFpm(front, home, env=site.env, ini=settings, user=site.uid, workers=workers).__enter__()
            self.log = self.server.log
        else:
            self.log = os.path.join(site.top, tag + ".log")
            self.server = PhpServer(front, env=dict(site.env, PHP_CLI_SERVER_WORKERS=str(workers)), ini=settings,
                                    log=self.log, prefix=["setpriv", "--reuid=%d" % site.uid, "--regid=%d" % site.uid,
                                                          "--clear-groups"]).__enter__()
            self.script = "/" + os.path.basename(front)
        test.addCleanup(self.server.__exit__, None, None, None)
        if not fpm:
            self.serving = self.php_processes_once_started(workers)

    def ask(self, page, sid=None, timeout=60, **get):
        """(status, the session id the answer sets or None, body)."""
        query = "&".join(["file_to_run=" + page, "page=" + page] + ["%s=%s" % item for item in get.items()])
        cookie = "%s=%s" % (self.cookie, sid) if sid else None
        if self.fpm:
            status, headers, body = self.server.request(query, cookie=cookie, timeout=timeout)
            sent = [v for k, v in headers if k.lower() == "set-cookie"]
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=timeout)
            try:
                connection.request("GET", self.script + "?" + query, headers={"Cookie": cookie} if cookie else {})
                answer = connection.getresponse()
                status, sent, body = answer.status, answer.headers.get_all("Set-Cookie") or [], answer.read().decode()
            finally:
                connection.close()
        new = [v[len(self.cookie) + 1:].split(";")[0] for v in sent if v.startswith(self.cookie + "=")]
        return status, (new[-1] if new else None), body

    def workers(self):
        """php-fpm's workers; php -S's processes that serve (its first one takes requests too)."""
        if self.fpm:
            return [pid for pid, _ in processes(1, self.server.process.pid)]
        return [pid for pid in self.serving if os.path.exists("/proc/%d/fd" % pid)]

    def php_processes_once_started(self, workers):
        """php -S's processes once all are started (the first and the workers it forks). Taken
        before any request: later, a page just forked and not yet started is a php process of the
        group too, holding the worker's files."""
        found, deadline = None, time.time() + 15
        while time.time() < deadline:
            now = sorted(pid for pid, name in processes(2, self.server.process.pid) if name.startswith("php"))
            if now == found and len(now) > workers:
                return now
            found = now
            time.sleep(0.3)
        return found

    def waiting(self):
        """The workers that wait for a session's lock."""
        return awaiting_a_session(self.workers())

    def holders(self, sid):
        """The workers that hold the session's file open and wait for no lock."""
        waiting = self.waiting()
        return [pid for pid in self.workers() if pid not in waiting and holds_open(pid, "sess_" + sid)]

    def await_count(self, count, workers):
        deadline = time.time() + 15
        while len(workers()) < count and time.time() < deadline:
            time.sleep(0.05)
        return len(workers())

    def logged(self):
        with open(self.log, errors="replace") as f:
            return f.read()


class Answers:
    """Requests sent at once, each on a thread of its own."""

    def __init__(self):
        self.threads, self.answers = {}, {}

    def send(self, name, target, *args, **get):
        def ask():
            try:
                self.answers[name] = target.ask(*args, **get)
            except OSError as error:  # (a connection of a killed worker)
                self.answers[name] = error
        self.threads[name] = threading.Thread(target=ask)
        self.threads[name].start()

    def wait(self, name=None):
        """The answers, or the one named, once given."""
        for key in [name] if name else self.threads:
            self.threads[key].join(90)
        return self.answers.get(name) if name else self.answers


@unittest.skipUnless(os.geteuid() == 0 and FPM and shutil.which("setpriv"),
                     "needs root, to serve as another user, and Debian's php-fpm")
class SessionLimits(unittest.TestCase):
    def setUp(self):
        self.site = Site(self, USER)
        for name, text in (("empty.exe", EMPTY), ("fail.exe", FAIL), ("big.exe", BIG), ("many.exe", MANY)):
            script(os.path.join(self.site.programs, name), text)
            os.chmod(os.path.join(self.site.programs, name), 0o755)

    def targets(self, ini=None, workers=2, oracle=True):
        """Each server with run.php and, unless not asked for, the oracle."""
        for fpm in (False, True):
            for is_oracle in ((False, True) if oracle else (False,)):
                yield Target(self, self.site, is_oracle, fpm, ini, workers)

    def test_a_waiter_behind_a_killed_holder_reads_what_was_saved(self):
        """A holds the session and runs long, B waits; past the lifetime since the last save, A's
        worker is killed. B goes on with the count saved before A, in the same session: also when
        every request sweeps and B's worker is left unscheduled (stopped) around the kill while
        another visitor's request sweeps, as on a loaded machine (there PHP's own store, whose sweep
        takes no lock, is no oracle)."""
        # (settings, seconds from the last save to the kill, whether B is stopped)
        cases = [({"session.gc_maxlifetime": 3}, 5, False),
                 ({"session.gc_maxlifetime": 8, "session.gc_divisor": 1}, 10, True)]
        for ini, kill_at, paused in cases:
            for target in self.targets(ini, workers=4, oracle=not paused):
                with self.subTest(target.name, paused=paused):
                    status, sid, body = target.ask("slow.exe")
                    self.assertEqual((status, body), (200, "n=1\n"))
                    saved = time.time()
                    sent = Answers()
                    sent.send("a", target, "slow.exe", sid, sleep=kill_at + 4)
                    self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                    sent.send("b", target, "slow.exe", sid)
                    self.assertEqual(target.await_count(1, target.waiting), 1)
                    [holder], [waiter] = target.holders(sid), target.waiting()
                    time.sleep(max(0, saved + kill_at - time.time()))
                    self.kill_the_holder(target, holder, [waiter] if paused else [], paused)
                    # (Not A's end: a shell page holds the killed worker's connection until it ends.)
                    self.assertEqual(sent.wait("b"), (200, None, "n=2\n"))
                    self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=3\n"))

    def kill_the_holder(self, target, holder, paused, swept):
        """Kills the worker holder, the workers paused stopped around the kill, while (swept)
        another visitor's request sweeps."""
        for pid in paused:
            os.kill(pid, signal.SIGSTOP)
        try:
            os.kill(holder, signal.SIGKILL)
            if swept:
                self.assertEqual(target.ask("slow.exe")[0::2], (200, "n=1\n"))
                time.sleep(0.5)
        finally:
            for pid in paused:
                os.kill(pid, signal.SIGCONT)

    def test_a_session_outlives_a_request_that_runs_past_its_lifetime_and_is_killed(self):
        """Lifetime 6 s: a page runs past it and its worker is killed (as a reload or
        request_terminate_timeout does); its visitor, back a second later, goes on with the session
        as its last completed request saved it, as with PHP's own store; also with a file mode
        that lets the owner only read (which PHP's own store cannot read back)."""
        for mode in ("0600", "0400"):
            for target in self.targets({"session.gc_maxlifetime": 6, "session.save_path": '"0;%s;FOLDER"' % mode},
                                       workers=3, oracle=mode == "0600"):
                with self.subTest(target.name, mode=mode):
                    status, sid, body = target.ask("slow.exe")
                    self.assertEqual((status, body), (200, "n=1\n"))
                    started = time.time()
                    Answers().send("a", target, "slow.exe", sid, sleep=12)
                    self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                    time.sleep(max(0, started + 9 - time.time()))
                    os.kill(target.holders(sid)[0], signal.SIGKILL)
                    time.sleep(1)
                    self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=2\n"))

    def test_a_session_file_removed_while_its_page_runs_is_not_made_again(self):
        """The session's file is removed (as by hand) while its page runs, and the page ends with an
        error, is stopped at its time limit (3 s), or saves (its save is refused). No file of that
        name is made again, and the visitor's next request gets a new session; also with a file mode
        that lets the owner only read."""
        self.site.env["NORV_TIME_LIMIT"] = "3"
        for mode in ("0600", "0400"):
            for target in self.targets({"session.save_path": '"0;%s;FOLDER"' % mode}, workers=2, oracle=False):
                for page, sleep in (("fail.exe", 2), ("slow.exe", 8), ("slow.exe", 1)):
                    with self.subTest(target.name, page=page, mode=mode):
                        status, sid, body = target.ask("slow.exe")
                        self.assertEqual((status, body), (200, "n=1\n"))
                        sent = Answers()
                        sent.send("a", target, page, sid, sleep=sleep)
                        self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                        os.remove(os.path.join(target.folder, "sess_" + sid))
                        self.assertIn(sent.wait("a")[0], (200, 500))
                        self.assertEqual([n for n in os.listdir(target.folder) if n.startswith("sess_" + sid)], [])
                        status, new, body = target.ask("slow.exe", sid)
                        self.assertEqual((status, body), (200, "n=1\n"))
                        self.assertNotIn(new, (None, sid))

    def test_a_session_whose_holder_is_stopped_past_its_lifetime_and_killed_is_kept(self):
        """Lifetime 3 s, every request sweeps: A's page holds the session and A's worker is stopped
        for 5 s (nothing renews the session meanwhile) while another visitor's request sweeps, then
        killed. The session was held all that while, and is kept: for B, which waited for it; for B
        left unscheduled (stopped) around the kill while another visitor's request sweeps; and with
        no waiter, for the visitor's next request, after another visitor's request swept."""
        # (whether B waits, whether another visitor's request sweeps between the kill and the next
        # request of A's visitor)
        for waiter, swept in ((True, False), (True, True), (False, True)):
            target = Target(self, self.site, False, True, {"session.gc_maxlifetime": 3, "session.gc_divisor": 1}, 4)
            with self.subTest(waiter=waiter, swept=swept):
                status, sid, body = target.ask("slow.exe")
                self.assertEqual((status, body), (200, "n=1\n"))
                sent = Answers()
                sent.send("a", target, "slow.exe", sid, sleep=10)
                self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                [holder], paused = target.holders(sid), []
                if waiter:
                    sent.send("b", target, "slow.exe", sid)
                    self.assertEqual(target.await_count(1, target.waiting), 1)
                    paused = target.waiting() if swept else []
                os.kill(holder, signal.SIGSTOP)
                time.sleep(5)
                self.assertEqual(target.ask("slow.exe")[0::2], (200, "n=1\n"))
                self.kill_the_holder(target, holder, paused, swept)
                answer = sent.wait("b") if waiter else target.ask("slow.exe", sid)
                self.assertEqual(answer, (200, None, "n=2\n"), target.logged())
                self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=3\n"))

    def test_only_the_holder_of_a_sessions_lock_saves_it(self):
        """A holds the session at n=1 and its lock file is removed (as by hand): B of the same
        visitor runs at once, beside A, on n=1. Only B, which holds the session's lock file, saves
        (n=2); A's save is refused and logged, whether A ends before B or after, and the visitor
        counts on from B's save. The session.save_path, a shared folder, is passed over: the log
        names the folder the sessions are kept in, not that one."""
        used = os.path.join(self.site.work, "norv-work-%d" % USER, "sessions")
        for a_sleep, b_sleep in ((3, 0), (1, 3)):
            target = Target(self, self.site, False, True, {"session.save_path": self.site.shared}, 3)
            with self.subTest(a_sleep=a_sleep, b_sleep=b_sleep):
                status, sid, body = target.ask("slow.exe")
                self.assertEqual((status, body), (200, "n=1\n"))
                sent = Answers()
                sent.send("a", target, "slow.exe", sid, sleep=a_sleep)
                self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                os.remove(os.path.join(used, "lock_" + sid))
                sent.send("b", target, "slow.exe", sid, sleep=b_sleep)
                answers = sent.wait()
                self.assertEqual((answers["a"], answers["b"]), ((500, None, REFUSED), (200, None, "n=2\n")))
                self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=3\n"))
                failures = [line for line in target.logged().splitlines() if "could not be saved" in line]
                self.assertEqual([line.endswith("(the sessions are kept in %s)" % used) and self.site.shared not in line
                                  for line in failures], [True], failures)
                self.assertIn("not saved: its file or its lock file was removed or replaced", target.logged())

    def test_a_worker_killed_inside_a_renewal_leaves_the_files_mode(self):
        """Mode 0400, lifetime 8 s: a request's worker is killed while it renews the session's time,
        its file let written by its mode for that moment (chmod delayed 2 s on its way out). The
        visitor's next request, which saves nothing, leaves the file of mode 0400, and the session
        as it was."""
        target = Target(self, self.site, False, True, {"session.save_path": '"0;0400;FOLDER"',
                                                       "session.gc_maxlifetime": 8}, 3)
        status, sid, body = target.ask("slow.exe")
        self.assertEqual((status, body), (200, "n=1\n"))
        path = os.path.join(target.folder, "sess_" + sid)
        Answers().send("a", target, "slow.exe", sid, sleep=8)
        self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
        [holder] = target.holders(sid)
        self.traced([holder], "-o", "/dev/null", "-e", "inject=chmod,fchmodat:delay_exit=2000000")
        deadline = time.time() + 5
        while os.stat(path).st_mode & 0o777 != 0o600 and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        os.kill(holder, signal.SIGKILL)
        self.assertEqual(target.ask("fail.exe", sid, sleep=0), (200, None, "failed\n"))
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o400)
        self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=2\n"))

    def test_a_request_admitted_as_the_session_is_emptied_makes_no_empty_file(self):
        """A holds the session and leaves it empty (its file goes) just after request B of the same
        visitor was admitted: B's worker is slowed down (each access(2) call delayed 3 s) so that the
        file goes between B's admission and what B does next. B runs on the session made anew, no
        empty file of the session's name is made."""
        for target in self.targets(workers=3, oracle=False):
            with self.subTest(target.name):
                status, sid, _ = target.ask("slow.exe")
                self.assertEqual(status, 200)
                sent = Answers()
                sent.send("a", target, "empty.exe", sid, sleep=5)
                self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                others = [pid for pid in target.workers() if pid not in target.holders(sid)]
                self.traced(others, "-o", "/dev/null", "-e", "inject=access:delay_enter=3000000")
                sent.send("b", target, "slow.exe", sid)
                self.assertEqual(sent.wait("a"), (200, None, "emptied\n"))
                self.assertEqual(sent.wait("b")[0::2], (200, "n=1\n"))
                path = os.path.join(target.folder, "sess_" + sid)
                self.assertNotEqual(os.path.exists(path) and os.path.getsize(path), 0)

    def traced(self, pids, *options):
        """strace attached to the processes until the test ends, once it has attached."""
        tracer = subprocess.Popen(["strace", *options, *["-p%d" % pid for pid in pids]], stderr=subprocess.PIPE)
        self.addCleanup(tracer.stderr.close)
        self.addCleanup(tracer.wait)
        self.addCleanup(tracer.terminate)
        self.assertIn(b"attached", tracer.stderr.readline())
        return tracer

    def test_a_session_admitted_at_the_end_of_its_lifetime_is_not_swept(self):
        """Lifetime 4 s, every request sweeps: a visitor comes back as its session's lifetime ends,
        its worker slowed down once the id is judged (each ftruncate(2) delayed 7 s but the first,
        which marks the session's lock held before the judgement), and another visitor's request
        sweeps in that while, past the lifetime. The session admitted is kept."""
        target = Target(self, self.site, False, True, {"session.gc_maxlifetime": 4, "session.gc_divisor": 1}, 3)
        status, sid, body = target.ask("slow.exe")
        self.assertEqual((status, body), (200, "n=1\n"))
        path = os.path.join(target.folder, "sess_" + sid)
        # (Alive for three or four seconds more: times are judged in whole seconds.)
        last = int(time.time()) - 1
        os.utime(path, (last, last))
        tracer = self.traced(target.workers(), "-o", "/dev/null", "-e", "inject=ftruncate:delay_enter=7000000:when=2+")
        sent = Answers()
        sent.send("back", target, "slow.exe", sid)
        time.sleep(max(0, last + 5.3 - time.time()))
        self.assertEqual(target.ask("slow.exe")[0::2], (200, "n=1\n"))
        tracer.terminate()
        self.assertEqual(sent.wait("back"), (200, None, "n=2\n"))
        self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=3\n"))

    def test_the_sweep_reads_no_other_session_whole(self):
        """memory_limit 8M, every request sweeps: a visitor's session near the bound has expired
        when another visitor, holding a session near the bound too, comes. The sweep removes the
        expired file and the visitor's page is answered."""
        size = (8 * MB - MB) // 6 - 1000
        target = Target(self, self.site, False, True, {"memory_limit": "8M", "session.gc_maxlifetime": 60,
                                                       "session.gc_divisor": 1}, 2)
        sids = []
        for _ in range(2):
            status, sid, body = target.ask("big.exe", size=1000)
            self.assertEqual((status, body), (200, "n=0 big=0\n"))
            self.assertEqual(target.ask("big.exe", sid, size=size), (200, None, "n=1 big=1000\n"))
            sids.append(sid)
        expired = os.path.join(target.folder, "sess_" + sids[0])
        os.utime(expired, (time.time() - 120, time.time() - 120))
        self.assertEqual(target.ask("big.exe", sids[1])[0::2], (200, "n=2 big=%d\n" % size), target.logged())
        self.assertFalse(os.path.exists(expired))

    def test_nothing_is_made_by_a_sessions_name(self):
        """Mode 0400, lifetime 1 s (renewed often): A holds the session and leaves it empty while B
        and C wait. B and C take turns on it, and no request makes a file by the session's name
        (traced: no open that may create it, no link to it); saves rename their new files."""
        target = Target(self, self.site, False, True, {"session.gc_maxlifetime": 1,
                                                       "session.save_path": '"0;0400;FOLDER"'}, 4)
        status, sid, _ = target.ask("slow.exe")
        self.assertEqual(status, 200)
        sent = Answers()
        sent.send("a", target, "empty.exe", sid, sleep=3)
        self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
        calls = os.path.join(self.site.top, "calls")
        self.traced([pid for pid in target.workers() if pid not in target.holders(sid)],
                    "-f", "-o", calls, "-e", "trace=open,openat,creat,link,linkat,symlink,symlinkat")
        for name in "bc":
            sent.send(name, target, "slow.exe", sid)
            time.sleep(0.5)
        answers = sent.wait()
        self.assertEqual(answers["a"], (200, None, "emptied\n"))
        self.assertEqual(sorted(answers[k] for k in "bc"), [(200, None, "n=1\n"), (200, None, "n=2\n")],
                         target.logged())
        with open(calls) as f:
            made = [line for line in f if '/sess_%s"' % sid in line and ("O_CREAT" in line or "link" in line)]
        self.assertEqual(made, [])

    def test_waiters_on_a_file_that_vanishes_take_turns(self):
        """A holds the session and leaves it empty (its file goes) while B, C and D wait: they
        take turns, each counting on from what the one before saved."""
        for target in self.targets(workers=5):
            with self.subTest(target.name):
                status, sid, _ = target.ask("slow.exe")
                self.assertEqual(status, 200)
                sent = Answers()
                sent.send("a", target, "empty.exe", sid, sleep=5)
                self.assertEqual(target.await_count(1, lambda: target.holders(sid)), 1)
                # (One at a time: a worker of php -S takes a connection that comes as it takes
                # another, and then serves them in turn.)
                for count, name in enumerate("bcd", 1):
                    sent.send(name, target, "slow.exe", sid)
                    self.assertEqual(target.await_count(count, target.waiting), count)
                answers = sent.wait()
                self.assertEqual(answers["a"], (200, None, "emptied\n"))
                self.assertEqual(sorted(answers[k] for k in "bcd"),
                                 [(200, None, "n=%d\n" % n) for n in (1, 2, 3)], target.logged())
                self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=4\n"))

    def test_what_a_save_answers_as_saved_is_read_back(self):
        """memory_limit 2M and 32M: an item just under an eighth of the limit, and one just under
        the bound the store gives in its message, are saved and read back, or refused with that
        message and the old session kept; under the bound given, saved. Never a 200 for a session
        that is then not read (PHP's own store reads them all back)."""
        for limit in (2, 32):
            for target in self.targets({"memory_limit": "%dM" % limit}):
                with self.subTest(target.name, limit=limit):
                    status, sid, body = target.ask("big.exe", size=1000)
                    self.assertEqual((status, body), (200, "n=0 big=0\n"))
                    bound = None
                    if not target.oracle:
                        self.assertEqual(target.ask("big.exe", sid, size=limit * MB)[0::2], (500, REFUSED))
                        bound = int(re.findall(r"a session holds at most (\d+) bytes", target.logged())[-1])
                    n, big = 1, 1000
                    # (The page's item is some 100 bytes short of the session PHP encodes.)
                    for size in [limit * MB // 8 - 300] + ([bound - 1000] if bound else []):
                        with self.subTest(size=size):
                            answer = target.ask("big.exe", sid, size=size)
                            if answer[0] == 500 and not target.oracle and size > bound - 1000:
                                self.assertEqual(answer[0::2], (500, REFUSED))
                            else:
                                self.assertEqual(answer, (200, None, "n=%d big=%d\n" % (n, big)), target.logged()[-500:])
                                n, big = n + 1, size
                            self.assertEqual(target.ask("big.exe", sid), (200, None, "n=%d big=%d\n" % (n, big)),
                                             target.logged()[-500:])

    def test_a_session_past_its_bound_is_refused_and_the_old_one_kept(self):
        """memory_limit 128M (Debian's): a session holds at most (128M - 1 MiB) / 6 bytes (21 MiB),
        whatever a page stores past that is refused with the store's message, and one just under
        it is read back."""
        bound = (128 * MB - MB) // 6
        for target in self.targets({"memory_limit": "128M"}, oracle=False):
            with self.subTest(target.name):
                status, sid, body = target.ask("big.exe", size=1000)
                self.assertEqual((status, body), (200, "n=0 big=0\n"))
                # (Under the bound as the page wrote it, its two items counted, over it as PHP
                # encodes it; at the bound; past it.)
                for size in (bound - 250, bound, 2 * bound):
                    with self.subTest(size=size):
                        status, _, body = target.ask("big.exe", sid, size=size)
                        self.assertEqual((status, body), (500, REFUSED))
                        self.assertIn("not saved: with memory_limit 128M a session holds at most %d bytes" % bound,
                                      target.logged())
                        self.assertEqual(target.ask("big.exe", sid), (200, None, "n=1 big=1000\n"))
                self.assertIn("(the sessions are kept in %s)" % target.folder, target.logged())
                near = bound - 64 * 1024
                self.assertEqual(target.ask("big.exe", sid, size=near), (200, None, "n=1 big=1000\n"))
                self.assertEqual(target.ask("big.exe", sid), (200, None, "n=2 big=%d\n" % near))

    def test_a_session_saved_under_a_larger_limit_is_not_read_nor_kept_alive(self):
        """A session saved under memory_limit 128M, served then under 32M (at most 5 MiB, each item
        counted with 96 bytes more): one item of 10 MB, and 120,000 small items in a file of 5 MB.
        Its visitor is answered 500 with the store's message, the log gives the bound, and the
        file's time stays, so it expires and the sweep removes it."""
        for fpm in (False, True):
            for page, get in (("big.exe", {"size": 10 * MB}), ("many.exe", {"count": 120000})):
                self.check_larger_limit(fpm, page, get)

    def check_larger_limit(self, fpm, page, get):
        saver = Target(self, self.site, False, fpm, {"memory_limit": "128M"}, 2)
        with self.subTest(saver.name, page=page):
            status, sid, body = saver.ask(page, **get)
            self.assertEqual(status, 200, body)
            path = os.path.join(saver.folder, "sess_" + sid)
            if page == "many.exe":
                self.assertLess(os.path.getsize(path), (32 * MB - MB) // 6)
            past = time.time() - 2
            os.utime(path, (past, past))
            target = Target(self, self.site, False, fpm, {"memory_limit": "32M", "session.save_path": saver.folder,
                                                          "session.gc_maxlifetime": 4, "session.gc_divisor": 1}, 2)
            self.assertEqual(target.ask("big.exe", sid)[0::2],
                             (500, REFUSED.replace("saved", "read")))
            # (The log gives the bound and the folder used, not the one php.ini names.)
            self.assertIn("is not read: with memory_limit 32M a session holds at most %d bytes" % ((32 * MB - MB) // 6),
                          target.logged())
            self.assertIn("(the sessions are kept in %s)" % saver.folder, target.logged())
            self.assertAlmostEqual(os.stat(path).st_mtime, past, delta=0.01)
            # (Whole seconds: past the lifetime by more than one.)
            time.sleep(max(0, past + 6 - time.time()))
            self.assertEqual(target.ask("big.exe", size=10)[0], 200)
            self.assertFalse(os.path.exists(path))

    def test_a_save_path_passed_over_is_logged_once_with_the_folder_used(self):
        """Shared folders, folders of the server's user in which it may not make a file (modes 0600
        and 0400) and a path longer than a path may be are passed over for the server user's own:
        each said once, whichever server comes first, also while servers that share the work folder
        with different ones take turns."""
        other = os.path.join(self.site.top, "shared2")
        os.mkdir(other)
        os.chmod(other, 0o1733)
        paths = [self.site.shared, other, self.site.own_folder("mode600", 0o600), self.site.own_folder("mode400", 0o400),
                 os.path.join(self.site.top, *["d" * 250] * 20)]
        targets = [target for path in paths for target in self.targets({"session.save_path": path}, oracle=False)]
        for _ in range(2):
            for target in targets:
                with self.subTest(target.name):
                    sid = target.ask("slow.exe")[1]
                    self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=2\n"))
        logs = "".join(target.logged() for target in targets)
        used = os.path.join(self.site.work, "norv-work-%d" % USER, "sessions")
        for path in paths:
            self.assertEqual(logs.count("session.save_path %s is passed over" % path), 1, logs[-2000:])
        self.assertIn("sessions are kept in %s\n" % used, logs)

    def test_a_file_mode_the_server_cannot_read_back_is_refused(self):
        """session.save_path "0;0200;folder": PHP's own store cannot read its second request's
        session back and answers 500; the front script refuses the setting with its message."""
        for target in self.targets({"session.save_path": '"0;0200;FOLDER"'}):
            with self.subTest(target.name):
                status, sid, body = target.ask("slow.exe")
                if target.oracle:
                    self.assertEqual(status, 200)
                    self.assertEqual(target.ask("slow.exe", sid)[0], 500)
                    continue
                self.assertEqual((status, sid, body), (500, None, REFUSED))
                self.assertIn('session.save_path "0;0200;%s" is invalid' % target.folder, target.logged())
                self.assertEqual(os.listdir(target.folder), [])

    def test_ids_of_every_length_php_takes_whose_file_name_fits(self):
        for length in (229, 230, 250):
            for target in self.targets({"session.sid_length": length}):
                with self.subTest(target.name, length=length):
                    status, sid, body = target.ask("slow.exe")
                    self.assertEqual((status, len(sid or ""), body), (200, length, "n=1\n"))
                    self.assertEqual(target.ask("slow.exe", sid), (200, None, "n=2\n"))


if __name__ == "__main__":
    test_session_store.RUN_PHP, test_session_store.PROBE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
