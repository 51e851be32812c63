# Interpreted database programs against the server of scripts/services/mariadb.sh.
# Substitutions:
#   %ni_db  norv_interpreter on the test file (English keywords, the standard library's folder
#           on the include path) with the test account as :argv1= and :argv2=
#   %embed  the keyword file as :argv3= and the standard library's folder as :argv4=, for the
#           programs a host runs inside itself
# NORV_DB_USER and NORV_DB_PASSWORD reach the tests, for the server's client.
import os

import lit.formats

config.name = 'norv-db-interpreted'
config.test_format = lit.formats.ShTest(execute_external=True)
config.suffixes = ['.norv']
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(config.test_source_root, 'Output'))

user = os.environ.get('NORV_DB_USER', 'KQVBRT')
password = os.environ.get('NORV_DB_PASSWORD', user)
config.environment['NORV_DB_USER'] = user
config.environment['NORV_DB_PASSWORD'] = password
config.environment['PATH'] = '/usr/lib/llvm-14/bin' + os.pathsep + os.environ.get('PATH', '')
config.substitutions.append(('%ni_db', config.norv_interpreter + ' %s :source_code_language_file=' +
                             config.norv_language_file + ' :I' + config.norv_stdlib + ' :no_show_warnings' +
                             " ':argv1=" + user + "' ':argv2=" + password + "'"))
config.substitutions.append(('%embed', "':argv3=" + config.norv_language_file + "' ':argv4=" + config.norv_stdlib + "'"))
# A program that has run ends without freeing its values, as compiled programs do.
config.environment['ASAN_OPTIONS'] = 'detect_leaks=0'
