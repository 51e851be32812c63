#!/usr/bin/env python3
"""Sends bursts of requests of one session, one every 20 ms, to the front script (web/run.php) and
to PHP's own file session store, each under Debian's php-fpm with a worker for every request, and
prints for each: the CPU time its workers used (a waiting request should use none) and how often
a later request was served before an earlier one that waited (passes: in all, and the most one
request suffered). Every page adds one to the session's count after a short sleep, so its answer
tells its turn.

A benchmark, never a test: it prints figures and fails only when a server cannot be started or a
request fails. Needs php-fpm and root (the pools run as root: `php-fpm -R`); without them it
says so and ends with 77 (ctest's skip).

    session_waiters.py [--requests N ...] [--page SECONDS] [--smoke]

--smoke runs one burst of 5 requests (ctest runs this) and prints the same lines."""
import argparse
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
from php_fpm import FPM, PhpFpm  # noqa: E402

RUN_PHP = os.path.join(HERE, "..", "web", "run.php")
PAGE = ('#!/bin/sh\n'
        'n=$(awk \'k { print; exit } $0 == "SESSION" { getline; k = ($0 == "n") }\' "$1")\n'
        'n=$((${n:-0} + 1)); sleep %s\n'
        'printf "SESSION\\nn\\n%%d\\n" "$n" > "$1.output"; echo "n=$n"\n')
ORACLE = """<?php
session_start();
$n = ($_SESSION['n'] ?? 0) + 1;
usleep((int)(%s * 1e6));
$_SESSION['n'] = $n;
echo "n=$n\\n";
"""


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def burst(fpm, cookie, requests):
    """(the turn each request was served in, in the order they were sent; workers' CPU seconds)."""
    turns = [None] * requests
    before = cpu_seconds(fpm.children())

    def ask(i):
        status, _, body = fpm.request("file_to_run=page.exe", cookie=cookie, timeout=600)
        turns[i] = int(body.strip().split("=")[1]) if status == 200 and body.startswith("n=") else None
    threads = []
    for i in range(requests):
        threads.append(threading.Thread(target=ask, args=(i,)))
        threads[-1].start()
        time.sleep(0.02)
    for thread in threads:
        thread.join()
    if None in turns:
        sys.exit("a request of the burst failed")
    return turns, cpu_seconds(fpm.children()) - before


def measure(name, front, top, requests, env):
    folder = tempfile.mkdtemp(prefix="fpm-", dir=top)
    sessions = tempfile.mkdtemp(prefix="sessions-", dir=top)
    ini = {"session.save_path": sessions, "session.gc_maxlifetime": 600}
    with PhpFpm(front, folder, env=env, ini=ini, workers=requests + 2) as fpm:
        status, headers, _ = fpm.request("file_to_run=page.exe")
        cookies = [v.split(";")[0] for k, v in headers if k.lower() == "set-cookie"]
        if status != 200 or not cookies:
            sys.exit("%s: the first request failed" % name)
        turns, cpu = burst(fpm, cookies[-1], requests)
    passes = [sum(1 for later in turns[i + 1:] if later < turns[i]) for i in range(requests)]
    print("%-16s %4d requests  passes %5d, at most %4d of one  workers' CPU %7.3f s"
          % (name, requests, sum(passes), max(passes), cpu))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--requests", type=int, nargs="+", default=[50, 200])
    parser.add_argument("--page", type=float, default=0.1)
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    if os.geteuid() != 0 or not FPM:
        print("skipped: needs root and php-fpm")
        sys.exit(77)
    top = tempfile.mkdtemp(prefix="norv-session-waiters-")
    try:
        os.chmod(top, 0o755)
        programs = os.path.join(top, "programs")
        os.mkdir(programs, 0o755)
        with open(os.path.join(programs, "page.exe"), "w") as f:
            f.write(PAGE % args.page)
        os.chmod(os.path.join(programs, "page.exe"), 0o755)
        oracle = os.path.join(top, "oracle", "oracle.php")
        os.makedirs(os.path.dirname(oracle))
        with open(oracle, "w") as f:
            f.write(ORACLE % args.page)
        work = os.path.join(top, "work")
        os.mkdir(work, 0o700)
        env = {"NORV_PROGRAMS_DIR": programs, "NORV_WORK_DIR": work}
        for requests in [5] if args.smoke else args.requests:
            measure("run.php", os.path.abspath(RUN_PHP), top, requests, env)
            measure("PHP's own store", oracle, top, requests, env)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
