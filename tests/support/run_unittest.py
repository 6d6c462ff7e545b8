"""Runs one Python test module for ctest and tells ctest what happened.

    python3 run_unittest.py NAME...    (from the modules' directory)

NAME is a module, or a module's class (test_loader_menu.Countdown) where
one module's classes run as ctest tests of their own, side by side.

Exit status 0 when the module's tests passed, 1 when any failed, and 77
(the tests' SKIP_RETURN_CODE) when nothing ran because the module or every
one of its tests skipped, so that ctest lists the module as skipped instead
of passed.
"""

import os
import sys
import unittest

SKIPPED = 77


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: run_unittest.py NAME...")
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and result.testsRun <= len(result.skipped):
        for test, reason in result.skipped:
            print("skipped %s: %s" % (test, reason))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
