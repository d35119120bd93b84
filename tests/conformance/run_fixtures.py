#!/usr/bin/env python3
"""Dumps every fixture database with jetdump and compares it with its
expected dump, and the Access-made encoded databases beside the fixtures
with theirs. Exits 77 (skipped) when the fixture folder is absent.
usage: run_fixtures.py JETDUMP FIXTURES_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_dump import compare  # noqa: E402
from fixture_folders import walk_all  # noqa: E402


def main():
    jetdump, fixtures = sys.argv[1], os.environ.get("MARLOVENT_FIXTURES") or sys.argv[2]
    if not os.path.isdir(fixtures):
        print(f"skipped: no fixture folder at {fixtures}")
        return 77
    failures = 0
    count = 0
    for root, _, files in sorted(walk_all(fixtures)):
        for name in sorted(files):
            if not name.endswith(".mdb"):
                continue
            db = os.path.join(root, name)
            expected_path = db[:-4] + ".json"
            if not os.path.exists(expected_path):
                continue
            count += 1
            before = open(db, "rb").read()
            run = subprocess.run([jetdump, db], capture_output=True)
            after = open(db, "rb").read()
            if before != after:
                print(f"FAIL {name}: reading changed the file")
                failures += 1
                continue
            if run.returncode != 0:
                print(f"FAIL {name}: jetdump exited {run.returncode}: {run.stderr.decode(errors='replace')}")
                failures += 1
                continue
            actual = json.loads(run.stdout.decode("utf-8"))
            with open(expected_path, encoding="utf-8") as f:
                expected = json.load(f)
            check_queries = os.environ.get("MARLOVENT_CHECK_QUERIES", "1") != "0" and bool(actual.get("queries"))
            problems = compare(expected, actual, check_queries=check_queries)
            if problems:
                failures += 1
                print(f"FAIL {name}:")
                for p in problems:
                    print("  " + p.replace("\n", "\n  "))
            else:
                print(f"ok   {name}")
    print(f"{count - failures}/{count} fixtures agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
