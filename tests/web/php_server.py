"""PHP's built-in server with web/run.php, on a free port of 127.0.0.1, for the web tests.

    with PhpServer(run_php, env={"NORV_PROGRAMS_DIR": folder}) as server:
        server.url("/run.php?file_to_run=page.exe")
The server serves the folder that holds run.php and is stopped when the block ends; ini
settings such as {"memory_limit": "128M"} go on its command line, and its own log (what the front
script logs) goes to the file `log` when one is named. With file_size_limit (bytes) the server and
everything it starts write no file past that size, a write past it failing as on a full disk.
A command prefix (such as strace and its options) runs the server under that command.
"""

import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time


def left_in_work(work):
    """What a work folder of the front script holds besides the empty folder of this user's
    request folders (norv-work-<user id>, which stays): its other entries, and the request folders
    in that one as "norv-work-<id>/<name>"."""
    own = "norv-work-%d" % os.geteuid()
    left = [name for name in os.listdir(work) if name != own]
    if os.path.isdir(os.path.join(work, own)):
        left += [own + "/" + name for name in os.listdir(os.path.join(work, own))]
    return sorted(left)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PhpServer:
    def __init__(self, run_php, env=None, workers=1, ini=None, log=None, file_size_limit=None, prefix=()):
        self.root = os.path.dirname(os.path.abspath(run_php))
        self.env = dict(os.environ)
        self.env.update(env or {})
        if workers > 1:
            self.env["PHP_CLI_SERVER_WORKERS"] = str(workers)
        self.ini = [arg for name, value in (ini or {}).items() for arg in ("-d", "%s=%s" % (name, value))]
        self.log = log
        self.file_size_limit = file_size_limit
        self.prefix = list(prefix)
        self.process = None
        self.sessions = None

    def __enter__(self):
        self.sessions = tempfile.mkdtemp(prefix="norv-php-sessions-")
        for attempt in range(5):
            self.port = free_port()
            log = open(self.log, "ab") if self.log else subprocess.DEVNULL
            self.process = subprocess.Popen(
                [*self.prefix, "php", "-d", "session.save_path=" + self.sessions, "-d", "display_errors=stderr", *self.ini,
                 "-S", "127.0.0.1:%d" % self.port, "-t", self.root],
                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                start_new_session=True, preexec_fn=self._limit_file_size if self.file_size_limit else None)
            if self.log:
                log.close()
            if self._wait_until_listening():
                return self
            self._stop()
        raise RuntimeError("php -S did not start")

    def _limit_file_size(self):
        # A write past the limit then fails with EFBIG instead of killing the writer.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (self.file_size_limit, self.file_size_limit))

    def _wait_until_listening(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False  # another process took the port first
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    # With workers the server forks; its workers outlive a stopped parent, so the whole
    # process group (the server's own session) is stopped.
    def _signal_group(self, sig):
        try:
            os.killpg(self.process.pid, sig)
        except ProcessLookupError:
            pass

    def _stop(self):
        if not self.process:
            return
        self._signal_group(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._signal_group(signal.SIGKILL)
            self.process.wait()
        self._signal_group(signal.SIGKILL)  # any worker that did not follow the parent

    def __exit__(self, *exc):
        self._stop()
        shutil.rmtree(self.sessions, ignore_errors=True)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)


class PagesInBothTools:
    """Two front scripts for one page: `compiled` serves the compiled pages in `programs`;
    `interpreted` runs the source `source` (copied into a folder of its own) with the interpreter.

        with PagesInBothTools(run_php, programs, "page.norv", interpreter, include_dirs, language) as both:
            both.compiled.url(...), both.interpreted.url(...)
    """

    def __init__(self, run_php, programs, source, interpreter, include_dirs, language_file):
        self.run_php, self.programs, self.source = run_php, programs, source
        self.interpreter, self.include_dirs, self.language_file = interpreter, include_dirs, language_file
        self.sources = self.compiled = self.interpreted = None

    def __enter__(self):
        self.sources = tempfile.mkdtemp(prefix="norv-both-tools-")
        shutil.copy(self.source, self.sources)
        try:
            self.compiled = PhpServer(self.run_php, env={"NORV_PROGRAMS_DIR": self.programs}).__enter__()
            # A sanitizer build of the interpreter is not asked about its leaks at exit.
            self.interpreted = PhpServer(self.run_php, env={
                "NORV_PROGRAMS_DIR": self.sources, "NORV_INTERPRETER": self.interpreter,
                "NORV_INCLUDE_DIRS": self.include_dirs, "NORV_LANGUAGE_FILE": self.language_file,
                "NORV_PASS_ENV": "ASAN_OPTIONS", "ASAN_OPTIONS": "detect_leaks=0"}).__enter__()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for server in (self.compiled, self.interpreted):
            if server:
                server.__exit__(None, None, None)
        shutil.rmtree(self.sources, ignore_errors=True)
