#!/usr/bin/env python3
"""Runs a command with a file of a FUSE file system inherited as descriptor 7, and says what the
command asked that file system's server.

    fuse_file.py <mount folder> <command> [arguments...]

The file system is served here, from /dev/fuse, with the kernel's own protocol: one file, "file".
Whatever the command's processes ask the server (a poll, a read, the file's attributes) is answered
only after 30 seconds, as by a server that is slow or stuck; only the flush every close of a file
sends, which the system makes when a process lets go of its descriptors, is answered at once.
Prints "asked: " and the requests the command made besides flushes ("nothing" for none), and its
status. Needs root and /dev/fuse.
"""
import ctypes
import os
import struct
import subprocess
import sys
import threading

DELAY = 30
NAMES = {1: 'LOOKUP', 3: 'GETATTR', 14: 'OPEN', 15: 'READ', 17: 'STATFS', 22: 'GETXATTR', 34: 'ACCESS',
         39: 'IOCTL', 40: 'POLL', 46: 'LSEEK'}
FLUSH, RELEASE, INIT, INTERRUPT, DESTROY, FORGET, BATCH_FORGET = 25, 18, 26, 36, 38, 2, 42
IN_HEADER = struct.Struct('<IIQQIIIHH')
ROOT, FILE = 1, 2
TEXT = b'a file of a FUSE file system\n'


def attributes(node):
    """struct fuse_attr of the root folder or the file; attributes are never cached (valid 0 s), so
    that every look at them is a request."""
    mode, size = (0o040755, 0) if node == ROOT else (0o100644, len(TEXT))
    return struct.pack('<QQQQQQIIIIIIIIII', node, size, 0, 0, 0, 0, 0, 0, 0, mode, 1, 0, 0, 0, 4096, 0)


class Server:
    def __init__(self, folder):
        self.fd = os.open('/dev/fuse', os.O_RDWR)
        libc = ctypes.CDLL(None, use_errno=True)
        options = b'fd=%d,rootmode=40000,user_id=0,group_id=0' % self.fd
        if libc.mount(b'norv-test', folder.encode(), b'fuse', 0, options) != 0:
            raise OSError(ctypes.get_errno(), 'mount')
        self.libc, self.folder = libc, folder
        self.own = os.getpid()
        self.asked = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def reply(self, unique, data=b'', error=0):
        try:
            os.write(self.fd, struct.pack('<IiQ', 16 + len(data), -error, unique) + data)
        except OSError:
            pass  # the request was interrupted, or the file system is gone

    def answer(self, opcode, unique, node, body):
        if opcode == INIT:
            self.reply(unique, struct.pack('<IIIIHHIIHHIIH22x', 7, 31, 0, 0, 0, 0, 65536, 1, 0, 0, 0, 0, 0))
        elif opcode == 1:  # LOOKUP
            if body.rstrip(b'\0') != b'file':
                self.reply(unique, error=2)
            else:
                self.reply(unique, struct.pack('<QQQQII', FILE, 0, 0, 0, 0, 0) + attributes(FILE))
        elif opcode == 3:  # GETATTR
            self.reply(unique, struct.pack('<QII', 0, 0, 0) + attributes(node))
        elif opcode == 14:  # OPEN
            self.reply(unique, struct.pack('<QIi', 1, 0, 0))
        elif opcode == 15:  # READ
            offset, size = struct.unpack_from('<QQI', body)[1:3]
            self.reply(unique, TEXT[offset:offset + size])
        elif opcode == 40:  # POLL
            self.reply(unique, struct.pack('<II', 1, 0))
        elif opcode in (FLUSH, RELEASE, DESTROY, 34):
            self.reply(unique)
        elif opcode not in (INTERRUPT, FORGET, BATCH_FORGET):
            self.reply(unique, error=38)  # ENOSYS

    def serve(self):
        while True:
            try:
                request = os.read(self.fd, 1 << 21)
            except OSError:
                return  # unmounted
            _, opcode, unique, node, _, _, pid, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:]
            if pid not in (0, self.own) and opcode not in (FLUSH, RELEASE, INTERRUPT, FORGET, BATCH_FORGET):
                with self.lock:
                    self.asked.append(NAMES.get(opcode, str(opcode)))
                late = threading.Timer(DELAY, self.answer, (opcode, unique, node, body))
                late.daemon = True
                late.start()
            else:
                self.answer(opcode, unique, node, body)

    def close(self):
        self.libc.umount2(self.folder.encode(), 2)  # MNT_DETACH
        os.close(self.fd)


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    server = Server(folder)
    try:
        inherited = os.open(os.path.join(folder, 'file'), os.O_RDONLY)
        os.dup2(inherited, 7, inheritable=True)
        status = subprocess.run(command, pass_fds=(7,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        os.close(7)
        os.close(inherited)
    finally:
        server.close()
    with server.lock:
        asked = sorted(set(server.asked))
    print('asked: ' + (' '.join(asked) if asked else 'nothing'))
    print('status %d' % status)


if __name__ == '__main__':
    main()
