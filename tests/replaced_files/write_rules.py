#!/usr/bin/env python3
"""The rules a tool applies before it writes or removes a file hold for the very file it then
writes, whatever another user does meanwhile, and no wait on another process is endless.

    write_rules.py <norv_compile> <norv_interpreter> <makefile_builder> <stdlib folder> <keyword file>
                   <norv_translate_keywords>

Run as two local users (numeric ids 65534 and 65533, through setpriv), each case beside a shell
redirect, cp or cat where the system is the judge:
- another user's lock on a file written in place: each writer gives up within a bounded time with a
  message naming the file, the old file kept;
- a FIFO: another user's FIFO, socket or device in a sticky folder is refused as another user's
  file is; a FIFO no one reads is given up, not waited on for ever;
- the keyword translator never writes over its program or keyword files, by any spelling (cp
  refuses them alike); an input that cannot be read stops the translator and the compiler;
- a failed compile removes only what the compile itself could write, and nothing when it stopped
  before it read its includes;
- /dev/stdout and /proc/self/fd/N are written through the descriptor, as a redirect writes them,
  with 5,000 descriptors inherited too; the compiler's messages then go to standard error;
- another user's file in a sticky folder reached through a descriptor (/proc/self/fd/5,
  /dev/stdin) is refused as by its name; a descriptor closed when the tool starts, or by a web page
  as it starts, names no file, whatever the tool opens meanwhile, as a redirect finds it;
- another user's read lease on the file is waited out as a redirect waits, within a bound; a
  keyword file under another user's lease is read once it is given up;
- in an append-only folder a new and an old file are written as a redirect writes them, leaving
  no temporary file; a compile or makefile builder whose messages are lost (standard output closed
  or full, standard error full with :o/dev/stdout) ends 1 and leaves its file as it was; a compile from a removed working folder writes ../out.c as a redirect does;
- /proc/self/comm is written as a redirect writes it; a file mounted over the output and a full
  working folder are reported with their reasons;
- a racer renaming a path's folder and another user's link into each other (rename exchange) never
  gets a write or a failed compile's removal through that link, over some hundreds of runs of each
  writer.
Every run has a time limit, so a wait that never ends fails the test. It needs root (status 77:
skipped).
"""
import contextlib
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from output_paths import (A, B, BROKEN, BUILDER, COMPILER, GENERATED, HELLO, INPUT_MAK, INTERPRETER, KEYWORDS, OLD,
                          ROOT, SAVE, STDLIB, TRANSLATOR, as_user, run_as_two_users)

RACE_RUNS = 300  # runs of each writer under the racer
LIMIT = 60  # seconds for any one run: a wait that never ends is a failure, not a hang

WARN = HELLO.replace('    result', '    if (argc == 1 and argc == 2 or argc == 3) { print("x"); }\n    result')
# Stopped before the include after it is read: an unclosed string (434), an unclosed comment (435).
UNCLOSED = {
    'string': 'include "stdlib.norvh";\nvar string s = "abc\ninclude \\"helper.c\\";\n',
    'comment': 'include "stdlib.norvh";\n/* unclosed\ninclude "helper.c";\n',
}
with open(KEYWORDS) as f:
    KEYWORD_TEXT = f.read()
INPUTS = {'prog.norv': HELLO, 'broken.norv': BROKEN, 'warn.norv': WARN, 'save.norv': SAVE, 'input.mak': INPUT_MAK,
          'from.norvlanguage': KEYWORD_TEXT, 'to.norvlanguage': KEYWORD_TEXT}


def run(user, command, cwd, timeout=LIMIT):
    """Status and output (both streams) of a run; status None when it did not end in time."""
    try:
        done = subprocess.run(as_user(user, command), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout)
    except subprocess.TimeoutExpired as e:
        return None, (e.stdout or b'').decode('utf-8', 'replace') + ' [did not end in %d s]' % timeout
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def tool(label, path, source=None):
    """The command of a writer writing `path` (run in the folder that holds its inputs)."""
    if label == 'compile':
        return [COMPILER, source or 'prog.norv', ':o' + path, ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS]
    if label == 'pdf':
        return [INTERPRETER, 'save.norv', ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS, ':argv1=' + path]
    if label == 'translate':
        return [TRANSLATOR, 'from.norvlanguage', 'to.norvlanguage', source or 'prog.norv', path]
    return [BUILDER]  # writes "makefile" in the working folder: a link to `path` there


WRITERS = ('compile', 'pdf', 'builder', 'translate')


def failed(label, status, output):
    """Whether a writer reported a failed write (the PDF save reports it to the program, which
    prints it)."""
    return 'error [' in output and 'error []' not in output if label == 'pdf' else status not in (0, None)


def put(path, data, owner=A, mode=0o644):
    with open(path, 'wb') as f:
        f.write(data)
    os.chown(path, *owner)
    os.chmod(path, mode)


def new_folder(base, owner=A, mode=0o755, inputs=True):
    folder = tempfile.mkdtemp(dir=base)
    if inputs:
        for name, text in INPUTS.items():
            put(os.path.join(folder, name), text.encode())
    os.chown(folder, *owner)
    os.chmod(folder, mode)
    return folder


def work_for(base, label, target):
    """A working folder of A's for the writer, the builder's makefile a link to `target`."""
    work = new_folder(base)
    if label == 'builder':
        os.symlink(target, os.path.join(work, 'makefile'))
        os.lchown(os.path.join(work, 'makefile'), *A)
    return work


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def lock_cases(base):
    """Another user holds a lock on the user's file in root's folder (written in place)."""
    results = []
    for label in WRITERS:
        folder = new_folder(base, owner=ROOT, inputs=False)
        target = os.path.join(folder, 'out')
        put(target, OLD)
        holder = subprocess.Popen(as_user(B, [sys.executable, '-c', 'import fcntl, sys, time\n'
                                              'f = open(sys.argv[1])\nfcntl.flock(f, fcntl.LOCK_EX)\n'
                                              'print("locked", flush=True)\ntime.sleep(120)', target]),
                                  stdout=subprocess.PIPE)
        try:
            holder.stdout.readline()
            work = work_for(base, label, target)
            started = time.monotonic()
            status, output = run(A, tool(label, target), work)
            took = time.monotonic() - started
        finally:
            holder.kill()
            holder.wait()
        problems = []
        if status is None or not failed(label, status, output) or 'held a lock on it' not in output:
            problems.append('no bounded failure naming the lock (status %s, %.1f s)' % (status, took))
        if label != 'builder' and target not in output:
            problems.append('the message does not name the file')
        if read(target) != OLD:
            problems.append('the old file was not kept')
        results.append(('%s: another user\'s lock on the file' % label, problems, output))
    return results


def fifo_cases(base):
    results = []
    # Another user's entries in a sticky folder others may write: refused as another user's file.
    for kind in ('FIFO', 'socket', 'device'):
        for label in WRITERS:
            sticky = new_folder(base, owner=ROOT, mode=0o1777, inputs=False)
            target = os.path.join(sticky, 'x.c')
            reader = None
            if kind == 'FIFO':
                os.mkfifo(target)
                os.chown(target, *B)
                os.chmod(target, 0o666)
                reader = subprocess.Popen(as_user(B, ['cat', target]), stdout=subprocess.PIPE)
                time.sleep(0.2)
            elif kind == 'socket':
                held = socket.socket(socket.AF_UNIX)
                held.bind(target)
                os.chown(target, *B)
                os.chmod(target, 0o666)
            else:
                os.mknod(target, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # a null device of B's
                os.chown(target, *B)
                os.chmod(target, 0o666)
            work = work_for(base, label, target)
            status, output = run(A, tool(label, target), work)
            got = b''
            if reader is not None:
                # The reader ends when the writer closes; a refused write leaves it waiting.
                if reader.poll() is None:
                    reader.kill()
                got = reader.communicate(timeout=LIMIT)[0]
            problems = []
            if label == 'builder':
                if "Error, can't" not in output:
                    problems.append('not refused')
            elif status is None or not failed(label, status, output) or 'Permission denied' not in output:
                problems.append('not refused with "Permission denied" (status %s)' % status)
            if got:
                problems.append('the other user received %d bytes' % len(got))
            results.append(("%s: another user's %s in a sticky folder" % (label, kind), problems, output))
    # The user's own FIFO that no one reads: given up after a bounded wait, not waited on for ever.
    for label in ('compile', 'pdf', 'translate'):
        work = new_folder(base)
        target = os.path.join(work, 'pipe.c')
        os.mkfifo(target, 0o644)
        os.chown(target, *A)
        status, output = run(A, tool(label, target), work)
        problems = [] if status is not None and failed(label, status, output) and 'FIFO' in output else \
            ['no bounded failure (status %s)' % status]
        results.append(('%s: a FIFO no one reads' % label, problems, output))
    return results


def own_input_cases(base):
    """The translator's output naming one of its inputs: refused (cp refuses a copy onto the same
    file alike), every input unchanged."""
    results = []
    cases = [('its program', 'prog.norv', []), ('its first keyword file', 'from.norvlanguage', []),
             ('its second keyword file', 'to.norvlanguage', []), ('a link to its program', './link.norv',
                                                                  [('link.norv', 'prog.norv')]),
             ('its program through /proc/self/cwd', '/proc/self/cwd/prog.norv', []),
             ('another name of its keyword file', 'other', [('hard', 'to.norvlanguage')])]
    for name, path, extra in cases:
        work = new_folder(base)
        for entry in extra:
            if entry[0] == 'hard':
                os.link(os.path.join(work, entry[1]), os.path.join(work, 'other'))
            else:
                os.symlink(entry[1], os.path.join(work, entry[0]))
                os.lchown(os.path.join(work, entry[0]), *A)
        before = {n: read(os.path.join(work, n)) for n in INPUTS}
        source = 'prog.norv' if 'program' in name else 'from.norvlanguage' if 'first' in name else 'to.norvlanguage'
        copied, _ = run(A, ['cp', source, path], work)
        status, output = run(A, tool('translate', path), work)
        problems = []
        if copied == 0:
            problems.append('cp copies onto it: the case is wrong')
        if status != 1 or 'it is one of the files read' not in output:
            problems.append('not refused (status %s)' % status)
        after = {n: read(os.path.join(work, n)) for n in INPUTS}
        if after != before:
            problems.append('an input changed: %s' % [n for n in INPUTS if before[n] != after[n]])
        results.append(('translate: output over %s' % name, problems, output))
    return results


def unreadable_cases(base):
    """An input that cannot be read (cat fails alike): status 1, a message, the output as it was."""
    results = []
    for name, source in (('a folder', 'adir'), ('/proc/self/mem', '/proc/self/mem'),
                         ('a program including /proc/self/mem', 'mem.norv')):
        for label in ('translate', 'compile'):
            if label == 'compile' and source == 'adir':
                continue  # refused as not a regular file before it is read
            if label == 'translate' and source == 'mem.norv':
                continue  # the translator reads no includes
            work = new_folder(base)
            os.mkdir(os.path.join(work, 'adir'))
            including = HELLO.replace('"stdlib.norvh";', '"stdlib.norvh";\ninclude "/proc/self/mem";')
            put(os.path.join(work, 'mem.norv'), including.encode())
            put(os.path.join(work, 'out.c'), GENERATED + OLD)
            cat, _ = run(A, ['cat', '/proc/self/mem' if source == 'mem.norv' else source], work)
            status, output = run(A, tool(label, 'out.c', source), work)
            problems = []
            if cat == 0:
                problems.append('cat reads it: the case is wrong')
            if status != 1 or ('/proc/self/mem' if source == 'mem.norv' else source) not in output:
                problems.append('no failure naming the input (status %s)' % status)
            if read(os.path.join(work, 'out.c')) != GENERATED + OLD:
                problems.append('the output was replaced')
            results.append(('%s: an input that is %s' % (label, name), problems, output))
    return results


def failed_compile_cases(base):
    """A failed compile removes the C of an earlier run only where a compile could write it."""
    results = []
    shared = new_folder(base, owner=ROOT, mode=0o777, inputs=False)
    for name, owner, mode in (("another user's C in a shared folder", B, 0o644), ("the user's own 0444 C", A, 0o444)):
        work = new_folder(base)
        folder = shared if owner == B else work
        target = os.path.join(folder, 'prog_%d.c' % owner[0])
        put(target, GENERATED + OLD, owner, mode)
        redirect, said = run(A, ['bash', '-c', 'printf x > "$1"', 'bash', target], work)
        status, output = run(A, tool('compile', target, 'broken.norv'), work)
        problems = []
        if redirect == 0:
            problems.append('a redirect writes it: the case is wrong')
        if status != 1 or not os.path.exists(target):
            problems.append('removed (status %s)' % status)
        results.append(('compile: a failed compile over %s' % name, problems, output))
    for kind, text in UNCLOSED.items():
        work = new_folder(base)
        put(os.path.join(work, 'unclosed.norv'), text.encode())
        put(os.path.join(work, 'helper.c'), GENERATED + OLD)
        command = tool('compile', 'helper.c', 'unclosed.norv') + [':I' + work]
        status, output = run(A, command, work)
        problems = [] if status == 1 and os.path.exists(os.path.join(work, 'helper.c')) else \
            ['helper.c removed (status %s)' % status]
        results.append(('compile: a compile stopped by an unclosed %s before its include' % kind, problems, output))
    return results


def descriptor_cases(base):
    """/dev/stdout and /proc/self/fd/N: written through the descriptor the shell opened (the file
    keeps its inode and its other name sees the text), the compiler's messages out of it."""
    results = []
    work = new_folder(base)
    status, output = run(A, tool('compile', 'alone.c', 'warn.norv'), work)
    alone = read(os.path.join(work, 'alone.c'))
    quiet = SAVE.replace('argv[1]', '"/dev/stdout"').replace('    print("error [" & pdf_get_error(doc) & "]");\n', '')
    assert quiet.count('print') == 0
    put(os.path.join(work, 'quiet.norv'), quiet.encode())
    for name, command in (
            ('compile: /dev/stdout redirected to a file', '"$@" :o/dev/stdout > out.c 2> messages'),
            ('compile: /proc/self/fd/7 redirected to a file', '"$@" :o/proc/self/fd/7 7> out.c > messages 2>&1'),
            ('pdf: /dev/stdout redirected to a file', 'INTERPRETER quiet.norv :I%s :source_code_language_file=%s '
                                                       '> out.c 2> messages' % (STDLIB, KEYWORDS))):
        for entry in ('out.c', 'out2.c', 'messages'):
            if os.path.exists(os.path.join(work, entry)):
                os.unlink(os.path.join(work, entry))
        put(os.path.join(work, 'out.c'), OLD)
        os.link(os.path.join(work, 'out.c'), os.path.join(work, 'out2.c'))
        inode = os.stat(os.path.join(work, 'out.c')).st_ino
        script = command.replace('INTERPRETER', INTERPRETER)
        status, output = run(A, ['bash', '-c', script, 'bash', COMPILER, 'warn.norv', ':I' + STDLIB,
                                 ':source_code_language_file=' + KEYWORDS], work)
        out, out2 = read(os.path.join(work, 'out.c')), read(os.path.join(work, 'out2.c'))
        messages = read(os.path.join(work, 'messages'))
        problems = []
        if status != 0:
            problems.append('status %s' % status)
        if os.stat(os.path.join(work, 'out.c')).st_ino != inode or out != out2:
            problems.append('not written through the descriptor (a new file under the name)')
        wanted = alone if name.startswith('compile') else b'%PDF-'
        if not out.startswith(wanted) or (name.startswith('compile') and out != alone):
            problems.append('the file is not the whole output alone (%d bytes)' % len(out))
        if name.startswith('compile') and b'Warning' not in messages:
            problems.append('the warning is not on standard error')
        results.append((name, problems, output + messages.decode('utf-8', 'replace')))
    # Into a pipe: the C alone, the warning on standard error.
    status, output = run(A, ['bash', '-c', '"$@" :o/dev/stdout 2> messages | cat > piped.c', 'bash', COMPILER,
                             'warn.norv', ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS], work)
    problems = []
    if read(os.path.join(work, 'piped.c')) != alone:
        problems.append('the pipe got more or less than the C')
    if b'Warning' not in read(os.path.join(work, 'messages')):
        problems.append('the warning is not on standard error')
    results.append(('compile: /dev/stdout into a pipe', problems, output))
    return results


def reached_by_descriptor_cases(base):
    """Another user's file in a sticky folder, reached through a descriptor the shell opened on it
    (/proc/self/fd/5, /dev/fd/5, /dev/stdin): refused as the tool refuses it by its name, the file
    unchanged. The rule holds whatever the system is set to, so the tool by the name is the oracle."""
    results = []
    for path, opening in (('/proc/self/fd/5', '5<'), ('/dev/fd/5', '5<'), ('/dev/stdin', '0<')):
        for label in WRITERS:
            sticky = new_folder(base, owner=ROOT, mode=0o1777, inputs=False)
            victim = os.path.join(sticky, 'b.c')
            put(victim, OLD, B, 0o666)
            work = work_for(base, label, path)
            by_name, said = run(A, tool(label, victim), work)
            status, output = run(A, ['bash', '-c', 'exec %s"$1"; shift; "$@"' % opening, 'bash', victim] +
                                 tool(label, path), work)
            problems = []
            if label != 'builder' and (not failed(label, by_name, said) or 'Permission denied' not in said):
                problems.append('the tool writes it by its name: the case is wrong')
            if label == 'builder':
                if "Error, can't" not in output:
                    problems.append('not refused')
            elif not failed(label, status, output) or 'Permission denied' not in output:
                problems.append('not refused with "Permission denied" (status %s)' % status)
            if read(victim) != OLD:
                problems.append("B's file was written")
            results.append(("%s: another user's file in a sticky folder through %s" % (label, path), problems,
                            output))
    return results


def own_descriptor_cases(base):
    """A descriptor closed when the tool starts (/proc/self/fd/3, /dev/fd/3) names no file, as a
    redirect finds it: "No such file or directory", whatever the tool opens itself meanwhile."""
    results = []
    for path, labels in (('/proc/self/fd/3', ('compile', 'pdf', 'translate')), ('/dev/fd/3', ('compile',))):
        for label in labels:
            work = new_folder(base)
            redirect, said = run(A, ['bash', '-c', 'exec 3>&- 4>&-; printf x > "$1"', 'bash', path], work)
            status, output = run(A, ['bash', '-c', 'exec 3>&- 4>&-; "$@"', 'bash'] + tool(label, path), work)
            problems = []
            if redirect == 0 or 'No such file or directory' not in said:
                problems.append('the redirect writes it: the case is wrong')
            if not failed(label, status, output) or 'No such file or directory' not in output:
                problems.append('not refused as the redirect refuses it (status %s)' % status)
            results.append(('%s: %s closed when the tool starts' % (label, path), problems, output))
    return results


# Runs a command with descriptors 3 to N-1 open on /dev/null and N on the file given, inherited.
INHERITING = r"""
import os, resource, sys
count, path = int(sys.argv[1]), sys.argv[2]
resource.setrlimit(resource.RLIMIT_NOFILE, (count + 100, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
spare = os.open('/dev/null', os.O_RDONLY)
for fd in range(3, count):
    os.dup2(spare, fd)
os.dup2(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), count)
os.closerange(count + 1, count + 100)
os.set_inheritable(spare, True)
os.set_inheritable(count, True)
os.execvp(sys.argv[3], sys.argv[3:])
"""


def many_descriptor_cases(base):
    """With 5,000 descriptors inherited, /proc/self/fd/5000 is the inherited file (written as a
    redirect writes it); /proc/self/fd/5001 names none, whatever the tool opens itself under that
    number ("No such file or directory", as a redirect finds it); never a status 0 without the file."""
    results = []
    work = new_folder(base)
    run(A, tool('compile', 'alone.c'), work)
    alone = read(os.path.join(work, 'alone.c'))
    for label, path, written in (('compile', '/proc/self/fd/5000', alone), ('pdf', '/proc/self/fd/5000', b'%PDF-'),
                                 ('compile', '/proc/self/fd/5001', None), ('pdf', '/proc/self/fd/5001', None),
                                 ('translate', '/proc/self/fd/5001', None), ('builder', '/proc/self/fd/5001', None)):
        work = work_for(base, label, path)

        def inheriting(command):
            return [sys.executable, '-c', INHERITING, '5000', os.path.join(work, 'held')] + command

        redirect, said = run(A, inheriting(['bash', '-c', 'printf x > "$1"', 'bash', path]), work)
        status, output = run(A, inheriting(tool(label, path)), work)
        held = read(os.path.join(work, 'held'))
        problems = []
        if (redirect == 0) != (written is not None):
            problems.append('the redirect gives %s: the case is wrong (%s)' % (redirect, said.strip()))
        if written is None and ('No such file or directory' not in output or held):
            problems.append('not refused as the redirect refuses it (status %s, %d bytes held)' % (status, len(held)))
        if written is None and status == 0 and label != 'pdf':
            problems.append('status 0 without the file')
        if written is not None and (failed(label, status, output) or not held.startswith(written) or
                                    (label == 'compile' and held != written)):
            problems.append('the inherited file is not the output (status %s, %d bytes)' % (status, len(held)))
        results.append(('%s: %s with 5,000 descriptors inherited' % (label, path), problems, output))
    return results


PAGE = """include "stdlib.norvh";
function void main(int argc, resizable array of string argv)
{
    var link to general doc;
    var bool ok;
    var int a;
    var int b;
    var int c;
    a = fopen("data0", 1, ref ok);
    b = fopen("data1", 1, ref ok);
    c = fopen("data2", 1, ref ok);
    fputs("PAGE DATA 0\\n", a);
    fputs("PAGE DATA 1\\n", b);
    fputs("PAGE DATA 2\\n", c);
    doc = pdf_create(842, 595, "", "", "", "", "", "");
    pdf_add_text(doc, "A saved report", 12, 100, 100);
    pdf_save_to_file(doc, "/proc/self/fd/5");
    print("error [" & pdf_get_error(doc) & "]");
    pdf_free(doc);
    fclose(a);
    fclose(b);
    fclose(c);
}
"""


def page_descriptor_cases(base):
    """A web page lets go of the descriptors it inherited as it starts: /proc/self/fd/5 then names
    none of them, nor a file the page opened itself under that number."""
    work = new_folder(base)
    put(os.path.join(work, 'page.norv'), PAGE.encode())
    put(os.path.join(work, 'request'), b'IP_ADDRESS\n1.2.3.4\n')
    status, output = run(A, ['bash', '-c', 'exec 3> f3 4> f4 5> f5; "$@"', 'bash', INTERPRETER, 'page.norv',
                             ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS, ':is_web_page',
                             ':get_and_post_filename=request', ':redirect_filename=redirect'], work)
    problems = []
    if 'No such file or directory' not in output:
        problems.append('not refused with "No such file or directory" (status %s)' % status)
    for k in range(3):
        if read(os.path.join(work, 'data%d' % k)) != b'PAGE DATA %d\n' % k:
            problems.append('data%d was written over' % k)
    if read(os.path.join(work, 'f5')):
        problems.append('the inherited file, closed by the page, was written')
    return [('pdf: /proc/self/fd/5 in a page started with descriptors 3-5', problems, output)]


LEASE_HOLDER = r"""
import fcntl, os, signal, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
def broken(*_):
    if sys.argv[2] == 'gives-up':
        time.sleep(1)
        fcntl.fcntl(fd, 1024, fcntl.F_UNLCK)  # F_SETLEASE
        print('given up', flush=True)
signal.signal(signal.SIGIO, broken)
fcntl.fcntl(fd, 1024, fcntl.F_WRLCK if sys.argv[3:] == ['write'] else fcntl.F_RDLCK)
print('leased', flush=True)
time.sleep(120)
"""


def lease_cases(base):
    """Another user's read lease on its own file the user may write: the write waits while the
    lease is broken, as a redirect waits, and writes; a lease not given up ends the wait within the
    bounded time with a message, the file as it was. Both where the file is renamed over (the
    user's folder) and where it is written in place (root's folder)."""
    results = []

    def leased(folder_owner, how, command, work):
        folder = new_folder(base, owner=folder_owner, inputs=False)
        target = os.path.join(folder, 'out.c')
        put(target, OLD, B, 0o666)
        holder = subprocess.Popen(as_user(B, [sys.executable, '-c', LEASE_HOLDER, target, how]),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            if holder.stdout.readline() != b'leased\n':
                return None, 'no lease taken: ' + holder.communicate()[0].decode(), target, 0
            started = time.monotonic()
            status, output = run(A, command(target), work)
            return status, output, target, time.monotonic() - started
        finally:
            holder.kill()
            holder.wait()

    for where, owner in (('renamed over', A), ('written in place', ROOT)):
        work = new_folder(base)
        redirect, said, target, _ = leased(owner, 'gives-up', lambda t: ['bash', '-c', 'printf x > "$1"', 'bash', t],
                                           work)
        if redirect is None and 'no lease taken' in said:
            print('skip the lease cases: %s' % said.strip())
            return results
        for label in WRITERS:
            work = new_folder(base)

            def writing(target, label=label, work=work):
                if label == 'builder':
                    os.symlink(target, os.path.join(work, 'makefile'))
                    os.lchown(os.path.join(work, 'makefile'), *A)
                return tool(label, target)

            status, output, target, took = leased(owner, 'gives-up', writing, work)
            problems = []
            if redirect != 0:
                problems.append('the redirect does not write it: the case is wrong')
            if status != 0 or failed(label, status, output) or "Error, can't" in output or read(target) == OLD:
                problems.append('not written once the lease was given up (status %s, %.1f s)' % (status, took))
            results.append(("%s: another user's lease on the file, %s" % (label, where), problems, output))
    work = new_folder(base)
    status, output, target, took = leased(ROOT, 'keeps', lambda t: tool('compile', t), work)
    problems = []
    if status != 1 or 'lease' not in output or target not in output:
        problems.append('no bounded failure naming the lease (status %s, %.1f s)' % (status, took))
    if read(target) != OLD:
        problems.append('the old file was not kept')
    results.append(("compile: another user's lease never given up", problems, output))
    # A keyword file under another user's write lease: read once the lease is given up, as the
    # program file is.
    work = new_folder(base)
    keywords = os.path.join(work, 'from.norvlanguage')
    os.chown(keywords, *B)
    holder = subprocess.Popen(as_user(B, [sys.executable, '-c', LEASE_HOLDER, keywords, 'gives-up', 'write']),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        leased = holder.stdout.readline() == b'leased\n'
        status, output = run(A, tool('translate', 'out.norv'), work)
    finally:
        holder.kill()
        holder.wait()
    if leased:
        problems = [] if status == 0 and os.path.exists(os.path.join(work, 'out.norv')) else \
            ['not read once the lease was given up (status %s)' % status]
        results.append(("translate: another user's lease on its keyword file", problems, output))
    return results


@contextlib.contextmanager
def append_only(folder):
    """The folder append-only (chattr +a) for the block; False (and a line saying the case is
    skipped) where the file system or this process cannot make it so."""
    done = subprocess.run(['chattr', '+a', folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        print('skip a case in an append-only folder: %s' % done.stdout.decode('utf-8', 'replace').strip())
    try:
        yield done.returncode == 0
    finally:
        if done.returncode == 0:
            subprocess.run(['chattr', '-a', folder], check=True)


def append_only_cases(base):
    """In an append-only working folder (an entry made there cannot be removed or renamed), a new
    file and an old one are written as a redirect writes them, and no temporary file is left."""
    results = []
    for which in ('new.c', 'old.c'):
        for label in WRITERS:
            work = work_for(base, label, which)
            put(os.path.join(work, 'old.c'), OLD)
            put(os.path.join(work, 'probe.c'), OLD)
            before = set(os.listdir(work))
            with append_only(work) as done:
                if not done:
                    return results
                redirect, said = run(A, ['bash', '-c', 'printf x > new-probe.c && printf x > probe.c'], work)
                status, output = run(A, tool(label, which), work)
                after = set(os.listdir(work))
            problems = []
            if redirect != 0:
                problems.append('the redirect does not write there: the case is wrong (%s)' % said.strip())
            if failed(label, status, output) or "Error, can't" in output:
                problems.append('not written (status %s)' % status)
            elif read(os.path.join(work, which)) == OLD:
                problems.append('%s still holds the old text' % which)
            left = sorted(after - before - {'new-probe.c', 'new.c'})
            if left:
                problems.append('left behind: %s' % left)
            results.append(('%s: %s in an append-only folder' % (label, which), problems, output))
    return results


def status_cases(base):
    """A writer whose messages cannot be written (standard output closed or full; standard error
    full where the C goes to standard output) ends with status 1 and leaves its file as it was;
    the same run with them open writes it (status 0)."""
    results = []
    for label, name, redirection, path in (
            ('compile', 'standard output closed', '>&-', 'w.c'),
            ('compile', 'standard output full', '> /dev/full', 'w.c'),
            ('builder', 'standard output closed', '>&-', 'makefile'),
            ('builder', 'standard output full', '> /dev/full', 'makefile'),
            ('compile', 'standard error full with :o/dev/stdout', '> w.c 2> /dev/full', '/dev/stdout')):
        work = new_folder(base)
        # A warning to write: an item the builder's makefile does not use, a condition always false.
        put(os.path.join(work, 'input.mak'), (INPUT_MAK + '#item spare x\n').encode())
        command = tool(label, path, 'warn.norv')
        target = os.path.join(work, 'w.c' if label == 'compile' else 'makefile')
        put(target, OLD)
        fine, said = run(A, ['bash', '-c', '"$@" > /dev/null', 'bash'] + command, work)
        problems = [] if fine == 0 and (path == '/dev/stdout' or read(target) != OLD) else ['the case is wrong']
        put(target, OLD)
        status, output = run(A, ['bash', '-c', '"$@" %s' % redirection, 'bash'] + command, work)
        if status != 1 or (path != '/dev/stdout' and 'standard output' not in output):
            problems.append('not status 1 naming standard output (status %s)' % status)
        if path != '/dev/stdout' and read(target) != OLD:
            problems.append('%s replaced with status %s' % (os.path.basename(target), status))
        results.append(('%s: %s' % (label, name), problems, output))
    return results


def removed_folder_cases(base):
    """From a working folder removed meanwhile, :o../out.c is written as a redirect writes it: the
    compile's working file is made beside the output, and nothing is left there."""
    results = []
    work = new_folder(base)
    sources = ['bash', '-c', 'cd gone && rmdir ../gone && printf x > ../probe.c && "$@"', 'bash',
               COMPILER, os.path.join(work, 'prog.norv'), ':o../out.c', ':I' + STDLIB,
               ':source_code_language_file=' + KEYWORDS]
    os.mkdir(os.path.join(work, 'gone'))
    os.chown(os.path.join(work, 'gone'), *A)
    status, output = run(A, sources, work)
    problems = []
    if not os.path.exists(os.path.join(work, 'probe.c')):
        problems.append('the redirect does not write there: the case is wrong')
    out = os.path.join(work, 'out.c')
    if status != 0 or not os.path.exists(out) or not read(out).startswith(GENERATED):
        problems.append('not written (status %s)' % status)
    left = [n for n in os.listdir(work) if n.startswith('_norvsys_tempfile') or '.norvtmp-' in n]
    if left:
        problems.append('left behind: %s' % left)
    results.append(('compile: :o../out.c from a removed working folder', problems, output))
    return results


def message_cases(base):
    """Messages as the system gives them: /proc/self/comm is written as by a redirect; a file
    mounted over the target is refused before the new text is made beside it; a full working
    folder (the compile's first pass) is named as such, not as the output file."""
    results = []
    for label in ('compile', 'pdf', 'translate'):
        work = new_folder(base)
        redirect, said = run(A, ['bash', '-c', 'printf x > /proc/self/comm'], work)
        status, output = run(A, tool(label, '/proc/self/comm'), work)
        problems = [] if redirect == 0 and not failed(label, status, output) else \
            ['the redirect gives %s, the tool %s' % (redirect, status)]
        results.append(('%s: /proc/self/comm' % label, problems, output))
    work = new_folder(base)
    put(os.path.join(work, 'out.c'), OLD)
    put(os.path.join(work, 'over.c'), OLD)
    trace = os.path.join(work, 'bind.trace')
    traced = ['strace', '-f', '-qq', '-o', trace, '-e', 'trace=openat'] if shutil.which('strace') else []
    with mounted(['--bind', os.path.join(work, 'over.c')], os.path.join(work, 'out.c')) as done:
        if done:
            status, output = run(A, traced + tool('compile', 'out.c'), work)
    if done:
        problems = []
        if status != 1 or 'out.c: Device or resource busy' not in output:
            problems.append('not refused with the system\'s reason (status %s)' % status)
        if traced and '.norvtmp-' in read(trace).decode('utf-8', 'replace'):
            problems.append('the new text was made before the refusal')
        results.append(('compile: a file mounted over the output', problems, output))
    full = os.path.join(base, 'full')
    os.mkdir(full)
    with mounted(['-t', 'tmpfs', '-o', 'size=64k,mode=0755,uid=%d' % A[0], 'tmpfs'], full) as done:
        if done:
            for name, text in INPUTS.items():
                put(os.path.join(full, name), text.encode())
            room = os.statvfs(full)
            put(os.path.join(full, 'filler'), b'x' * max(0, room.f_bavail * room.f_frsize - 4096))
            elsewhere = new_folder(base, inputs=False)
            status, output = run(A, tool('compile', os.path.join(elsewhere, 'out.c')), full)
    if done:
        problems = [] if status == 1 and "working file _norvsys_tempfile" in output and \
            'No space left on device' in output else ['the full working folder is not named (status %s)' % status]
        results.append(('compile: a full working folder', problems, output))
    return results


@contextlib.contextmanager
def mounted(arguments, where):
    """`mount <arguments> <where>` for the block, unmounted after it; False (and a line saying the
    case is skipped) where this process may mount nothing, as in a container without the right."""
    done = subprocess.run(['mount'] + arguments + [where], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        print('skip a case that mounts %s: %s' % (where, done.stdout.decode('utf-8', 'replace').strip()))
    try:
        yield done.returncode == 0
    finally:
        if done.returncode == 0:
            subprocess.run(['umount', where], check=True)


RACER = r'''
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
one, two = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
end = time.monotonic() + float(sys.argv[3])
while time.monotonic() < end and not os.path.exists(sys.argv[4]):
    for _ in range(1000):
        libc.renameat2(-100, one, -100, two, 2)  # AT_FDCWD, RENAME_EXCHANGE
'''


def race_cases(base, runs):
    """In root's sticky folder, B's folder d and B's link e to A's own folder are exchanged again
    and again while A writes d/x.c: A's own file in its folder must never be written or removed."""
    results = []
    for label, source in (('compile', None), ('failed compile', 'broken.norv'), ('translate', None),
                          ('pdf', None), ('builder', None)):
        sticky = new_folder(base, owner=ROOT, mode=0o1777, inputs=False)
        own = new_folder(base, inputs=False)
        put(os.path.join(own, 'x.c'), GENERATED + OLD)
        own_inode = os.stat(os.path.join(own, 'x.c')).st_ino
        os.mkdir(os.path.join(sticky, 'd'))
        os.chown(os.path.join(sticky, 'd'), *B)
        os.chmod(os.path.join(sticky, 'd'), 0o777)
        os.symlink(own, os.path.join(sticky, 'e'))
        os.lchown(os.path.join(sticky, 'e'), *B)
        target = os.path.join(sticky, 'd', 'x.c')
        stop = os.path.join(base, 'stop-%s' % label.replace(' ', '-'))
        racer = subprocess.Popen(as_user(B, [sys.executable, '-c', RACER, os.path.join(sticky, 'd'),
                                             os.path.join(sticky, 'e'), '600', stop]))
        tool_label = 'compile' if label == 'failed compile' else label
        works = [work_for(base, tool_label, target) for _ in range(4)]
        hangs, outcomes = [], set()

        def one(k):
            status, output = run(A, tool(tool_label, target, source), works[k % 4])
            if status is None:
                hangs.append(output)
            elif 'Permission denied' in output:
                outcomes.add('refused')
            elif not failed(tool_label, status, output) and "Error, can't" not in output:
                outcomes.add('written')

        try:
            with ThreadPoolExecutor(4) as pool:
                list(pool.map(one, range(runs)))
        finally:
            open(stop, 'w').close()
            racer.wait(timeout=60)
        problems = []
        path = os.path.join(own, 'x.c')
        if not os.path.exists(path):
            problems.append("A's own x.c was removed through B's link")
        elif read(path) != GENERATED + OLD or os.stat(path).st_ino != own_inode:
            problems.append("A's own x.c was written through B's link")
        if hangs:
            problems.append('%d runs did not end' % len(hangs))
        if label != 'failed compile' and outcomes != {'refused', 'written'}:
            # Each run meets d as the folder (written) or as the link (refused), as the racer
            # swaps them: seeing only one means the race was not run.
            problems.append('no race: the runs were only %s' % sorted(outcomes))
        results.append(("%s: %d runs raced by B's rename exchange of a folder and a link" % (label, runs), problems,
                        ''))
    return results


def all_cases(base, report):
    for cases in (lock_cases, fifo_cases, own_input_cases, unreadable_cases, failed_compile_cases,
                  descriptor_cases, reached_by_descriptor_cases, own_descriptor_cases, many_descriptor_cases,
                  page_descriptor_cases, lease_cases,
                  append_only_cases, status_cases, removed_folder_cases, message_cases):
        for outcome in cases(base):
            report(*outcome)
    for outcome in race_cases(base, RACE_RUNS):
        report(*outcome)


if __name__ == '__main__':
    sys.exit(run_as_two_users('write_rules', all_cases))
