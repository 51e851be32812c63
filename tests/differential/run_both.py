#!/usr/bin/env python3
"""Runs one Norv program compiled (norv_compile, gcc, libnorv.a) and interpreted (norv_interpreter)
and checks that both print the same bytes and end with the same status.

    run_both.py [--build DIR] [--status N] [--stdin FILE] [--arg TEXT]... [--set-true NAME]...
                [--set-false NAME]... [--skip-warnings] [--rejected [--error-number C=I]...] [--runtime-error]
                [--database] [--option :NAME]... [--lines-starting TEXT]
                [--web [--get K=V]... [--post K=V]... [--session K=V]... [--ip A] [--low-res N]]
                program.norv

With --web the program is built as a web program (:is_web_page) and both runs get the same
get-and-post file (tests/web/web_driver.py writes it and collects the files): their standard
output, session file and redirect file are compared, shown one after the other.

With --rejected the program is one both tools must refuse before it runs: the output and status
of norv_compile (less the empty line that ends its reports) are compared with those of
norv_interpreter (give the status with --status). Where the two front ends number one refusal
differently, --error-number C=I reads the interpreter's "Error number: I:" as the compiler's C.

With --database the compiled program links the database binding (the object NORV_DB_OBJECT names,
lib/norv_mysql.o of the build folder unless set) and the client library, as a program that uses the
database is built.

With --option each tool gets that option (say :show_execution_trace or :no_runtime_checks) on its
command line. The execution traces of the two tools differ, so with --lines-starting only the lines
that begin with that text are compared: a program under a trace marks the lines it prints with
print(). The interpreter's trace writes the line of a print call without a line feed, so a marked
text right after it counts as a line of its own.

With --runtime-error both runs must stop with a run-time error (status 1). Each tool reports it
in its own form and with its own number, so what the two printed before their reports is compared,
and the reports must name the same file and line; the common output is followed by one line
"run-time error at <file> line <n>: compiled <number> <text>; interpreted <number> <text>".

Each run gets a fresh empty working folder of its own, so files a program writes never meet the
other run's. On success the (common) output is written to standard output, so that FileCheck can
check what the program printed; on a difference the two outputs are shown side by side as a
unified diff and the exit status is 1. The settings come from the environment (lit.cfg.py):
NORV_COMPILE, NORV_INTERPRETER, NORV_LANGUAGE_FILE, NORV_STDLIB, NORV_RUNTIME_INCLUDE,
NORV_LIBRARY, NORV_LINK_FLAGS, and NORV_GENERATED_CFLAGS (optional: further flags for the
generated C, the build's checks and, in the sanitized build, the sanitizers). A setting that is not
in the environment is taken from the build folder (--build, by default build/ of this repository)
and the source tree, as a program is built by hand: its compiler and interpreter, lib/libnorv.a,
English keywords, the standard library's folder and runtime/.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'web'))
import web_driver  # noqa: E402

# A program that never ends still stops: each process of a run has CPU_SECONDS of CPU time, ten
# times what the slowest takes (index_calls_in_chains interpreted by the sanitized build: 30 s),
# where by the clock a run beside the rest of a busy suite takes many times its time alone. A test
# may set a tighter limit around %both.
CPU_SECONDS = 300
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def build_settings(build):
    """The settings of a program built by hand with the build folder and the source tree."""
    return {'NORV_COMPILE': os.path.join(build, 'compiler', 'norv_compile'),
            'NORV_INTERPRETER': os.path.join(build, 'interpreter', 'norv_interpreter'),
            'NORV_LANGUAGE_FILE': os.path.join(ROOT, 'languages', 'english.norvlanguage'),
            'NORV_STDLIB': os.path.join(ROOT, 'libraries', 'stdlib'),
            'NORV_RUNTIME_INCLUDE': os.path.join(ROOT, 'runtime'),
            'NORV_LIBRARY': os.path.join(build, 'lib', 'libnorv.a'),
            'NORV_DB_OBJECT': os.path.join(build, 'lib', 'norv_mysql.o'),
            'NORV_LINK_FLAGS': ''}


DEFAULTS = {}


def setting(name):
    value = os.environ.get(name, DEFAULTS.get(name))
    if value is None:
        sys.exit('run_both.py: missing setting ' + name)
    return value


def run(command, cwd, stdin_path):
    with open(stdin_path, 'rb') if stdin_path else open(os.devnull, 'rb') as stdin:
        done = subprocess.run(web_driver.cpu_limited(command, CPU_SECONDS), cwd=cwd, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


def compile_command(program, stem, cc_options):
    return [setting('NORV_COMPILE'), program, ':o' + stem + '.c', ':I' + os.path.dirname(program),
            ':I' + setting('NORV_STDLIB'), ':source_code_language_file=' + setting('NORV_LANGUAGE_FILE')] + cc_options


def build(program, work, cc_options, database):
    """Compiles the program with norv_compile and gcc; returns the executable's path."""
    stem = os.path.join(work, 'program')
    binding, client = ([setting('NORV_DB_OBJECT')], ['-lmariadb']) if database else ([], [])
    steps = [
        compile_command(program, stem, cc_options),
        ['gcc', '-std=gnu17', '-fcommon', '-fno-strict-aliasing', '-fwrapv'] +
        os.environ.get('NORV_GENERATED_CFLAGS', '').split() +
        ['-I' + setting('NORV_RUNTIME_INCLUDE'), '-c', stem + '.c', '-o', stem + '.o'],
        ['g++'] + setting('NORV_LINK_FLAGS').split() + [stem + '.o'] + binding + [setting('NORV_LIBRARY'), '-lm'] +
        client + ['-o', stem + '.exe'],
    ]
    for step in steps:
        status, out, err = run(step, work, None)
        if status != 0:
            sys.stdout.buffer.write(out + err)
            sys.exit('run_both.py: building the compiled program failed: ' + ' '.join(step))
    return stem + '.exe'


def web_run(program, request, args, cwd):
    """A web run: its status, and its output followed by its session and redirect files."""
    r = web_driver.run(program, request, args=args, cwd=cwd, cpu_seconds=CPU_SECONDS)
    out = r.stdout
    for label, data in (('session file', r.session), ('redirect file', r.redirect)):
        out += ('\n--- %s\n' % label).encode() + (b'(none)' if data is None else data)
    return r.status, out, b''


# The last line of a compiled program's report: number, source position, text and extra text.
COMPILED_REPORT = re.compile(rb'\nCall stack\n\n<br><br>.*<br><br>Runtime error: (\d+): File: (.*?): '
                             rb'Line number: (\d+): (.*?) ?<br>\Z', re.S)
# The interpreter's report: the call levels, the current position, then number and text.
INTERPRETED_REPORT = re.compile(rb'Call stack {9}<br>\n.*File: ([^\n]*?): Line: (\d+) {10}<br>\n'
                                rb'Runtime error: (\d+): ([^\n]*?) {10}<br>\n\Z', re.S)


def split_reports(c_out, i_out):
    """The outputs before the two run-time error reports and one line that describes both, or
    None with a reason when a report is missing or they name different places."""
    c = COMPILED_REPORT.search(c_out)
    i = INTERPRETED_REPORT.search(i_out)
    if c is None or i is None:
        return None, 'no run-time error report from the ' + ('compiled' if c is None else 'interpreted') + ' run'
    c_place, i_place = (c.group(2), c.group(3)), (i.group(1), i.group(2))
    if c_place != i_place:
        return None, 'the reports name different places (compiled %s line %s, interpreted %s line %s)' % (
            tuple(x.decode('utf-8', 'replace') for x in c_place + i_place))
    line = b'run-time error at %s line %s: compiled %s %s; interpreted %s %s\n' % (
        c.group(2), c.group(3), c.group(1), c.group(4), i.group(3), i.group(4))
    return (c_out[:c.start()], i_out[:i.start()], line), None


def marked_lines(out, prefix):
    """The lines of an output that begin with prefix, or follow the interpreter's trace of a print
    call, from the prefix on, each with its line feed."""
    mark = re.compile(rb'^(?:.*OP_CALL_SYSTEM_FUNCTION: \d+: print)?(' + re.escape(prefix.encode()) + rb'.*\n?)')
    return b''.join(m.group(1) for m in map(mark.match, out.splitlines(True)) if m)


def show(label, status, out, err):
    sys.stdout.write('--- %s: exit status %d\n' % (label, status))
    sys.stdout.buffer.write(out)
    if err:
        sys.stdout.write('--- %s: standard error\n' % label)
        sys.stdout.buffer.write(err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'),
                        help='build folder of the tools and lib/ for settings not in the environment')
    parser.add_argument('--status', type=int, default=0, help='exit status both runs must end with')
    parser.add_argument('--stdin', help='file both runs read as standard input')
    parser.add_argument('--arg', action='append', default=[], help='a program argument (up to 10)')
    parser.add_argument('--set-true', action='append', default=[], help='a conditional-compilation name set true')
    parser.add_argument('--set-false', action='append', default=[], help='a conditional-compilation name set false')
    parser.add_argument('--skip-warnings', action='store_true',
                        help="leave out the interpreter's front-end warnings that :no_show_warnings keeps")
    parser.add_argument('--web', action='store_true', help='run as web programs on one get-and-post file')
    parser.add_argument('--rejected', action='store_true',
                        help='both tools refuse the program: compare the reports of norv_compile and norv_interpreter')
    parser.add_argument('--error-number', action='append', default=[], metavar='C=I',
                        help="with --rejected: the interpreter's error number I stands for the compiler's C")
    parser.add_argument('--runtime-error', action='store_true',
                        help='both runs stop with a run-time error at the same line (status 1)')
    parser.add_argument('--database', action='store_true', help='link the database binding')
    parser.add_argument('--option', action='append', default=[], metavar=':NAME',
                        help='an option both tools get (the compiler when it compiles)')
    parser.add_argument('--lines-starting', metavar='TEXT',
                        help='compare only the lines of the outputs that begin with TEXT')
    parser.add_argument('--get', action='append', type=web_driver.key_value, default=[])
    parser.add_argument('--post', action='append', type=web_driver.key_value, default=[])
    parser.add_argument('--session', action='append', type=web_driver.key_value, default=[])
    parser.add_argument('--ip')
    parser.add_argument('--low-res')
    parser.add_argument('program')
    options = parser.parse_args()
    DEFAULTS.update(build_settings(os.path.abspath(options.build)))
    if options.error_number and not options.rejected:
        parser.error('--error-number goes with --rejected')
    if options.runtime_error:
        if options.web or options.rejected:
            parser.error('--runtime-error goes with neither --web nor --rejected')
        options.status = 1
    program = os.path.abspath(options.program)
    stdin_path = os.path.abspath(options.stdin) if options.stdin else None
    cc = [':set_true=' + name for name in options.set_true] + [':set_false=' + name for name in options.set_false]
    cc += options.option

    top = tempfile.mkdtemp(prefix='norv-differential-')
    try:
        compiled_dir = os.path.join(top, 'compiled')
        interpreted_dir = os.path.join(top, 'interpreted')
        build_dir = os.path.join(top, 'build')
        for d in (compiled_dir, interpreted_dir, build_dir):
            os.mkdir(d)
        if options.rejected:
            compiled = run(compile_command(program, os.path.join(build_dir, 'program'), cc), build_dir, None)
            # After its first pass the compiler ends its reports with one empty line, which the
            # interpreter does not print: the refusals are compared without it.
            if compiled[1].endswith(b'\n\n'):
                compiled = (compiled[0], compiled[1][:-1], compiled[2])
        else:
            exe = build(program, build_dir, cc + ([':is_web_page'] if options.web else []), options.database)
        interpreter = [setting('NORV_INTERPRETER'), program, ':source_code_language_file=' +
                       setting('NORV_LANGUAGE_FILE'), ':I' + os.path.dirname(program),
                       ':I' + setting('NORV_STDLIB'), ':no_show_warnings'] + cc
        # A compiled console program takes its arguments after argv[0]; the interpreter takes
        # them as :argv1= ... :argv10=. The interpreter's front-end warnings, which the compiler
        # prints when it compiles, are left out of the run's output.
        interpreter_args = [':argv%d=%s' % (k + 1, a) for k, a in enumerate(options.arg)]
        if options.rejected:
            interpreted = run(interpreter, interpreted_dir, None)
        elif options.web:
            request = web_driver.get_and_post_text(ip=options.ip, low_res=options.low_res, get=options.get,
                                                   post=options.post, session=options.session)
            compiled = web_run(exe, request, None, compiled_dir)
            interpreted = web_run(interpreter[0], request, interpreter[1:] + [
                ':is_web_page', ':get_and_post_filename={gp}', ':redirect_filename={redirect}'], interpreted_dir)
        else:
            compiled = run([exe] + options.arg, compiled_dir, stdin_path)
            interpreted = run(interpreter + interpreter_args, interpreted_dir, stdin_path)
    finally:
        shutil.rmtree(top, ignore_errors=True)

    c_status, c_out, c_err = compiled
    i_status, i_out, i_err = interpreted
    for pair in options.error_number:
        c_number, i_number = pair.split('=')
        i_out = i_out.replace(b'Error number: %s:' % i_number.encode(), b'Error number: %s:' % c_number.encode())
    if options.skip_warnings:
        # The compiler printed the same warnings when it compiled; they come before the run.
        lines = i_out.splitlines(True)
        while lines and lines[0].startswith(b'Warning number: '):
            lines.pop(0)
        i_out = b''.join(lines)
    problems = []
    # With --runtime-error the outputs compared stop where the reports begin.
    c_common, i_common, report_line = c_out, i_out, b''
    if options.runtime_error:
        parts, reason = split_reports(c_out, i_out)
        if parts is None:
            problems.append(reason)
        else:
            c_common, i_common, report_line = parts
    if options.lines_starting is not None:
        c_common, i_common = (marked_lines(out, options.lines_starting) for out in (c_common, i_common))
    if c_common != i_common:
        problems.append('the outputs differ')
    if c_status != i_status:
        problems.append('the exit statuses differ (compiled %d, interpreted %d)' % (c_status, i_status))
    elif c_status != options.status:
        problems.append('both ended with status %d, not %d' % (c_status, options.status))
    if problems:
        sys.stdout.write('run_both.py: %s\n' % '; '.join(problems))
        if c_common != i_common:
            diff = difflib.unified_diff(c_common.decode('utf-8', 'replace').splitlines(True),
                                        i_common.decode('utf-8', 'replace').splitlines(True), 'compiled', 'interpreted')
            sys.stdout.writelines(diff)
            sys.stdout.write('\n')
        show('compiled', c_status, c_out, c_err)
        show('interpreted', i_status, i_out, i_err)
        return 1
    sys.stdout.buffer.write(c_common + report_line)
    return 0


if __name__ == '__main__':
    sys.exit(main())
