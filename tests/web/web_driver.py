#!/usr/bin/env python3
"""Runs a compiled Norv web program as the web server's front script does, and checks it.

For each run it writes a get-and-post file in a fresh folder, starts
    <program> <get-and-post file> <redirect file> [extra arguments]
and collects the program's standard output, its exit status, the session file
"<get-and-post path cut to 200>.output" and the redirect file.

As a module:
    request = get_and_post_text(post=[("colour", "red")], session=[("k", "a\\nb")])
    result = run(program, request)            # Result(status, stdout, session, redirect)
    items = parse_session(result.session)      # [(key, value), ...]

From the command line (exit status 0 when every expectation holds, 1 otherwise; with no
expectation it prints the page, the exit status, the session file and the redirect file):
    web_driver.py [--get K=V] [--post K=V] [--session K=V] [--ip A] [--low-res 1]
                  [--raw TEXT] [--session-from FILE] [--env NAME=VALUE]
                  [--args ARG ...]  [--save-session FILE]
                  [--expect-status N] [--expect-stdout TEXT | --expect-stdout-file F]
                  [--expect-session TEXT | --expect-no-session]
                  [--expect-redirect TEXT | --expect-no-redirect]
                  -- PROGRAM [EXTRA ARGUMENTS]
Texts on the command line take C escapes (\\n, \\t, \\\\, \\xHH), so "a\\nb" is a, line feed, b.
Values of --post and --session are written with the files' line escape (a newline as
backslash n, a backslash as two backslashes); --get values and --raw text go in as given.
--args replaces the two paths with the listed arguments ({gp} and {redirect} stand for the
two paths), for runs such as a web program started with one argument.
"""

import argparse
import codecs
import os
import subprocess
import sys
import tempfile
from dataclasses import dataclass


def escape_value(value: str) -> str:
    """The line escape of the get-and-post and session files."""
    return value.replace("\\", "\\\\").replace("\n", "\\n")


def unescape_value(line: str) -> str:
    out, i = [], 0
    while i < len(line):
        if line[i] == "\\" and i + 1 < len(line) and line[i + 1] in "n\\":
            out.append("\n" if line[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def get_and_post_text(ip=None, low_res=None, get=(), post=(), session=(), raw=""):
    """The text of a get-and-post file with the given entries, in that order."""
    lines = []
    if ip is not None:
        lines += ["IP_ADDRESS", ip]
    if low_res is not None:
        lines += ["LOW_RES_SCREEN", str(low_res)]
    for key, value in get:
        lines += ["GET", key, value]
    for key, value in post:
        lines += ["POST", key, escape_value(value)]
    for key, value in session:
        lines += ["SESSION", escape_value(key), escape_value(value)]
    text = "".join(line + "\n" for line in lines)
    return text + raw


def parse_session(data):
    """The (key, value) items of a session file's bytes (or None: no file)."""
    if data is None:
        return []
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    items, i = [], 0
    while i < len(lines):
        if lines[i] == "SESSION" and i + 2 < len(lines):
            items.append((unescape_value(lines[i + 1]), unescape_value(lines[i + 2])))
            i += 3
        else:
            i += 1
    return items


@dataclass
class Result:
    status: int
    stdout: bytes
    session: bytes | None   # the .output file, None when the program wrote none
    redirect: bytes | None  # the redirect file, None when the program wrote none


def read_if_present(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


# The suite's limit for a run that must end (tests/cpu_limit.sh): CPU time for each process, which
# a busy machine hardly changes, and a backstop by the clock ten times as long.
CPU_LIMIT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cpu_limit.sh")


def cpu_limited(command, seconds):
    """The command with `seconds` of CPU time for each of its processes; status 152 past it."""
    return ["bash", CPU_LIMIT, str(seconds)] + list(command)


def run(program, request_text, args=None, env=None, extra_args=(), cpu_seconds=60, cwd=None):
    """Runs the program on a get-and-post file holding request_text (str or bytes)."""
    # The program runs in another folder: a path such as ./visits.exe is the caller's.
    if os.sep in program:
        program = os.path.abspath(program)
    with tempfile.TemporaryDirectory(prefix="norv-web-") as folder:
        gp = os.path.join(folder, "request")
        redirect = os.path.join(folder, "redirect")
        data = request_text.encode("utf-8", "surrogateescape") if isinstance(request_text, str) else request_text
        with open(gp, "wb") as f:
            f.write(data)
        if args is None:
            command = [program, gp, redirect, *extra_args]
        else:
            command = [program] + [a.replace("{gp}", gp).replace("{redirect}", redirect) for a in args]
        run_env = dict(os.environ)
        run_env.update(env or {})
        done = subprocess.run(cpu_limited(command, cpu_seconds), stdout=subprocess.PIPE, env=run_env,
                              cwd=cwd or folder, stdin=subprocess.DEVNULL)
        return Result(done.returncode, done.stdout, read_if_present(gp[:200] + ".output"),
                      read_if_present(redirect))


def c_unescape(text: str) -> str:
    return codecs.escape_decode(text.encode("utf-8", "surrogateescape"))[0].decode("utf-8", "surrogateescape")


def key_value(text: str):
    key, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError(f"expected KEY=VALUE, got {text!r}")
    return c_unescape(key), c_unescape(value)


def show(data) -> str:
    return "(no file)" if data is None else repr(data)


def report(r: Result) -> str:
    """What a run did, for a reader: its page, exit status, session file and redirect file."""
    def text(data):
        return "(no file)\n" if data is None else data.decode("utf-8", "replace") + (
            "" if data.endswith(b"\n") or not data else "\n")
    return ("--- standard output\n" + text(r.stdout) + "--- exit status %d\n" % r.status +
            "--- session file\n" + text(r.session) + "--- redirect file\n" + text(r.redirect))


def check(label, got, want, failures):
    if got != want:
        failures.append(f"{label}: got {show(got)}, expected {show(want)}")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--get", action="append", type=key_value, default=[])
    p.add_argument("--post", action="append", type=key_value, default=[])
    p.add_argument("--session", action="append", type=key_value, default=[])
    p.add_argument("--ip")
    p.add_argument("--low-res")
    p.add_argument("--raw", default="")
    p.add_argument("--session-from", help="a session file of an earlier run, fed back as it is")
    p.add_argument("--env", action="append", type=key_value, default=[])
    p.add_argument("--args", nargs="*")
    p.add_argument("--save-session", help="copy the session file here (nothing when none)")
    p.add_argument("--expect-status", type=int)
    p.add_argument("--expect-stdout")
    p.add_argument("--expect-stdout-file")
    p.add_argument("--expect-session")
    p.add_argument("--expect-no-session", action="store_true")
    p.add_argument("--expect-redirect")
    p.add_argument("--expect-no-redirect", action="store_true")
    p.add_argument("program")
    p.add_argument("extra", nargs="*")
    o = p.parse_args(argv)

    text = get_and_post_text(o.ip, o.low_res, o.get, o.post, o.session, c_unescape(o.raw)).encode(
        "utf-8", "surrogateescape")
    if o.session_from:
        with open(o.session_from, "rb") as f:
            text += f.read()
    r = run(o.program, text, args=o.args, env=dict(o.env), extra_args=o.extra)

    if o.save_session:
        if r.session is None:
            if os.path.exists(o.save_session):
                os.remove(o.save_session)
        else:
            with open(o.save_session, "wb") as f:
                f.write(r.session)

    expectations = (o.expect_status, o.expect_stdout, o.expect_stdout_file, o.expect_session, o.expect_redirect)
    if all(e is None for e in expectations) and not o.expect_no_session and not o.expect_no_redirect:
        sys.stdout.write(report(r))
        return 0

    failures = []
    if o.expect_status is not None:
        check("exit status", r.status, o.expect_status, failures)
    if o.expect_stdout is not None:
        check("standard output", r.stdout, c_unescape(o.expect_stdout).encode("utf-8", "surrogateescape"), failures)
    if o.expect_stdout_file is not None:
        with open(o.expect_stdout_file, "rb") as f:
            check("standard output", r.stdout, f.read(), failures)
    if o.expect_session is not None:
        check("session file", r.session, c_unescape(o.expect_session).encode("utf-8", "surrogateescape"), failures)
    if o.expect_no_session:
        check("session file", r.session, None, failures)
    if o.expect_redirect is not None:
        check("redirect file", r.redirect, c_unescape(o.expect_redirect).encode("utf-8", "surrogateescape"), failures)
    if o.expect_no_redirect:
        check("redirect file", r.redirect, None, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
