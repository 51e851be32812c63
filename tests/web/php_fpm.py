"""Debian's php-fpm with web/run.php, for the web tests that need a pool of workers as production
runs them (workers told to finish by SIGQUIT, no pcntl); requests go straight to its FastCGI socket.

    with PhpFpm(run_php, folder, env={"NORV_PROGRAMS_DIR": programs}, user=4243) as fpm:
        status, headers, body = fpm.request("file_to_run=page.exe", cookie="norv_session=...")
The pool runs as the user id given (root when None), with `workers` static children, the
environment `env` (one env[...] line each, as a pool file gives them) and the ini settings `ini`
(php_admin_value). Its own files (configuration, socket, the PHP log `log`) are in `folder`.
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import time

FPM = shutil.which("php-fpm8.2") or shutil.which("php-fpm")

# FastCGI record types.
BEGIN_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 3, 4, 5, 6, 7


def _record(kind, content):
    return struct.pack("!BBHHBx", 1, kind, 1, len(content), 0) + content


def _pair(name, value):
    def length(n):
        return bytes([n]) if n < 128 else struct.pack("!I", n | 0x80000000)
    name, value = name.encode(), value.encode()
    return length(len(name)) + length(len(value)) + name + value


class PhpFpm:
    def __init__(self, run_php, folder, env=None, ini=None, user=None, workers=3):
        self.run_php = os.path.abspath(run_php)
        self.folder, self.env, self.ini, self.user, self.workers = folder, env or {}, ini or {}, user, workers
        self.socket = os.path.join(folder, "fpm.sock")
        self.log = os.path.join(folder, "php.log")
        self.process = None

    def __enter__(self):
        with open(self.log, "w"):
            pass
        if self.user is not None:
            os.chown(self.log, self.user, self.user)
        lines = ["[global]", "error_log = " + os.path.join(self.folder, "fpm.log"), "daemonize = no",
                 "[norv]", "listen = " + self.socket, "listen.mode = 0666", "pm = static",
                 "pm.max_children = %d" % self.workers, "catch_workers_output = yes",
                 "php_admin_value[error_log] = " + self.log, "php_admin_flag[log_errors] = on"]
        if self.user is not None:
            lines += ["user = %d" % self.user, "group = %d" % self.user]
        lines += ['env[%s] = "%s"' % item for item in self.env.items()]
        lines += ["php_admin_value[%s] = %s" % item for item in self.ini.items()]
        config = os.path.join(self.folder, "fpm.conf")
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = subprocess.Popen([FPM, "-F", "-R", "-y", config], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 60
        while len(self.children()) < self.workers or not os.path.exists(self.socket):
            if self.process.poll() is not None or time.time() > deadline:
                self.__exit__()
                raise RuntimeError("php-fpm did not start; see " + os.path.join(self.folder, "fpm.log"))
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        if self.process:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()

    def children(self):
        """The pool's workers, by process id."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if entry.isdigit() and int(f.read().rsplit(")", 1)[1].split()[1]) == self.process.pid:
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
        return found

    def request(self, query, post=None, cookie=None, timeout=60):
        """(status, headers as (name, value) pairs, body text) of /run.php?<query>; post is a body
        of url-encoded bytes."""
        params = {"GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_NAME": "localhost",
                  "SERVER_PORT": "80", "HTTP_HOST": "localhost", "REMOTE_ADDR": "127.0.0.1",
                  "DOCUMENT_ROOT": os.path.dirname(self.run_php), "SCRIPT_FILENAME": self.run_php,
                  "SCRIPT_NAME": "/run.php", "REQUEST_URI": "/run.php?" + query, "QUERY_STRING": query,
                  "REQUEST_METHOD": "POST" if post is not None else "GET"}
        if post is not None:
            params.update({"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(post))})
        if cookie:
            params["HTTP_COOKIE"] = cookie
        message = _record(BEGIN_REQUEST, struct.pack("!HB5x", 1, 0))
        message += _record(PARAMS, b"".join(_pair(k, v) for k, v in params.items())) + _record(PARAMS, b"")
        message += (_record(STDIN, post) if post else b"") + _record(STDIN, b"")
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(timeout)
            s.connect(self.socket)
            s.sendall(message)
            answer = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                answer += piece
        output, at = b"", 0
        while at + 8 <= len(answer):
            _, kind, _, length, padding = struct.unpack("!BBHHB", answer[at:at + 7])
            if kind == STDOUT:
                output += answer[at + 8:at + 8 + length]
            at += 8 + length + padding
        head, _, body = output.partition(b"\r\n\r\n")
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in head.decode().split("\r\n") if ":" in line]
        status = int(dict(headers).get("Status", "200").split()[0])
        return status, headers, body.decode(errors="replace")
