#!/usr/bin/env python3
"""The demo's web server step (scripts/demo.d/30-loan-pages.sh), run as `make demo` runs it, on
the port the setting NORV_DEMO_PORT names; and the demo's runner (scripts/demo.sh), whose status
is that of `make demo`.

usage: test_demo_web_server.py <demo step> <web programs folder>
Each case runs the step against a build folder of its own (its web_programs a link to the real
one), so a demo server the developer keeps running is never met, and stops every server it
started.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'web'))
from php_server import free_port  # noqa: E402

STEP = PROGRAMS = None
LOAN_FORM = '/run.php?file_to_run=loan_form_demo.exe'


class DemoWebServer(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix='norv-demo-build-')
        os.symlink(PROGRAMS, os.path.join(self.build, 'web_programs'))
        self.pid_file = os.path.join(self.build, 'demo_web_server.pid')

    def tearDown(self):
        # The server runs in a process group of its own, with any workers it has.
        if os.path.exists(self.pid_file):
            with open(self.pid_file) as f:
                pid = int(f.read())
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(pid, sig)
                except ProcessLookupError:
                    break
                time.sleep(0.5)
        shutil.rmtree(self.build, ignore_errors=True)

    def step(self, port, **settings):
        env = dict(os.environ, NORV_DEMO_PORT=str(port), **settings)
        done = subprocess.run(['bash', STEP, self.build], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.returncode, done.stdout.decode()

    def page(self, port, headers=None):
        """The loan form from the server on the port, once it listens; its headers go into the
        dictionary headers."""
        deadline = time.time() + 30
        while True:
            try:
                with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, LOAN_FORM), timeout=30) as answer:
                    if headers is not None:
                        headers.update(answer.headers.items())
                    return answer.read().decode()
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def test_the_server_listens_on_the_port_of_the_setting(self):
        port = free_port()
        status, out = self.step(port)
        self.assertEqual(status, 0, out)
        self.assertIn('Open http://127.0.0.1:%d%s\n' % (port, LOAN_FORM), out)
        self.assertIn('file_to_run=loan_demo.exe', self.page(port))
        # Run again with another port: the running server is the one shown, and the step says
        # how to move it.
        other = free_port()
        status, out = self.step(other)
        self.assertEqual(status, 0, out)
        self.assertIn('already running', out)
        self.assertIn('port %d' % port, out)
        self.assertIn('Stop it to start it on port %d.' % other, out)
        self.assertIn('Open http://127.0.0.1:%d%s\n' % (port, LOAN_FORM), out)

    def test_the_stop_command_ends_the_server_with_its_workers_and_the_log_is_private(self):
        port = free_port()
        status, out = self.step(port, PHP_CLI_SERVER_WORKERS='4')
        self.assertEqual(status, 0, out)
        headers = {}
        self.assertIn('file_to_run=loan_demo.exe', self.page(port, headers))
        self.assertNotIn('X-Powered-By', headers)
        log = os.path.join(self.build, 'demo_web_server.log')
        self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)
        with open(self.pid_file) as f:
            group = int(f.read())
        stop = re.search(r'^Stop the server.*?: (.*)$', out, re.M).group(1)
        subprocess.run(['bash', '-c', stop], check=True, timeout=30)
        deadline = time.time() + 15
        while time.time() < deadline and self.group_members(group):
            time.sleep(0.1)
        self.assertEqual(self.group_members(group), [])
        with self.assertRaises(OSError):
            socket.create_connection(('127.0.0.1', port), timeout=5).close()

    @staticmethod
    def group_members(group):
        """The processes of the process group, zombies left out."""
        found = []
        for entry in os.listdir('/proc'):
            try:
                with open('/proc/%s/stat' % entry) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[2]) == group and fields[0] != 'Z':
                found.append(int(entry))
        return found

    def test_a_taken_port_fails_the_step_and_names_the_way_to_choose_another(self):
        with socket.socket() as taken:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            port = taken.getsockname()[1]
            status, out = self.step(port)
        self.assertEqual(status, 1, out)
        self.assertIn('is port %d taken?' % port, out)
        self.assertIn('NORV_DEMO_PORT', out)
        self.assertNotIn('Open http', out)
        self.assertFalse(os.path.exists(self.pid_file))

    def test_a_setting_that_is_no_port_is_refused(self):
        for value in ['0', '65536', '80a', '-1', '1 2']:
            with self.subTest(value=value):
                status, out = self.step(value)
                self.assertEqual(status, 1, out)
                self.assertIn("NORV_DEMO_PORT must be a port number from 1 to 65535, not '%s'." % value, out)
                self.assertFalse(os.path.exists(self.pid_file))


class DemoRunner(unittest.TestCase):
    """scripts/demo.sh over steps of its own: a copy of it beside a demo.d folder of made-up steps."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='norv-demo-runner-')
        shutil.copy(os.path.join(os.path.dirname(os.path.dirname(STEP)), 'demo.sh'), self.folder)
        os.mkdir(os.path.join(self.folder, 'demo.d'))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def demo(self, steps):
        for name, status in steps:
            with open(os.path.join(self.folder, 'demo.d', name), 'w') as f:
                f.write('echo "%s ran on $1"\nexit %d\n' % (name, status))
        done = subprocess.run(['bash', os.path.join(self.folder, 'demo.sh'), 'the-build'], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        return done.returncode, done.stdout.decode()

    def test_a_failed_step_fails_the_demo_after_every_step_has_run(self):
        status, out = self.demo([('10-first.sh', 0), ('20-broken.sh', 3), ('30-last.sh', 0)])
        self.assertEqual(status, 1, out)
        self.assertEqual(out, '10-first.sh ran on the-build\n20-broken.sh ran on the-build\n'
                              '30-last.sh ran on the-build\nThe demo failed at: 20-broken.sh\n')

    def test_steps_that_all_succeed_end_the_demo_with_status_0(self):
        status, out = self.demo([('10-first.sh', 0), ('20-second.sh', 0)])
        self.assertEqual(status, 0, out)
        self.assertEqual(out, '10-first.sh ran on the-build\n20-second.sh ran on the-build\n')


if __name__ == '__main__':
    STEP, PROGRAMS = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
