# Database programs run compiled (linked with the binding) and interpreted through
# tests/differential/run_both.py, against the server of scripts/services/mariadb.sh: the
# differential suite's settings, with this folder's tests and
#   %db_both <file.norv> [run_both options]  both runs, given the test account as their first two
#                                            arguments; their common output
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
differential = os.path.join(os.path.dirname(os.path.dirname(here)), 'differential')
lit_config.load_config(config, os.path.join(differential, 'lit.cfg.py'))

config.name = 'norv-db-both'
config.test_source_root = here
config.test_exec_root = getattr(config, 'norv_exec_root', os.path.join(here, 'Output'))
if not getattr(config, 'norv_db_object', None):
    lit_config.fatal('missing setting norv_db_object')
config.environment['NORV_DB_OBJECT'] = config.norv_db_object
user = os.environ.get('NORV_DB_USER', 'KQVBRT')
password = os.environ.get('NORV_DB_PASSWORD', user)
config.substitutions.append(('%db_both', "%s %s --database --arg '%s' --arg '%s'" % (
    sys.executable, os.path.join(differential, 'run_both.py'), user, password)))
