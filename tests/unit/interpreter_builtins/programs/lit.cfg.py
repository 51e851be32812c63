# Interpreted programs that use the built-in library, run through the real front end.
# Substitutions:
#   %ni_run norv_interpreter on the test file with the English keyword file and the standard
#           library's folder on the include path
#   %ni_interpreter, %ni_language_file, %ni_stdlib   each of these, for a program run from a copy
import os

import lit.formats

config.name = 'norv-interpreter-builtins'
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = ['.norv']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(config.test_source_root, 'Output'))

config.environment['PATH'] = '/usr/lib/llvm-14/bin' + os.pathsep + os.environ.get('PATH', '')
config.substitutions.append(('%ni_run', config.norv_interpreter + ' %s :source_code_language_file=' +
                             config.norv_language_file + ' :I' + config.norv_stdlib))
config.substitutions.extend([('%ni_interpreter', config.norv_interpreter),
                             ('%ni_language_file', config.norv_language_file), ('%ni_stdlib', config.norv_stdlib)])
# A program that has run ends without freeing its values, as compiled programs do.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
