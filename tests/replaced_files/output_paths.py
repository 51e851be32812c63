#!/usr/bin/env python3
"""A path a tool writes (the compiler's :o file, pdf_save_to_file, the makefile builder's makefile,
the keyword translator's output) means what the system makes of it, for the write and for every
check and removal before it; in a sticky folder others may write, another user's link is not
followed and another user's file is not written; writers of one file in place take turns.

    output_paths.py <norv_compile> <norv_interpreter> <makefile_builder> <stdlib folder> <keyword file>
                    <norv_translate_keywords>

Run as two local users (numeric ids 65534 and 65533, through setpriv):
- the system's resolution: each path of a table written by each tool and by a shell redirect (the
  system's own open for writing), each in a fresh copy of one folder: the tool must succeed where
  the redirect does, fail with the redirect's reason where it fails, and change the same entries
  (trailing "/" and "/.", "..", /proc/self/cwd and /proc/self/root, the path length limit, loops
  and chains of links);
- a tool's own inputs, however the path reaches them: never written (the compiler's error 455,
  the builder's input.mak);
- another user's link or file in a sticky folder (everyone's or a group's): not followed, not written, and not removed by a
  failed compile;
- in-place writers at once (a folder the user may not write): the file ends as one writer's whole
  text.
It needs root (status 77: skipped).
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

COMPILER, INTERPRETER, BUILDER, STDLIB, KEYWORDS, TRANSLATOR = (os.path.abspath(a) for a in sys.argv[1:7])
ROOT = (0, 0)
A = (65534, 65534)  # the user who runs the tools
B = (65533, 65533)  # another user
OLD = b'old contents\n'
GENERATED = b'\t// This C source file is generated from a Norv source file.\n'

HELLO = '''include "stdlib.norvh";
function int main(int argc, resizable array of string argv)
{
    print("hello");
    result = 0;
}
'''
BROKEN = HELLO.replace('result = 0;', 'result = ;')
SAVE = '''include "stdlib.norvh";
function void main(int argc, resizable array of string argv)
{
    var link to general doc;
    doc = pdf_create(842, 595, "", "", "", "", "", "");
    pdf_add_text(doc, "A saved report", 12, 100, 100);
    pdf_save_to_file(doc, argv[1]);
    print("error [" & pdf_get_error(doc) & "]");
    pdf_free(doc);
}
'''
INPUT_MAK = '#source_files_start\nall p src gen obj bin cmd no_item no_item - no_item no_item no_item no_item ' \
            'norv_to_c\n#end\n#item cmd nc\n#item no_item $(nothing)\n'
INPUTS = {'prog.norv': HELLO, 'broken.norv': BROKEN, 'save.norv': SAVE, 'long.norv': HELLO, 'input.mak': INPUT_MAK}


class Writer:
    """One tool: its command for `path` (run in the folder), its own input, the start of what it
    writes and its message when the write fails."""

    def __init__(self, label, source, start, failure):
        self.label, self.source, self.start, self.failure = label, source, start, failure

    def command(self, path, source=None):
        source = source or self.source
        if self.label == 'compile':
            return [COMPILER, source, ':o' + path, ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS]
        if self.label == 'pdf':
            return [INTERPRETER, source, ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS, ':argv1=' + path]
        if self.label == 'translate':
            return [TRANSLATOR, KEYWORDS, KEYWORDS, source, path]
        return [BUILDER]


WRITERS = [
    Writer('compile', 'prog.norv', GENERATED[:20], lambda path, why: "Can't open output file 3. %s: %s" % (path, why)),
    Writer('pdf', 'save.norv', b'%PDF-', lambda path, why: "Can't write the PDF file: %s: %s" % (path, why)),
    Writer('builder', 'input.mak', b'\n#****', lambda path, why: "Error, can't write 'makefile': %s." % why),
    Writer('translate', 'long.norv', b'include "stdlib.norvh";',
           lambda path, why: "norv_translate_keywords: cannot write %s: %s" % (path, why)),
]


def chain(first, count, end):
    """`count` links, `first` the first: first -> c1 -> ... -> end."""
    names = [first] + ['%s%d' % (first, k) for k in range(1, count)]
    return [('link', names[k], names[k + 1] if k + 1 < count else end) for k in range(count)]


LONG_BACK = 'd/../' * 830  # with the input's name: longer than the system's path limit
# Each case: the folder's entries (made by A) and the path written, `T` linking to `link` where
# given ({input}: the tool's own input; {F}: the folder's absolute path). The builder always writes
# "makefile": it is made a link to the case's path (one link more: 40 for the chain of 39, as many
# as the system follows), and a folder the path names is in its way ("can't replace"). `kernel` is
# what the system's open for writing says (None: it writes), checked on the redirect, so that the
# table means what it says.
RESOLUTION = [
    dict(name='a link to its own input with a trailing slash', link='{input}/', kernel='Is a directory'),
    dict(name='a path longer than the limit leading back to its input', layout=[('dir', 'd')],
         path=LONG_BACK + '{input}', kernel='File name too long'),
    dict(name='a link to a missing name with a trailing slash', link='missing/', kernel='Is a directory'),
    dict(name='a link to a file followed by /.', layout=[('file', 'real.c')], link='real.c/.', kernel='Not a directory'),
    dict(name='a link to a file with a trailing slash', layout=[('file', 'real.c')], link='real.c/',
         kernel='Is a directory'),
    dict(name='a file with a trailing slash', layout=[('file', 'real.c')], path='real.c/', kernel='Is a directory'),
    dict(name='a folder followed by /.', layout=[('dir', 'd')], path='d/.', kernel='Is a directory', folder=True),
    dict(name='a new file through /proc/self/cwd', path='/proc/self/cwd/p1', kernel=None),
    dict(name='a new file through /proc/self/root', path='/proc/self/root{F}/p2', kernel=None),
    dict(name='/proc/self/cwd itself', path='/proc/self/cwd', kernel='Is a directory', folder=True),
    dict(name='.. after a link to a deeper folder',
         layout=[('dir', 'sub'), ('dir', 'sub/inner'), ('link', 'ld', 'sub/inner')], path='ld/../T', kernel=None),
    dict(name='a path of 4,095 bytes', layout=[('dir', 'e')], path='e/' + './' * 2046 + 'T', kernel=None),
    dict(name='a path of 4,096 bytes', layout=[('dir', 'e')], path='e/' + './' * 2046 + 'TT',
         kernel='File name too long'),
    dict(name='a loop of links', layout=[('link', 'loop', 'T')], link='loop', kernel='Too many levels of symbolic links'),
    dict(name='a chain of 39 links', layout=chain('c', 39, 'end'), path='c', kernel=None),
    dict(name='a chain of 41 links', layout=chain('c', 41, 'end'), path='c', kernel='Too many levels of symbolic links'),
    # 40 links, then one more on the way to a name the system never looks up (before a final "/").
    dict(name='a chain of 40 links to a link to a folder and a trailing slash',
         layout=[('dir', 'd'), ('link', 'dl', 'd')] + chain('c', 40, 'dl/x/'), path='c',
         kernel='Too many levels of symbolic links'),
    # 20 links on the way to the folder and 21 from the name on: 41 in all.
    dict(name='links on the way and at the end, 41 in all',
         layout=[('dir', 'sub')] + chain('f', 20, 'sub') + [('link', 'sub/T', 't1')] +
         [('link', 'sub/t%d' % k, 't%d' % (k + 1)) for k in range(1, 20)] + [('link', 'sub/t20', 'end')],
         path='f/T', kernel='Too many levels of symbolic links'),
]

# The tool's own input reached by another spelling: the compiler stops with error 455, the builder
# with its can't-replace line; the input stays.
OWN_INPUT = [
    dict(name='a link to its input', link='{input}'),
    dict(name='its input through /proc/self/cwd', path='/proc/self/cwd/{input}'),
    dict(name='its input after ..', layout=[('dir', 'd')], path='d/../{input}'),
    dict(name='another name of its input', layout=[('hardlink', 'T', '{input}')], path='T'),
]


def as_user(user, command):
    return ['setpriv', '--reuid=%d' % user[0], '--regid=%d' % user[1], '--clear-groups'] + command


def run(user, command, cwd, timeout=300):
    done = subprocess.run(as_user(user, command), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def make_entries(folder, entries, fill, owner=A):
    for item in entries:
        kind, name = item[0], fill(item[1])
        path = os.path.join(folder, name)
        if kind == 'dir':
            os.mkdir(path)
        elif kind == 'file':
            with open(path, 'wb') as f:
                f.write(item[2] if len(item) > 2 else OLD)
        elif kind == 'link':
            os.symlink(fill(item[2]), path)
        elif kind == 'hardlink':
            os.link(os.path.join(folder, fill(item[2])), path)
            continue
        os.lchown(path, *(item[3] if len(item) > 3 else owner))
        if len(item) > 4:
            os.chmod(path, item[4])


def new_folder(base, inputs=True, owner=A, mode=0o755):
    folder = tempfile.mkdtemp(dir=base)
    if inputs:
        make_entries(folder, [('file', name, text.encode()) for name, text in INPUTS.items()], lambda t: t, owner)
    os.chown(folder, *owner)
    os.chmod(folder, mode)
    return folder


def snapshot(folder):
    """Every entry under `folder` (links not followed): its kind and bytes, link text or owner."""
    entries = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            key = os.path.relpath(path, folder)
            if stat.S_ISLNK(info.st_mode):
                entries[key] = ('link', os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                entries[key] = ('dir',)
            else:
                with open(path, 'rb') as f:
                    entries[key] = ('file', f.read(), info.st_uid)
    return entries


def changes(before, after, start):
    """What a write changed: each entry made, changed or removed, and whether it holds new bytes."""
    changed = {}
    for key in set(before) | set(after):
        if before.get(key) == after.get(key):
            continue
        now = after.get(key)
        changed[key] = 'new bytes' if now and now[0] == 'file' and now[1].startswith(start) else repr(now)[:80]
    return changed


def reason_of(output):
    return output.strip().rsplit(': ', 1)[-1] if output.strip() else ''


def lay_out_case(base, case, writer):
    folder = new_folder(base)

    def fill(text):
        return text.replace('{input}', writer.source).replace('{F}', folder)

    make_entries(folder, case.get('layout', []), fill)
    if 'link' in case:
        make_entries(folder, [('link', 'T', case['link'])], fill)
    path = fill(case.get('path', 'T'))
    if writer.label == 'builder':
        make_entries(folder, [('link', 'makefile', path)], fill)
        path = 'makefile'
    return folder, path


def resolution_case(base, case, writer):
    """The tool and a shell redirect on the same path in two copies of the folder."""
    if writer.label == 'builder' and len(case.get('path', '')) >= 4096:
        return None  # a link's text is shorter than that
    oracle_folder, oracle_path = lay_out_case(base, case, writer)
    before = snapshot(oracle_folder)
    status, output = run(A, ['bash', '-c', 'printf oracle > "$1"', 'bash', oracle_path], oracle_folder)
    kernel = None if status == 0 else reason_of(output)
    kernel_changed = changes(before, snapshot(oracle_folder), b'oracle')
    folder, path = lay_out_case(base, case, writer)
    before = snapshot(folder)
    status, output = run(A, writer.command(path), folder)
    changed = changes(before, snapshot(folder), writer.start)
    problems = []
    if kernel != case['kernel']:
        problems.append('the redirect says %r, the table %r' % (kernel, case['kernel']))
    written = status == 0 and (writer.label != 'pdf' or 'error []' in output)
    if kernel is None and not written:
        problems.append('the redirect writes, the tool does not')
    if kernel is not None:
        message = "Error, can't replace 'makefile'." if writer.label == 'builder' and case.get('folder') else \
            writer.failure(path, kernel)
        if message not in output:
            problems.append('expected %r as the redirect\'s reason' % message)
        if writer.label != 'pdf' and status == 0:
            problems.append('status 0 for a failed write')
    if set(changed) != set(kernel_changed):
        problems.append('the tool changed %s, the redirect %s' % (sorted(changed.items()), sorted(kernel_changed)))
    elif any(v != 'new bytes' for v in changed.values()):
        problems.append('changed otherwise than by the new bytes: %s' % changed)
    return problems, output


def own_input_case(base, case, writer):
    if writer.label not in ('compile', 'builder'):
        return None
    folder, path = lay_out_case(base, case, writer)
    before = snapshot(folder)
    status, output = run(A, writer.command(path), folder)
    problems = []
    expected = "is the input file" if writer.label == 'compile' else "Error, can't replace 'makefile'."
    if expected not in output or status == 0:
        problems.append('expected %r and status 1' % expected)
    changed = changes(before, snapshot(folder), writer.start)
    if changed:
        problems.append('changed: %s' % changed)
    return problems, output


def protected(setting, where):
    """Whether the system applies its rule `setting` in the folder kind `where` as we do (then a
    redirect is the oracle)."""
    try:
        with open('/proc/sys/fs/' + setting) as f:
            level = int(f.read())
    except OSError:
        return False
    return level >= STICKY_FOLDERS[where][2].get(setting, 99)


# Sticky folders others may write: (owner, mode, the level of each protected_* setting from which
# the system refuses alike). Everyone's, and a group's (a pool of users sharing a folder), where the
# system follows another user's link whatever its setting.
STICKY_FOLDERS = {
    'a sticky folder': (ROOT, 0o1777, {'protected_symlinks': 1, 'protected_regular': 1}),
    'a group-writable sticky folder': ((0, A[1]), 0o3775, {'protected_regular': 2}),
}


def sticky_cases(base, where):
    """Another user's link or file in a sticky folder others may write (root's, mode 1777, or
    root's shared with A's group, mode 3775). Where the system applies the same rule
    (fs.protected_symlinks, fs.protected_regular), a redirect is refused alike."""
    results = []

    def sticky():
        return new_folder(base, owner=STICKY_FOLDERS[where][0], mode=STICKY_FOLDERS[where][1])

    def users_folder_with_c():
        own = new_folder(base, inputs=False)
        make_entries(own, [('file', 'T.c', GENERATED + OLD)], lambda t: t)
        return own

    compiler = WRITERS[0]
    # A failed compile (a syntax error) removes the C of an earlier run only as the write finds it.
    for name, link_owner, kept in (("another user's link", B, True), ("the user's own link", A, False)):
        folder, own = sticky(), users_folder_with_c()
        make_entries(folder, [('link', 'dl', own, link_owner)], lambda t: t)
        status, output = run(A, compiler.command(os.path.join(folder, 'dl', 'T.c'), 'broken.norv'), folder)
        present = os.path.exists(os.path.join(own, 'T.c'))
        problems = [] if present == kept and status == 1 else \
            ['status %d; the C of an earlier run %s' % (status, 'removed' if not present else 'kept')]
        results.append(('compile: a failed compile through %s to a folder in %s' % (name, where),
                        problems, output))
    folder, own = sticky(), users_folder_with_c()
    make_entries(folder, [('link', 'dl', own, B)], lambda t: t)
    target = os.path.join(folder, 'dl', 'T.c')
    status, output = run(A, compiler.command(target), folder)
    problems = [] if compiler.failure(target, 'Permission denied') in output and \
        open(os.path.join(own, 'T.c'), 'rb').read() == GENERATED + OLD else ['written through the link']
    if protected('protected_symlinks', where):
        oracle, said = run(A, ['bash', '-c', 'printf oracle > "$1"', 'bash', target], folder)
        if reason_of(said) != 'Permission denied':
            problems.append('the system follows the link: %r' % said)
    results.append(("compile: a compile through another user's link to a folder in %s" % where, problems,
                    output))

    # Another user's file: no tool writes it, through no link; the failed compile leaves it.
    for writer in WRITERS:
        for name, layout, path in (("another user's file", [('file', 'T', OLD, B, 0o666)], 'T'),
                                   ("the user's own link to another user's file",
                                    [('file', 'T', OLD, B, 0o666), ('link', 'mine', 'T')], 'mine')):
            folder = sticky()
            make_entries(folder, layout, lambda t: t)
            if writer.label == 'builder':
                make_entries(folder, [('link', 'makefile', path)], lambda t: t)
                path = 'makefile'
            status, output = run(A, writer.command(path), folder)
            problems = []
            if writer.failure(path, 'Permission denied') not in output:
                problems.append('not refused with the system\'s reason')
            info = os.lstat(os.path.join(folder, 'T'))
            if open(os.path.join(folder, 'T'), 'rb').read() != OLD or info.st_uid != B[0]:
                problems.append('T was written (owner %d)' % info.st_uid)
            if protected('protected_regular', where):
                oracle, said = run(A, ['bash', '-c', 'printf oracle > "$1"', 'bash', path], folder)
                if reason_of(said) != 'Permission denied':
                    problems.append('the system writes it: %r' % said)
            results.append(('%s: %s in %s' % (writer.label, name, where), problems, output))
        # The user's own file there is replaced as anywhere else.
        folder = sticky()
        make_entries(folder, [('file', 'T', OLD)], lambda t: t)
        path = 'T'
        if writer.label == 'builder':
            make_entries(folder, [('link', 'makefile', 'T')], lambda t: t)
            path = 'makefile'
        status, output = run(A, writer.command(path), folder)
        data = open(os.path.join(folder, 'T'), 'rb').read()
        problems = [] if data.startswith(writer.start) and os.lstat(os.path.join(folder, 'T')).st_uid == A[0] \
            else ['not replaced']
        results.append(("%s: the user's own file in %s" % (writer.label, where), problems, output))
    folder = sticky()
    make_entries(folder, [('file', 'T.c', GENERATED + OLD, B, 0o666)], lambda t: t)
    status, output = run(A, compiler.command('T.c', 'broken.norv'), folder)
    kept = os.path.exists(os.path.join(folder, 'T.c'))
    results.append(("compile: a failed compile over another user's C in %s" % where,
                     [] if kept else ['removed'], output))
    return results


def in_place_at_once(base, writer, rounds, long_lines, short_lines, shorts=3):
    """Writers at once on one file of the user in root's folder (written in place): one long text,
    and `shorts` short ones started while the long one is being written. The file must end as one
    writer's whole text, every writer with status 0; writers that do not take turns leave a short
    text's start and the long one's end."""
    problems = []
    for number in range(rounds):
        folder = new_folder(base, owner=ROOT)
        target = os.path.join(folder, 'T')
        with open(target, 'wb') as f:
            f.write(OLD * 1000)
        os.chown(target, *A)
        os.chmod(target, 0o666)
        work = new_folder(base)  # the compiler's pass-1 files go in the working folder
        sources = []
        for k in range(shorts + 1):
            # Each text differs from the others in length and in every line (for the compiler, in
            # every statement: its C is made of them).
            source = os.path.join(work, 'in%d.norv' % k)
            line = '    print("%s");\n' % (chr(ord('a') + k) * 60) if writer.label == 'compile' else \
                '// %s\n' % (chr(ord('a') + k) * 70)
            with open(source, 'w') as f:
                f.write(HELLO.replace('    result', line * (long_lines if k == 0 else short_lines + 10 * k) +
                                      '    result'))
            os.chown(source, *A)
            sources.append(source)
        # Each write in place is slowed down (a slow disk: 20 ms a piece of 64 KB), so that the
        # long text is still being written when the short ones come, yet done (about a second)
        # well within the time a writer waits for its turn.
        slow = ['strace', '-f', '-qq', '-o', '/dev/null', '-e', 'trace=pwrite64', '-e',
                'inject=pwrite64:delay_enter=20000'] if shutil.which('strace') else []

        def start(source):
            return subprocess.Popen(as_user(A, slow + writer.command(target, source)), cwd=work,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        writers = [start(sources[0])]
        waited = time.monotonic()
        while writers[0].poll() is None and time.monotonic() - waited < 300:
            with open(target, 'rb') as f:
                if f.read(len(OLD)) != OLD:
                    break
            time.sleep(0.005)
        writers += [start(source) for source in sources[1:]]
        statuses = [w.wait(timeout=600) for w in writers]
        with open(target, 'rb') as f:
            final = f.read()
        wholes = []
        for k, source in enumerate(sources):
            if writer.label == 'compile':
                # Each compile's whole C, written alone.
                alone = os.path.join(work, 'alone%d.c' % k)
                run(A, writer.command(alone, source), work)
                source = alone
            with open(source, 'rb') as f:
                wholes.append(f.read())
        if any(statuses):
            problems.append('round %d: statuses %s' % (number + 1, statuses))
        if final not in wholes:
            problems.append('round %d: T is no writer\'s whole text (%d bytes)' % (number + 1, len(final)))
    return problems


def run_as_two_users(name, cases):
    """Runs `cases(base, report)` as root in a fresh folder under /tmp (status 77 where it cannot
    run as other users); `report(label, problems, output)` prints each case. The script's status:
    1 when any case failed."""
    if os.geteuid() != 0 or shutil.which('setpriv') is None:
        print('%s: needs root and setpriv to run as other users' % name)
        return 77
    base = tempfile.mkdtemp(prefix='norv-%s-' % name.replace('_', '-'), dir='/tmp')
    os.chmod(base, 0o755)
    failures = 0

    def report(label, problems, output):
        nonlocal failures
        if problems:
            failures += 1
            print('FAIL %s\n  %s\n  output: %s' % (label, '\n  '.join(problems),
                                                  output.strip()[-600:].replace('\n', '\n          ')))
        else:
            print('ok   %s' % label)
        sys.stdout.flush()

    try:
        cases(base, report)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print('%d failed' % failures)
    return 1 if failures else 0


def all_cases(base, report):
    for table, check in ((RESOLUTION, resolution_case), (OWN_INPUT, own_input_case)):
        for case in table:
            for writer in WRITERS:
                outcome = check(base, case, writer)
                if outcome is not None:
                    report('%s: %s' % (writer.label, case['name']), *outcome)
    for where in STICKY_FOLDERS:
        for label, problems, output in sticky_cases(base, where):
            report(label, problems, output)
    for writer, long_lines, short_lines in ((WRITERS[3], 35000, 1500), (WRITERS[0], 15000, 100)):
        report('%s: writers at once in place' % writer.label,
               in_place_at_once(base, writer, 3, long_lines, short_lines), '')


if __name__ == '__main__':
    sys.exit(run_as_two_users('output_paths', all_cases))
