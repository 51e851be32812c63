# Differential suite: each .norv file runs compiled and interpreted through run_both.py.
#   %both <file.norv> [--status N] [--stdin FILE] [--arg TEXT]...  both runs; their common output
import os
import sys

import lit.formats

config.name = 'norv-differential'
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = ['.norv']
config.excludes = ['Inputs']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(config.test_source_root, 'Output'))

# norv_generated_cflags: further flags for the programs' generated C (what current gcc refuses by
# default, and the sanitizers in the sanitizer build); the suite does not run without them.
for name in ('norv_compile', 'norv_interpreter', 'norv_language_file', 'norv_stdlib', 'norv_runtime_include',
             'norv_library', 'norv_generated_cflags'):
    value = getattr(config, name, None)
    if not value:
        lit_config.fatal('missing setting ' + name)
    config.environment[name.upper()] = value
config.environment['NORV_LINK_FLAGS'] = getattr(config, 'norv_link_flags', '')
# A program ends without freeing its values, compiled or interpreted.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
config.environment['PATH'] = '/usr/lib/llvm-14/bin' + os.pathsep + os.environ.get('PATH', '')
config.substitutions.append(('%both', sys.executable + ' ' + os.path.join(config.test_source_root, 'run_both.py')))
# Programs written with the French keyword file run on the library in French spellings that the
# build writes: env NORV_LANGUAGE_FILE=%french_language_file NORV_STDLIB=%french_stdlib %both ...
config.substitutions.append(('%french_language_file', getattr(config, 'norv_french_language_file', '')))
config.substitutions.append(('%french_stdlib', getattr(config, 'norv_stdlib_french', '')))
# %cpu_limit <seconds> <command>: the command with that much CPU time for each of its processes
# and a far longer backstop by the clock, for a limit that stands for "no hang" or "not quadratic".
config.substitutions.append(('%cpu_limit', 'bash ' + os.path.join(os.path.dirname(config.test_source_root),
                                                                 'cpu_limit.sh')))
config.substitutions.append(('%inputs', os.path.join(config.test_source_root, 'Inputs')))
