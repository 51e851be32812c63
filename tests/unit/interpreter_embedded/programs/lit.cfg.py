# Interpreted host programs that compile and run further programs inside themselves.
# Substitutions:
#   %ni_run   norv_interpreter on the test file with the English keyword file and the standard
#             library's folder on the include path
#   %embed    the arguments a host passes on to its embedded programs: argv1 the keyword file,
#             argv2 the standard library's folder, argv3 the folder of the embedded texts
import os

import lit.formats

config.name = 'norv-interpreter-embedded'
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = ['.norv']
config.excludes = ['Inputs']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(config.test_source_root, 'Output'))

config.environment['PATH'] = '/usr/lib/llvm-14/bin' + os.pathsep + os.environ.get('PATH', '')
config.substitutions.append(('%ni_run', config.norv_interpreter + ' %s :source_code_language_file=' +
                             config.norv_language_file + ' :I' + config.norv_stdlib))
config.substitutions.append(('%embed', ':argv1=' + config.norv_language_file + ' :argv2=' + config.norv_stdlib +
                             ' :argv3=' + os.path.join(config.test_source_root, 'Inputs')))
# A program that has run ends without freeing its values, as compiled programs do.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
