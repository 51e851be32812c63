#!/usr/bin/env python3
"""Runs what a page of the documentation shows, as a reader would, so the page cannot drift from
what the tools do.

    check_docs.py <page.md> <source root> <build dir> [--strict] [generated C flags...]

The page's fenced blocks are read by these rules:
- A block whose first line is "// <path>" with a path ending in .norv, .norvh, .mak or .c is a file
  the reader writes: it is written at that path first.
- A "norv" block that defines the main function and is followed by "text" blocks is a program
  with its output: it is compiled (norv_compile, gcc with the flags of generated C, linked with
  lib/libnorv.a) and interpreted, with the root and the standard library's folder to include
  from, and each run must print the text exactly. "text compiled" and
  "text interpreted" blocks give the output of one tool only.
- An "sh" block holds commands typed at the repository root after `make demo`: they run in bash
  (stopping at the first failure), must leave the shell at the root, where the reader types the
  next block, and, when a "text" block follows, must print that text exactly (the empty line that
  norv_compile prints after each compile included). The web server `make demo` starts at
  127.0.0.1:8080 is stood in for by a php -S of web/run.php on a free port.
Between a block and the text block that follows it there may stand one line of prose that ends
with ":". With --strict every "norv" block must be a file or a program with its output.

The commands run in a stand-in repository root: links to the source folders and to the build's
tools and lib/ folder, with an empty build/web_programs, so nothing is written into either tree.

NORV_GENERATED_CFLAGS, when set, names further flags for generated C (the build's checks): the
programs are compiled with them, and the commands find a gcc first on their path that adds them, so
the C that the page's own gcc lines build is held to them as well.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'web'))
from php_server import PhpServer  # noqa: E402

FILE_LINE = re.compile(r'^// (\S+\.(?:norv|norvh|mak|c))$')
DEMO_SERVER = '127.0.0.1:8080'
SOURCE_FOLDERS = ('languages', 'libraries', 'runtime', 'samples', 'tests', 'web')
BUILD_FOLDERS = ('compiler', 'interpreter', 'tools', 'lib', 'libraries')
TIMEOUT = 300


def fenced_blocks(text):
    """(info, body, first line number, prose lines since the previous block) of each block."""
    blocks, lines = [], text.split('\n')
    prose, i = [], 0
    while i < len(lines):
        if lines[i].startswith('```'):
            info, start, body = lines[i][3:].strip(), i + 1, []
            i += 1
            while i < len(lines) and not lines[i].startswith('```'):
                body.append(lines[i])
                i += 1
            blocks.append((info, '\n'.join(body) + '\n', start, [p for p in prose if p.strip()]))
            prose = []
        else:
            prose.append(lines[i])
        i += 1
    return blocks


def outputs_after(blocks, k):
    """The text blocks that follow block k, as {tool: text}, tool '' meaning both."""
    found = {}
    for info, body, _, prose in blocks[k + 1:]:
        words = info.split()
        if not words or words[0] != 'text' or len(prose) > 1 or (prose and not prose[0].rstrip().endswith(':')):
            break
        found[words[1] if len(words) > 1 else ''] = body
    return found


def make_root(source, build):
    root = tempfile.mkdtemp(prefix='norv-docs-')
    for folder in SOURCE_FOLDERS:
        os.symlink(os.path.join(source, folder), os.path.join(root, folder))
    os.mkdir(os.path.join(root, 'build'))
    for folder in BUILD_FOLDERS:
        os.symlink(os.path.join(build, folder), os.path.join(root, 'build', folder))
    os.mkdir(os.path.join(root, 'build', 'web_programs'))
    return root


def checking_gcc(root, checks):
    """The environment of the commands: a gcc that adds the checks stands first on their path."""
    env = dict(os.environ)
    if not checks:
        return env
    folder = os.path.join(root, 'checking_gcc')
    os.mkdir(folder)
    with open(os.path.join(folder, 'gcc'), 'w') as f:
        f.write('#!/bin/sh\nexec %s "$@" %s\n' % (shutil.which('gcc'), ' '.join(checks)))
    os.chmod(os.path.join(folder, 'gcc'), 0o755)
    env['PATH'] = folder + os.pathsep + env.get('PATH', '')
    return env


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=TIMEOUT)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


class Page:
    def __init__(self, path, root, cflags, command_env):
        self.path, self.root, self.cflags, self.command_env = path, root, cflags, command_env
        self.problems = []

    def check(self, condition, where, message, detail=''):
        if not condition:
            self.problems.append('%s:%d: %s%s' % (os.path.basename(self.path), where, message,
                                                  '\n' + detail if detail else ''))
        return condition

    def program(self, body, where, expected):
        """Compiles and interprets one program; each run must print its expected text."""
        folder = os.path.join(self.root, 'examples')
        os.makedirs(folder, exist_ok=True)
        stem = os.path.join(folder, 'line%d' % where)
        with open(stem + '.norv', 'w') as f:
            f.write(body)
        stdlib = os.path.join(self.root, 'libraries', 'stdlib')
        language = ':source_code_language_file=' + os.path.join(self.root, 'languages', 'english.norvlanguage')
        steps = [[os.path.join(self.root, 'build', 'compiler', 'norv_compile'), stem + '.norv', ':o' + stem + '.c',
                  ':I' + self.root, ':I' + stdlib, language],
                 ['gcc'] + self.cflags + ['-I' + os.path.join(self.root, 'runtime'), '-c', stem + '.c', '-o',
                                          stem + '.o'],
                 ['g++', stem + '.o', os.path.join(self.root, 'build', 'lib', 'libnorv.a'), '-lm', '-o',
                  stem + '.exe']]
        for step in steps:
            status, out = run(step, folder)
            if not self.check(status == 0, where, 'the example does not build: ' + ' '.join(step), out):
                return
        runs = {'compiled': [stem + '.exe'],
                'interpreted': [os.path.join(self.root, 'build', 'interpreter', 'norv_interpreter'), stem + '.norv',
                                ':I' + self.root, ':I' + stdlib, language]}
        for tool, command in runs.items():
            want = expected.get(tool, expected.get(''))
            if want is None:
                continue
            status, out = run(command, folder)
            self.check(status == 0 and out == want, where,
                       '%s, the example printed (status %d):' % (tool, status), out + '--- instead of:\n' + want)

    def commands(self, body, where, expected, server):
        if server:
            body = body.replace(DEMO_SERVER, '127.0.0.1:%d' % server.port)
        # Where the block leaves the shell: the reader types the next block there.
        left_in = os.path.join(self.root, 'left_in')
        body = "trap 'pwd -P > %s' EXIT\n%s" % (left_in, body)
        status, out = run(['bash', '-e', '-o', 'pipefail', '-c', body], self.root, self.command_env)
        if not self.check(status == 0, where, 'the commands failed with status %d:' % status, out):
            return
        with open(left_in) as f:
            folder = f.read().strip()
        os.remove(left_in)
        self.check(folder == os.path.realpath(self.root), where,
                   'the commands leave the shell in %s, not at the repository root, where the next block is typed'
                   % os.path.relpath(folder, os.path.realpath(self.root)))
        want = expected.get('')
        if want is not None:
            self.check(out == want, where, 'the commands printed:', out + '--- instead of:\n' + want)


def main():
    args = [a for a in sys.argv[1:] if a != '--strict']
    strict = '--strict' in sys.argv[1:]
    page_path, source, build = (os.path.abspath(a) for a in args[:3])
    checks = os.environ.get('NORV_GENERATED_CFLAGS', '').split()
    cflags = args[3:] + checks
    with open(page_path, encoding='utf-8') as f:
        blocks = fenced_blocks(f.read())
    root = make_root(source, build)
    page = Page(page_path, root, cflags, checking_gcc(root, checks))
    try:
        for info, body, where, _ in blocks:
            match = FILE_LINE.match(body.split('\n', 1)[0])
            if match:
                path = os.path.join(root, match.group(1))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(body)
        server = None
        if any(info == 'sh' and DEMO_SERVER in body for info, body, _, _ in blocks):
            server = PhpServer(os.path.join(root, 'web', 'run.php'),
                               env={'NORV_PROGRAMS_DIR': os.path.join(root, 'build', 'web_programs')}).__enter__()
        try:
            for k, (info, body, where, _) in enumerate(blocks):
                expected = outputs_after(blocks, k)
                if info == 'sh':
                    page.commands(body, where, expected, server)
                elif info == 'norv' and not FILE_LINE.match(body.split('\n', 1)[0]):
                    is_program = re.search(r'^function int main\(', body, re.M) is not None
                    if is_program and expected:
                        page.program(body, where, expected)
                    else:
                        page.check(not strict, where, 'an example that is neither a file nor a program with '
                                                      'its output, so nothing checks it')
        finally:
            if server:
                server.__exit__(None, None, None)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for p in page.problems:
        print('FAIL: ' + p)
    if not page.problems:
        print('%s: every example and command did what the page says' % os.path.basename(page_path))
    return 1 if page.problems else 0


if __name__ == '__main__':
    sys.exit(main())
