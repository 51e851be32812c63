"""PHP's built-in server with web/run.php, on a free port of 127.0.0.1, for the web tests.

    with PhpServer(run_php, env={"NORV_PROGRAMS_DIR": folder}) as server:
        server.url("/run.php?file_to_run=page.exe")
The server serves the folder that holds run.php and is stopped when the block ends.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PhpServer:
    def __init__(self, run_php, env=None, workers=1):
        self.root = os.path.dirname(os.path.abspath(run_php))
        self.env = dict(os.environ)
        self.env.update(env or {})
        if workers > 1:
            self.env["PHP_CLI_SERVER_WORKERS"] = str(workers)
        self.process = None
        self.sessions = None

    def __enter__(self):
        self.sessions = tempfile.mkdtemp(prefix="norv-php-sessions-")
        for attempt in range(5):
            self.port = free_port()
            self.process = subprocess.Popen(
                ["php", "-d", "session.save_path=" + self.sessions, "-d", "display_errors=stderr",
                 "-S", "127.0.0.1:%d" % self.port, "-t", self.root],
                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._wait_until_listening():
                return self
            self._stop()
        raise RuntimeError("php -S did not start")

    def _wait_until_listening(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False  # another process took the port first
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def _stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __exit__(self, *exc):
        self._stop()
        shutil.rmtree(self.sessions, ignore_errors=True)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)
