#!/usr/bin/env python3
"""Runs jetcheck on every fixture database (and on the Access-made encoded
ones beside them): each must pass and stay byte for
byte as it was. Exits 77 (skipped) when the fixture folder is absent.
usage: run_jetcheck.py JETCHECK FIXTURES_DIR
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_folders import walk_all  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    jetcheck, fixtures = sys.argv[1], os.environ.get("MARLOVENT_FIXTURES") or sys.argv[2]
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
            count += 1
            before = digest(db)
            run = subprocess.run([jetcheck, db], capture_output=True, timeout=600)
            out = run.stdout.decode("utf-8", errors="replace")
            if digest(db) != before:
                print(f"FAIL {name}: checking changed the file")
                failures += 1
            elif run.returncode != 0:
                print(f"FAIL {name}: jetcheck exited {run.returncode}")
                print("  " + out.replace("\n", "\n  ") + run.stderr.decode("utf-8", errors="replace"))
                failures += 1
            else:
                print(f"ok   {name}: {out.splitlines()[-1] if out else ''}")
    print(f"{count - failures}/{count} fixtures pass jetcheck")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
