# Interpreter front-end suite. Substitutions:
#   %ni     norv_interpreter
#   %lang   :source_code_language_file=<the English keyword file>
#   %ni_run norv_interpreter with %lang and :I<the test's Inputs folder>
import os

import lit.formats

config.name = 'norv-interpreter-front'
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = ['.norv', '.test']
config.excludes = ['Inputs']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(config.test_source_root, 'Output'))

interpreter = config.norv_interpreter
lang = ':source_code_language_file=' + config.norv_language_file
inputs = os.path.join(config.test_source_root, 'Inputs')
config.environment['PATH'] = '/usr/lib/llvm-14/bin' + os.pathsep + os.environ.get('PATH', '')
config.substitutions.append(('%ni_run', interpreter + ' %s ' + lang + ' :I' + inputs))
config.substitutions.append(('%ni', interpreter))
config.substitutions.append(('%lang', lang))
config.substitutions.append(('%inputs', inputs))
# A program that has run ends without freeing its values, as compiled programs do; the
# front end's own memory is leak-checked by the runs that stop before the machine.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
