# The language suite's test format: lit's shell tests, each run in a fresh temporary directory
# (its working directory, removed afterwards), so that files a test or the compiler writes there
# never meet another test's. A module of its own so that lit's worker processes can load it.
import shutil
import tempfile

import lit.formats
import lit.TestRunner


class FreshDirectoryShTest(lit.formats.ShTest):
    def execute(self, test, litConfig):
        work = tempfile.mkdtemp(prefix='norv-lang-')
        try:
            return lit.TestRunner.executeShTest(test, litConfig, self.execute_external,
                                                self.extra_substitutions, ['cd ' + work])
        finally:
            shutil.rmtree(work, ignore_errors=True)
