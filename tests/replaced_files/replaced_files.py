#!/usr/bin/env python3
"""The files the tools write whole (the compiler's :o file, pdf_save_to_file, the makefile builder's
makefile, the keyword translator's output) are always their old bytes or their new ones: the new
bytes are renamed over the file, so another hard link keeps the old ones, and many writers at once
or a writer killed part way never leave anything else. They keep a symbolic link and its target,
owner, group, mode with its set-id bits, extended attributes and an access list exactly (none that
the folder's default list would add), and a new file gets what a shell redirect gives it; another
user's link in a sticky folder others may write is not followed; a file the user may not write is
refused with the system's reason; one in a folder the user may not write is written in place; a name
that fits the folder fits for the write; a failed write names the user's file and leaves its old
bytes; a link the system resolves by itself (/dev/stdout to a pipe) takes the bytes as a stream;
nothing but what the writer made in this run is removed.

    replaced_files.py <norv_compile> <norv_interpreter> <makefile_builder> <stdlib folder> <keyword file>
                      <norv_translate_keywords>

Each case runs for each writer in a fresh folder, as root or as an unprivileged user (nobody),
and checks the writer's status and message, then every entry of the folder: its bytes (old, new
or a link's target), owner, group, mode and link count. It needs root (status 77: skipped).
"""
import grp
import os
import pwd
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

COMPILER, INTERPRETER, BUILDER, STDLIB, KEYWORDS, TRANSLATOR = (os.path.abspath(a) for a in sys.argv[1:7])
ROOT = (0, 0)
NOBODY = (pwd.getpwnam('nobody').pw_uid, grp.getgrnam('nogroup').gr_gid)
OLD = b'old contents\n'

HELLO = '''include "stdlib.norvh";
function int main(int argc, resizable array of string argv)
{
    print("hello");
    result = 0;
}
'''
SAVE = '''include "stdlib.norvh";
function void main(int argc, resizable array of string argv)
{
    var link to general doc;
    var int k;
    doc = pdf_create(842, 595, "", "", "", "", "", "");
    for (k = 1 to 20)
    {
        if (k > 1) pdf_new_page(doc);
        pdf_add_text(doc, "Page " & k & " of a saved report", 12, 100, 100);
    }
    pdf_save_to_file(doc, argv[1]);
    print("error [" & pdf_get_error(doc) & "]");
    pdf_free(doc);
}
'''
# The translator's input: long enough that its output passes a file-size limit of 1 KB.
LONG = HELLO + ''.join('// line %d of a comment that makes the translated file longer\n' % k for k in range(60))
ROW = 'all p src gen obj bin cmd no_item no_item - no_item no_item no_item no_item norv_to_c'
INPUT_MAK = ''.join(line + '\n' for line in ['#source_files_start'] +
                    [ROW.replace(' p ', ' p%d ' % k) for k in range(60)] +
                    ['#end', '#item cmd nc', '#item no_item $(nothing)'])


class Writer:
    """How one tool writes `name` in `folder`, what its new bytes start with, and what it says
    when the write fails."""

    def __init__(self, label, name, start, failure):
        self.label, self.name, self.start, self.failure = label, name, start, failure

    def command(self, scratch, folder, name):
        if self.label == 'compile':
            return [COMPILER, os.path.join(scratch, 'hello.norv'), ':o' + os.path.join(folder, name),
                    ':I' + STDLIB, ':source_code_language_file=' + KEYWORDS], scratch
        if self.label == 'pdf':
            return [INTERPRETER, os.path.join(scratch, 'save.norv'), ':I' + STDLIB,
                    ':source_code_language_file=' + KEYWORDS, ':argv1=' + os.path.join(folder, name)], scratch
        if self.label == 'translate':
            return [TRANSLATOR, KEYWORDS, KEYWORDS, os.path.join(scratch, 'long.norv'), os.path.join(folder, name)], \
                scratch
        return [BUILDER], folder


WRITERS = [
    Writer('compile', 'out.c', b'\t// This C source file is generated',
           # Refused when it opens its output, before it writes anything; a write fails later.
           lambda path, why: ("Can't write output file. %s: %s" if why in ('File too large', 'Input/output error') else
                              "Can't open output file 3. %s: %s") % (path, why)),
    Writer('pdf', 'out.pdf', b'%PDF-', lambda path, why: "Can't write the PDF file: %s: %s" % (path, why)),
    Writer('builder', 'makefile', b'\n#****',
           lambda path, why: "Error, can't write 'makefile': %s." % why),
    Writer('translate', 'out.norv', b'include "stdlib.norvh";',
           lambda path, why: "norv_translate_keywords: cannot write %s: %s" % (path, why)),
]


def entry(kind, owner=None, mode=None, links=1, to=None, attributes=None):
    """What a folder entry must be afterwards: 'old' or 'new' bytes, or 'link' (to `to`)."""
    return dict(kind=kind, owner=owner, mode=mode, links=links, to=to, attributes=attributes or {})


# Extended attributes: one of the user's, and an access list (the system's binary form: version 2,
# then tag, permissions, id) that lets user 1 read and write besides the owner.
ACL_ENTRIES = [(0x01, 6, 0xffffffff), (0x02, 6, 1), (0x04, 4, 0xffffffff), (0x10, 6, 0xffffffff),
               (0x20, 4, 0xffffffff)]
ACCESS_ACL = 'system.posix_acl_access'


def acl(entries):
    return struct.pack('<I', 2) + b''.join(struct.pack('<HHI', *e) for e in entries)


ATTRIBUTES = {'user.note': b'kept', ACCESS_ACL: acl(ACL_ENTRIES)}
DEFAULT_ACL = acl(ACL_ENTRIES)


# Each case: who runs the writer, how the folder is laid out (T is the writer's file name), and
# what the folder holds afterwards (None: the entry is not checked, being unreadable by design).
# `refused` is the system's reason a writer gives; `limit` a file-size limit in KB; `failed_write` that
# the writer's first write fails with an I/O error (under strace; for the compiler, that of its
# pass-1 file); `streamed` that
# the new bytes go to the writer's standard output. A 'long' file holds the old bytes many times
# over (longer than any writer's new file).
CASES = [
    dict(name='a write-protected file of the user', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o444)], refused='Permission denied',
         after={'T': entry('old', NOBODY, 0o444)}),
    dict(name='a link to a missing file', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('T', 'link', 'made_T')],
         after={'T': entry('link', to='made_T'), 'made_T': entry('new', NOBODY, 0o644)}),
    dict(name='a link into a folder the user may not enter', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('closed', 'dir', ROOT, 0o700), ('closed/T', 'file', ROOT, 0o666), ('T', 'link', 'closed/T')],
         refused='Permission denied',
         after={'T': entry('link', to='closed/T'), 'closed': None, 'closed/T': entry('old', ROOT, 0o666)}),
    dict(name='a loop of links', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('T', 'link', 'loop_T'), ('loop_T', 'link', 'T')], refused='Too many levels of symbolic links',
         after={'T': entry('link', to='loop_T'), 'loop_T': entry('link', to='T')}),
    dict(name='a block device', user=ROOT, folder=(ROOT, 0o755), layout=[('T', 'block', ROOT, 0o600)],
         refused='not a regular file, FIFO or character device', builder_says="Error, can't replace 'makefile'.",
         after={'T': entry('block', ROOT, 0o600)}),
    dict(name='a link that resolves', user=ROOT, folder=(ROOT, 0o755),
         layout=[('sub', 'dir', ROOT, 0o755), ('sub/T', 'file', ROOT, 0o640), ('T', 'link', 'sub/T')],
         after={'T': entry('link', to='sub/T'), 'sub': None, 'sub/T': entry('new', ROOT, 0o640)}),
    dict(name="root over a user's private file", user=ROOT, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o600)], after={'T': entry('new', NOBODY, 0o600)}),
    dict(name="root over a user's set-user-id file", user=ROOT, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o4755)], after={'T': entry('new', NOBODY, 0o4755)}),
    dict(name="root over a user's set-group-id file", user=ROOT, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o2640)], after={'T': entry('new', NOBODY, 0o2640)}),
    # The new bytes are renamed over the name written: the other name keeps the old ones.
    dict(name='a file with another name', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o640), ('other', 'hardlink', 'T')],
         after={'T': entry('new', NOBODY, 0o640), 'other': entry('old', NOBODY, 0o640)}),
    dict(name='a file of the user in a folder they may not write', user=NOBODY, folder=(ROOT, 0o755),
         layout=[('T', 'file', NOBODY, 0o644), ('input.mak', 'input', ROOT, 0o644)],
         after={'T': entry('new', NOBODY, 0o644), 'input.mak': None}),
    dict(name="root's world-writable file in a sticky folder", user=NOBODY, folder=(ROOT, 0o1777),
         layout=[('T', 'file', ROOT, 0o666)], after={'T': entry('new', ROOT, 0o666)}),
    dict(name='a name of 255 bytes', user=NOBODY, folder=(NOBODY, 0o755), long_name=255,
         layout=[('T', 'file', NOBODY, 0o644)], after={'T': entry('new', NOBODY, 0o644)}),
    dict(name='a new name of 250 bytes', user=NOBODY, folder=(NOBODY, 0o755), long_name=250,
         layout=[], after={'T': entry('new', NOBODY, 0o644)}),
    dict(name='a file with extended attributes and an access list', user=NOBODY, folder=(NOBODY, 0o755),
         layout=[('T', 'file', NOBODY, 0o664, ATTRIBUTES)],
         after={'T': entry('new', NOBODY, 0o664, attributes=ATTRIBUTES)}),
    dict(name='a file-size limit', user=NOBODY, folder=(NOBODY, 0o755), limit=1, refused='File too large',
         layout=[('T', 'file', NOBODY, 0o644)], after={'T': entry('old', NOBODY, 0o644)}),
    # Written in place: the new bytes, shorter than the old, would pass the limit part way.
    dict(name='a file-size limit on a long file in a folder the user may not write', user=NOBODY,
         folder=(ROOT, 0o755), limit=1, refused='File too large',
         layout=[('T', 'long', NOBODY, 0o644), ('input.mak', 'input', ROOT, 0o644)],
         after={'T': entry('old', NOBODY, 0o644), 'input.mak': None}),
    dict(name='a failed write over a file with another name', user=ROOT, folder=(ROOT, 0o755), failed_write=True,
         refused='Input/output error', layout=[('T', 'file', ROOT, 0o644), ('other', 'hardlink', 'T')],
         after={'T': entry('old', ROOT, 0o644, links=2), 'other': entry('old', ROOT, 0o644, links=2)}),
    # /dev/stdout names the writer's standard output, a pipe no path names (root's, so written by root).
    dict(name='a link to /dev/stdout', user=ROOT, folder=(ROOT, 0o755), layout=[('T', 'link', '/dev/stdout')],
         streamed=True, builder_says="Error, can't replace 'makefile'.", after={'T': entry('link', to='/dev/stdout')}),
    # Files named like a temporary file (the compiler's pass-1 file too, in the working folder) are
    # the user's: no name proves a file is what a killed run left.
    dict(name='files named like a temporary file', user=NOBODY, folder=(NOBODY, 0o755), kept_in_working_folder=True,
         layout=[('T', 'file', NOBODY, 0o644), ('T.norvtmp-Ab12Cd', 'file', NOBODY, 0o600),
                 ('T.norvtmp-Notes1', 'file', NOBODY, 0o644)],
         after={'T': entry('new', NOBODY, 0o644), 'T.norvtmp-Ab12Cd': entry('old', NOBODY, 0o600),
                'T.norvtmp-Notes1': entry('old', NOBODY, 0o644)}),
    # Another user's link in a sticky folder others may write is not followed (as the system's
    # protected-links rule has it); one of the folder's owner is.
    dict(name="another user's link in a sticky folder", user=ROOT, folder=(ROOT, 0o1777),
         layout=[('kept_T', 'file', ROOT, 0o644), ('T', 'link', 'kept_T', NOBODY)], refused='Permission denied',
         after={'T': entry('link', to='kept_T'), 'kept_T': entry('old', ROOT, 0o644)}),
    dict(name="the folder owner's link in a sticky folder", user=NOBODY, folder=(ROOT, 0o1777),
         layout=[('T', 'link', 'made_T', ROOT)],
         after={'T': entry('link', to='made_T'), 'made_T': entry('new', NOBODY, 0o644)}),
    # A folder whose default access list lets user 1 read and write: a replaced file keeps exactly
    # its own (here none), a new one gets what a shell redirect gives (the default list, its mask
    # from 0666, whatever the umask).
    dict(name='a file in a folder with a default access list', user=NOBODY, folder=(NOBODY, 0o755, DEFAULT_ACL),
         layout=[('T', 'file', NOBODY, 0o640)],
         after={'T': entry('new', NOBODY, 0o640, attributes={ACCESS_ACL: None})}),
    dict(name='a new file in a folder with a default access list', user=NOBODY, folder=(NOBODY, 0o755, DEFAULT_ACL),
         layout=[], after={'T': entry('new', NOBODY, 0o664, attributes={ACCESS_ACL: DEFAULT_ACL})}),
]


def named(text, name):
    """An entry's name in the table with the writer's file name for T."""
    return text.replace('T', name)


def lay_out(folder, case, name):
    """Makes the case's entries (as root, then given their owner) and the writer's input; the old
    bytes of each file by its name."""
    old_bytes = {}
    for item in case['layout']:
        path = os.path.join(folder, named(item[0], name))
        kind = item[1]
        if kind == 'link':
            os.symlink(named(item[2], name), path)
            if len(item) > 3:
                os.lchown(path, *item[3])
            continue
        if kind == 'hardlink':
            os.link(os.path.join(folder, named(item[2], name)), path)
            old_bytes[named(item[0], name)] = old_bytes[named(item[2], name)]
            continue
        if kind == 'dir':
            os.mkdir(path)
        elif kind == 'block':
            os.mknod(path, 0o600 | stat.S_IFBLK, os.makedev(7, 0))
        else:
            old_bytes[named(item[0], name)] = OLD * 20000 if kind == 'long' else OLD
            with open(path, 'wb') as f:
                f.write(INPUT_MAK.encode() if kind == 'input' else old_bytes[named(item[0], name)])
        os.chown(path, *item[2])
        os.chmod(path, item[3])
        for attribute, value in (item[4] if len(item) > 4 else {}).items():
            os.setxattr(path, attribute, value)
    if not os.path.exists(os.path.join(folder, 'input.mak')):
        with open(os.path.join(folder, 'input.mak'), 'w') as f:
            f.write(INPUT_MAK)
    os.chown(folder, *case['folder'][0])
    os.chmod(folder, case['folder'][1])
    if len(case['folder']) > 2:
        os.setxattr(folder, 'system.posix_acl_default', case['folder'][2])
    return old_bytes


def run_writer(writer, case, scratch, folder, name):
    command, cwd = writer.command(scratch, folder, name)
    shell = "umask 022; trap '' XFSZ; %s exec \"$@\"" % ('ulimit -f %d;' % case['limit'] if 'limit' in case else '')
    if case.get('failed_write'):
        command = ['strace', '-f', '-qq', '-o', '/dev/null', '-e', 'trace=write', '-e',
                   'inject=write:error=EIO:when=1'] + command
    command = ['bash', '-c', shell, 'bash'] + command
    if case['user'] == NOBODY:
        command = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] + command
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode('utf-8', 'replace')


def check_outcome(writer, case, status, output, path):
    problems = []
    builder_refused = writer.label == 'builder' and 'builder_says' in case
    if 'refused' in case or builder_refused:
        expected = case['builder_says'] if builder_refused else \
            writer.failure(path if writer.label != 'builder' else 'makefile', case['refused'])
        if expected not in output:
            problems.append('expected %r in the output' % expected)
        if writer.label != 'pdf' and status == 0:
            problems.append('status 0 for a failed write')
    else:
        if status != 0 or (writer.label == 'pdf' and 'error []' not in output):
            problems.append('the write failed')
        if case.get('streamed') and writer.start.decode() not in output:
            problems.append('the new bytes are not on standard output')
    return problems


def check_folder(writer, case, folder, name, old_bytes):
    problems = []
    expected = {named(key, name): value and dict(value, to=value['to'] and named(value['to'], name))
                for key, value in case['after'].items()}
    present = set(os.listdir(folder))
    for sub in ('sub', 'closed'):
        if sub in present:
            present |= {sub + '/' + e for e in os.listdir(os.path.join(folder, sub))}
    present.discard('input.mak')
    if present != set(expected) - {'input.mak'}:
        problems.append('entries %s, expected %s' % (sorted(present), sorted(set(expected) - {'input.mak'})))
    for entry_name, want in expected.items():
        path = os.path.join(folder, entry_name)
        if want is None or not os.path.lexists(path):
            continue
        info = os.lstat(path)
        if want['kind'] == 'link':
            if not os.path.islink(path) or os.readlink(path) != want['to']:
                problems.append('%s is no longer a link to %s' % (entry_name, want['to']))
            continue
        if want['kind'] == 'block':
            if not stat.S_ISBLK(info.st_mode):
                problems.append('%s is no longer a block device' % entry_name)
            continue
        if os.path.islink(path) or not os.path.isfile(path):
            problems.append('%s is no regular file' % entry_name)
            continue
        with open(path, 'rb') as f:
            data = f.read()
        was = old_bytes.get(entry_name, OLD)
        if (want['kind'] == 'old') != (data == was) or (want['kind'] == 'new' and not data.startswith(writer.start)):
            problems.append('%s holds %s bytes, expected %s' % (entry_name, 'old' if data == was else 'other',
                                                                 want['kind']))
        if (info.st_uid, info.st_gid) != want['owner']:
            problems.append('%s owned by %d:%d, expected %d:%d' % ((entry_name, info.st_uid, info.st_gid) +
                                                                   want['owner']))
        if info.st_mode & 0o7777 != want['mode']:
            problems.append('%s mode %o, expected %o' % (entry_name, info.st_mode & 0o7777, want['mode']))
        for attribute, value in want['attributes'].items():
            try:
                kept = os.getxattr(path, attribute)
            except OSError:
                kept = None
            if kept != value:
                problems.append('%s lost its attribute %s' % (entry_name, attribute))
        if info.st_nlink != want['links']:
            problems.append('%s has %d links, expected %d' % (entry_name, info.st_nlink, want['links']))
    return problems


def translate(source, target):
    return [TRANSLATOR, KEYWORDS, KEYWORDS, source, target]


def one_target_with_another_name(base, old):
    """A fresh folder of nobody's holding T (the old bytes) and `other`, a second name of it."""
    folder = tempfile.mkdtemp(dir=base)
    with open(os.path.join(folder, 'T'), 'wb') as f:
        f.write(old)
    os.link(os.path.join(folder, 'T'), os.path.join(folder, 'other'))
    for path in (folder, os.path.join(folder, 'T')):
        os.chown(path, *NOBODY)
    return folder


def as_nobody(command):
    return ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'] + command


def writers_at_once(base):
    """16 writers at once on one target with another name, a reader reading it all the while: each
    read and the file at the end are the old bytes or one writer's new bytes whole, never a mix;
    the other name keeps the old bytes; nothing is left beside them."""
    problems = []
    for round_number in range(3):
        folder = one_target_with_another_name(base, OLD * 40000)
        sources = []
        for k in range(16):
            # Each writer's text differs from the others' in length and in every line.
            source = os.path.join(folder, 'in%d.norv' % k)
            with open(source, 'w') as f:
                f.write(HELLO + ('// %s\n' % (chr(ord('a') + k) * 70)) * (8000 + 900 * k))
            sources.append(source)
        news = set()
        for source in sources:
            with open(source, 'rb') as f:
                news.add(f.read())
        valid = news | {OLD * 40000}
        target = os.path.join(folder, 'T')
        writers = [subprocess.Popen(as_nobody(translate(source, target)), stdout=subprocess.DEVNULL)
                   for source in sources]
        mixed_reads = 0
        while any(w.poll() is None for w in writers):
            with open(target, 'rb') as f:
                mixed_reads += f.read() not in valid
        statuses = [w.wait() for w in writers]
        with open(target, 'rb') as f:
            final = f.read()
        with open(os.path.join(folder, 'other'), 'rb') as f:
            other = f.read()
        left = sorted(set(os.listdir(folder)) - {'T', 'other'} - {os.path.basename(s) for s in sources})
        for fault, text in ((any(statuses), 'a writer ended with status %s' % statuses),
                            (mixed_reads, '%d reads were neither the old bytes nor one whole new text' % mixed_reads),
                            (final not in news, 'T ends as neither one whole new text'),
                            (other != OLD * 40000, 'the other name lost its old bytes'),
                            (left, 'left beside T: %s' % left)):
            if fault:
                problems.append('round %d: %s' % (round_number + 1, text))
    return problems


def killed_writer(base):
    """A writer killed (SIGKILL) while it writes 40 MB over a file with another name: the file
    holds its old bytes, so does the other name, and the temporary file the writer made stays
    (nothing proves it abandoned), recognisable by its name."""
    old = OLD * 300000
    folder = one_target_with_another_name(base, old)
    source = os.path.join(folder, 'in.norv')
    with open(source, 'w') as f:
        f.write(HELLO + ('// %s\n' % ('k' * 70)) * 560000)
    target = os.path.join(folder, 'T')
    writer = subprocess.Popen(as_nobody(translate(source, target)), stdout=subprocess.DEVNULL)
    killed = False
    while writer.poll() is None and not killed:
        # Killed as soon as the new bytes are half written, wherever they go.
        grown = [e for e in os.scandir(folder) if e.name not in ('in.norv', 'other') and
                 (e.name != 'T' and e.stat().st_size > 20000000 or e.name == 'T' and e.stat().st_size != len(old))]
        if grown:
            writer.kill()
            killed = True
    writer.wait()
    if not killed:
        return ['the writer ended before it could be killed']
    problems = []
    with open(target, 'rb') as f:
        if f.read() != old:
            problems.append('T lost its old bytes')
    with open(os.path.join(folder, 'other'), 'rb') as f:
        if f.read() != old:
            problems.append('the other name lost its old bytes')
    left = sorted(set(os.listdir(folder)) - {'T', 'other', 'in.norv'})
    if len(left) != 1 or not re.fullmatch(r'T\.norvtmp-[A-Za-z0-9]{6}', left[0]):
        problems.append('beside T: %s, expected the killed writer\'s temporary file' % left)
    return problems


def main():
    if os.geteuid() != 0 or shutil.which('setpriv') is None:
        print('replaced_files: needs root and setpriv to run as another user')
        return 77
    # The folders must be reachable by nobody: under /tmp, whatever TMPDIR says.
    base = tempfile.mkdtemp(prefix='norv-replaced-files-', dir='/tmp')
    os.chmod(base, 0o755)
    probe = os.path.join(base, 'probe')
    open(probe, 'w').close()
    try:
        for attribute, value in ATTRIBUTES.items():
            os.setxattr(probe, attribute, value)
        attributes_kept = True
    except OSError:
        attributes_kept = False  # a file system without them: their case is left out
    os.remove(probe)
    failures = 0
    try:
        for writer in WRITERS:
            for number, case in enumerate(CASES):
                if 'long_name' in case and writer.label == 'builder':
                    continue  # its file is always called "makefile"
                if not attributes_kept and (any(len(item) > 4 for item in case['layout']) or len(case['folder']) > 2):
                    print('skip %s: %s (no extended attributes here)' % (writer.label, case['name']))
                    continue
                if case.get('failed_write') and shutil.which('strace') is None:
                    print('skip %s: %s (no strace here)' % (writer.label, case['name']))
                    continue
                if case.get('failed_write') and os.environ.get('NORV_SANITIZED_TOOLS') == '1':
                    print('skip %s: %s (sanitized tools write on their own)' % (writer.label, case['name']))
                    continue
                name = writer.name
                if 'long_name' in case:
                    stem, dot, extension = name.partition('.')
                    name = 'n' * (case['long_name'] - len(dot + extension)) + dot + extension
                scratch = os.path.join(base, '%s-%d-scratch' % (writer.label, number))
                folder = os.path.join(base, '%s-%d' % (writer.label, number))
                os.mkdir(scratch)
                os.mkdir(folder)
                for file_name, text in (('hello.norv', HELLO), ('save.norv', SAVE), ('long.norv', LONG)):
                    with open(os.path.join(scratch, file_name), 'w') as f:
                        f.write(text)
                os.chmod(scratch, 0o777)
                old_bytes = lay_out(folder, case, name)
                users_own = ['_norvsys_tempfileQw34Er'] if case.get('kept_in_working_folder') else []
                for file_name in users_own:
                    with open(os.path.join(scratch, file_name), 'wb'):
                        pass
                    os.chown(os.path.join(scratch, file_name), *NOBODY)
                path = os.path.join(folder, name)
                status, output = run_writer(writer, case, scratch, folder, name)
                problems = check_outcome(writer, case, status, output, path)
                problems += check_folder(writer, case, folder, name, old_bytes)
                left = sorted(set(os.listdir(scratch)) - {'hello.norv', 'save.norv', 'long.norv'})
                if left != users_own:
                    problems.append('the working folder holds %s besides the inputs, expected %s' % (left, users_own))
                label = '%s: %s (as %s)' % (writer.label, case['name'], 'root' if case['user'] == ROOT else 'nobody')
                if problems:
                    failures += 1
                    print('FAIL %s\n  %s\n  output: %s' % (label, '\n  '.join(problems),
                                                          output.strip().replace('\n', '\n          ')))
                else:
                    print('ok   %s' % label)
        for label, check in (('16 writers at once', writers_at_once), ('a writer killed part way', killed_writer)):
            problems = check(base)
            failures += bool(problems)
            print('%s translate: %s (as nobody)%s' % ('FAIL' if problems else 'ok  ', label,
                                                     ''.join('\n  ' + p for p in problems)))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print('%d failed' % failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
