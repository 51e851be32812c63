# Language suite: each .norv file carries RUN lines that compile it with norv_compile, build the C
# with the flags of generated code, run it and check its output with FileCheck.
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from norv_lit_format import FreshDirectoryShTest  # noqa: E402

config.name = 'norv-lang'
config.test_format = FreshDirectoryShTest(execute_external=False)
config.suffixes = ['.norv']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))

def setting(name):
    value = getattr(config, name, None) or os.environ.get(name.upper())
    if not value:
        lit_config.fatal('missing setting ' + name)
    return value

compiler = setting('norv_compile')
language_file = setting('norv_language_file')
runtime_include = setting('norv_runtime_include')
library = setting('norv_library')
build_script = os.path.join(config.test_source_root, 'build-norv.sh')

config.test_exec_root = (getattr(config, 'norv_exec_root', None) or os.environ.get('NORV_EXEC_ROOT') or
                        os.path.join(config.test_source_root, 'Output'))
config.environment['NORV_COMPILE'] = compiler
config.environment['NORV_LANGUAGE_FILE'] = language_file
config.environment['NORV_RUNTIME_INCLUDE'] = runtime_include
config.environment['NORV_LIBRARY'] = library
config.environment['NORV_LINK_FLAGS'] = getattr(config, 'norv_link_flags', None) or os.environ.get('NORV_LINK_FLAGS', '')
# Further flags for the programs' generated C: what current gcc refuses by default is an error
# here too, and under the sanitizer build the C is built with the sanitizers, so that a misaligned
# or out-of-bounds access in it stops the test. The suite does not run without them.
config.environment['NORV_GENERATED_CFLAGS'] = setting('norv_generated_cflags')
# Under the sanitizer build the programs link the instrumented runtime; their leaks are checked
# with valgrind instead, since a run-time error ends a program without freeing its values.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
llvm_bin = '/usr/lib/llvm-14/bin'
config.environment['PATH'] = llvm_bin + os.pathsep + config.environment.get('PATH', os.environ.get('PATH', ''))

# %norvc <file> :o<out.c> [options]: compile only (diagnostics are checked).
config.substitutions.append(('%norvc', 'bash ' + os.path.join(config.test_source_root, 'compile-norv.sh')))
# %norvi <file> [options]: norv_interpreter on the same program (include folders: the file's own and
# the standard library's); only where this build has the interpreter.
interpreter = getattr(config, 'norv_interpreter', None)
if interpreter:
    config.available_features.add('interpreter')
    config.environment['NORV_INTERPRETER'] = interpreter
    config.environment['NORV_STDLIB'] = getattr(config, 'norv_stdlib', '')
    config.substitutions.append(('%norvi', 'bash ' + os.path.join(config.test_source_root, 'interpret-norv.sh')))
# %cpu_limit <seconds> <command>: the command with that much CPU time for each of its processes
# and a far longer backstop by the clock, for a limit that stands for "no hang" or "not quadratic".
config.substitutions.append(('%cpu_limit', 'bash ' + os.path.join(os.path.dirname(config.test_source_root),
                                                                 'cpu_limit.sh')))
# %norv_build <file> <output stem> [options]: norv_compile, gcc, link; the program is <stem>.exe.
config.substitutions.append(('%norv_build', 'bash ' + build_script))

# %norv_stdlib: the folder of stdlib.norvh, for programs that include the standard library
# (pass it as ":I%norv_stdlib").
config.substitutions.append(('%norv_stdlib', os.path.join(os.path.dirname(os.path.dirname(config.test_source_root)),
                                                          'libraries', 'stdlib')))

# The pieces, for tests that run the compiler or gcc with their own command lines:
# %norv_compile (the compiler), %norv_lang (:source_code_language_file= with the absolute path of the
# suite's keyword file), %norv_languages (the folder of the shipped keyword files; listed before
# %norv_lang, of which it is an extension), %norv_cflags (the flags of generated C and the runtime
# header) and %norv_libs (what a program links, the sanitizer flags of the build included).
config.substitutions.append(('%norv_compile', compiler))
config.substitutions.append(('%norv_languages', os.path.dirname(language_file)))
config.substitutions.append(('%norv_lang', ':source_code_language_file=' + language_file))
config.substitutions.append(('%norv_cflags', ('-std=gnu17 -fcommon -fno-strict-aliasing -fwrapv ' +
                                              config.environment['NORV_GENERATED_CFLAGS'] + ' -I' + runtime_include)))
# The sanitizer build's runtime needs the sanitizer libraries on every link line.
config.substitutions.append(('%norv_libs', (config.environment['NORV_LINK_FLAGS'] + ' ' + library).strip() + ' -lm -lstdc++'))
# %norv_profiled_stdlib: the standard library compiled with :ep, which a profiled program links before %norv_libs.
config.substitutions.append(('%norv_profiled_stdlib', os.path.join(os.path.dirname(library), 'norv_stdlib_ep.o')))

# Tests that make device nodes of their own, in their own folder, need the right to make them.
def can_make_device_nodes():
    probe = tempfile.mkdtemp(prefix='norv-mknod-')
    try:
        os.mknod(os.path.join(probe, 'null'), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        return True
    except OSError:
        return False
    finally:
        shutil.rmtree(probe, ignore_errors=True)


if can_make_device_nodes():
    config.available_features.add('mknod')


# Tests that serve a FUSE file system of their own need /dev/fuse and the right to mount it.
def can_mount_fuse():
    import ctypes
    probe = tempfile.mkdtemp(prefix='norv-fuse-')
    try:
        fd = os.open('/dev/fuse', os.O_RDWR)
    except OSError:
        os.rmdir(probe)
        return False
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        options = b'fd=%d,rootmode=40000,user_id=0,group_id=0' % fd
        if libc.mount(b'norv-probe', probe.encode(), b'fuse', 0, options) != 0:
            return False
        libc.umount2(probe.encode(), 2)
        return True
    finally:
        os.close(fd)
        os.rmdir(probe)


if can_mount_fuse():
    config.available_features.add('fuse')

# Sanitizer builds reserve vast address space: tests that limit memory with ulimit skip them.
if config.environment['NORV_LINK_FLAGS']:
    config.available_features.add('sanitizer')

# Programs built without sanitizers can also run under valgrind.
if not config.environment['NORV_LINK_FLAGS'] and shutil.which('valgrind'):
    config.available_features.add('valgrind')
    config.substitutions.append(('%valgrind', 'valgrind -q --error-exitcode=99 --leak-check=full '
                                 '--errors-for-leak-kinds=definite --show-leak-kinds=definite'))
# %memcheck <program>: under valgrind where it is available, else the program alone (sanitizer builds
# check it themselves).
memcheck = ('valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite '
            '--show-leak-kinds=definite' if 'valgrind' in config.available_features else '')
config.substitutions.append(('%memcheck', memcheck))
