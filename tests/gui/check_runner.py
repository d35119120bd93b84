"""The command line the exe checks share: each file named on it is checked
in turn, every problem printed as a FAIL line, a PASS line for a file with
none, and a summary; the exit status is 1 when any file failed."""
import sys


def run(check, passed, summary):
    """check(path) returns a list of problems; passed says what a clean file
    passed; summary names the check in the last line."""
    paths = sys.argv[1:]
    failed = 0
    for path in paths:
        problems = check(path)
        for p in problems:
            print(f"FAIL {path}: {p}")
        if problems:
            failed += 1
        else:
            print(f"PASS {path}: {passed}")
    print(f"{summary}: {len(paths) - failed} passed, {failed} failed")
    return 1 if failed else 0
